// Which Qt platform the window runs on. The clipboard watch reads the clipboard from a timer
// while the window may be unfocused; a native Wayland client is not told of clipboard changes
// then, so on a Wayland session the window runs through XWayland (Qt's xcb platform).
#ifndef TOLKAR_UI_PLATFORM_CHOICE_H_
#define TOLKAR_UI_PLATFORM_CHOICE_H_

namespace tolkar {

// Returns the Qt platform to ask for, or nullptr to leave Qt's own choice: "xcb" when the
// session is Wayland (`wayland_display` or `session_type` "wayland"), an X display is there
// (`x_display` non-empty), and the user chose no platform (neither `qt_qpa_platform` nor a
// "-platform" argument). Null pointers stand for unset variables.
const char* PlatformForClipboardWatch(const char* wayland_display, const char* session_type,
                                      const char* x_display, const char* qt_qpa_platform, int argc,
                                      const char* const* argv);

// Applies PlatformForClipboardWatch to this process's environment and arguments, setting
// QT_QPA_PLATFORM when it names a platform. REQUIRES: called before the QApplication is made.
void ChoosePlatformForClipboardWatch(int argc, const char* const* argv);

}  // namespace tolkar

#endif  // TOLKAR_UI_PLATFORM_CHOICE_H_
