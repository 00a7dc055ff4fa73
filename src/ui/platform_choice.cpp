/*
 * Keeps the decision apart from its effect: one function decides from its arguments alone, the
 * other passes it the environment and stores the answer there for Qt to read at startup.
 */
#include "ui/platform_choice.h"

#include <cstdlib>
#include <cstring>

namespace tolkar {
namespace {

// An empty variable counts as unset, so an empty DISPLAY rules out "xcb" just as a missing one
// does.
bool Set(const char* value) { return value != nullptr && value[0] != '\0'; }

}  // namespace

const char* PlatformForClipboardWatch(const char* wayland_display, const char* session_type,
                                      const char* x_display, const char* qt_qpa_platform, int argc,
                                      const char* const* argv) {
  if (Set(qt_qpa_platform)) return nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) {
      return nullptr;
    }
  }
  const bool wayland = Set(wayland_display) ||
                       (session_type != nullptr && std::strcmp(session_type, "wayland") == 0);
  // Without XWayland there is no X display to run on; Qt's own choice is then the only one.
  if (!wayland || !Set(x_display)) return nullptr;
  return "xcb";
}

void ChoosePlatformForClipboardWatch(int argc, const char* const* argv) {
  const char* platform =
      PlatformForClipboardWatch(std::getenv("WAYLAND_DISPLAY"), std::getenv("XDG_SESSION_TYPE"),
                                std::getenv("DISPLAY"), std::getenv("QT_QPA_PLATFORM"), argc, argv);
  // Overwriting loses no user choice: a platform comes back only when the variable was unset or
  // empty, and without overwriting an empty one would stay.
  if (platform != nullptr) setenv("QT_QPA_PLATFORM", platform, /*overwrite=*/1);
}

}  // namespace tolkar
