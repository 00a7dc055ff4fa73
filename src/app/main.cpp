// The tolkar program: its two options, the application object, the main window Form1 and the
// event loop. Here the program learns where it runs (for the command that makes a dic.dat),
// and a start without a display is said in one line instead of Qt's several: the missing
// platform plugin and its package when that is what stops it.
#include <sys/stat.h>

#include <QApplication>
#include <QByteArray>
#include <QLatin1String>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "common/make_dictionary_program.h"
#include "ui/form1.h"
#include "ui/platform_choice.h"
#include "wordforms/word_forms.h"

namespace {

constexpr char kUsage[] =
    "Usage: tolkar [--watch-selection] [--help | --version]\n"
    "Opens the Tolkar English-Russian dictionary window. The dictionary is the first dic.dat\n"
    "of the working directory, $XDG_DATA_HOME/tolkar (by default ~/.local/share/tolkar) and\n"
    "each $XDG_DATA_DIRS/tolkar; tolkar-make-dictionary makes one. Every other option is a\n"
    "control of the window (Qt's own options, such as -platform, are taken as well).\n"
    "\n"
    "  --watch-selection  look up the text selected in any window once it has stayed\n"
    "                     selected for a second (X11 and XWayland)\n"
    "  --help             this text\n"
    "  --version          the version\n";

// What Qt says while it connects to the display: kept back, and said again once the window can
// open; if it cannot, one line tells why instead of Qt's several.
struct StartMessages {
  QtMessageHandler previous = nullptr;
  QList<std::pair<QtMsgType, QString>> held;
};
StartMessages start_messages;

QByteArray Shown(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' ? QByteArray("\"") + value + "\"" : "not set";
}

// The first platform plugin Qt looked for and did not find, from what it said while it started
// ("Could not find the Qt platform plugin \"wayland\" in \"\""); empty when it found each.
QString MissingPlatformPlugin() {
  static const QRegularExpression not_found(
      QStringLiteral(R"re(Could not find the Qt platform plugin "([^"]+)")re"));
  for (const auto& [type, text] : std::as_const(start_messages.held)) {
    const QRegularExpressionMatch match = not_found.match(text);
    if (match.hasMatch()) return match.captured(1);
  }
  return QString();
}

// True when the Wayland display the environment names is there: its socket, WAYLAND_DISPLAY
// itself when it is a path, else in XDG_RUNTIME_DIR.
bool WaylandDisplayIsThere() {
  const QByteArray name = qgetenv("WAYLAND_DISPLAY");
  if (name.isEmpty()) return false;
  const QByteArray path =
      name.startsWith('/') ? name : qgetenv("XDG_RUNTIME_DIR") + QByteArray("/") + name;
  struct stat info {};
  return ::stat(path.constData(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// The Debian package that brings a platform plugin of Qt; empty for one we know none for.
// Example: "wayland" -> "qt6-wayland"; "xcb" -> "libqt6gui6".
QByteArray PackageOfPlatformPlugin(const QString& plugin) {
  if (plugin.startsWith("wayland")) return "qt6-wayland";
  for (const char* own :
       {"xcb", "eglfs", "linuxfb", "minimal", "minimalegl", "offscreen", "vnc", "vkkhrdisplay"}) {
    if (plugin == QLatin1String(own)) return "libqt6gui6";
  }
  return QByteArray();
}

void HoldStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type != QtFatalMsg) {
    start_messages.held.append({type, text});
    return;
  }
  (void)context;
  const QByteArray platform = qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")
                                  ? QByteArray()
                                  : ", QT_QPA_PLATFORM is " + Shown("QT_QPA_PLATFORM");
  // A missing plugin is the cause when the display it is for is there: a Wayland session whose
  // socket is there, with no X display that Qt could reach instead (no XWayland), or a plugin
  // for anything else, which needs no display of its own to be found.
  const QString missing = MissingPlatformPlugin();
  const bool wayland_plugin = missing.startsWith("wayland");
  if (!missing.isEmpty() && (!wayland_plugin || WaylandDisplayIsThere())) {
    const QByteArray package = PackageOfPlatformPlugin(missing);
    const QByteArray brings =
        package.isEmpty() ? QByteArray() : " (the package " + package + " brings it)";
    // Without a platform asked for, Qt goes on to X after Wayland (XWayland, when it is there).
    const QByteArray instead = wayland_plugin && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")
                                   ? QByteArray(", and no X display could be reached instead")
                                   : QByteArray();
    std::fprintf(stderr,
                 "tolkar: cannot open the window: Qt's platform plugin \"%s\" is not "
                 "installed%s%s (DISPLAY is %s, WAYLAND_DISPLAY is %s%s)\n",
                 missing.toUtf8().constData(), brings.constData(), instead.constData(),
                 Shown("DISPLAY").constData(), Shown("WAYLAND_DISPLAY").constData(),
                 platform.constData());
    std::fflush(stderr);
    std::_Exit(1);
  }
  std::fprintf(stderr,
               "tolkar: cannot open the window: no display could be reached (DISPLAY is %s, "
               "WAYLAND_DISPLAY is %s%s)\n",
               Shown("DISPLAY").constData(), Shown("WAYLAND_DISPLAY").constData(),
               platform.constData());
  std::fflush(stderr);
  std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  bool watch_selection = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--watch-selection") == 0) watch_selection = true;
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::puts("tolkar " TOLKAR_VERSION);
      return 0;
    }
  }
  // The dictionary loads while the application object connects to the display and the window
  // builds its controls; FormCreate takes it where it loads, so the start shows what it always
  // did in the same order.
  std::unique_ptr<tolkar::PendingLoad> load = tolkar::TForm1::StartLoad();
  tolkar::ChoosePlatformForClipboardWatch(argc, argv);
  start_messages.previous = qInstallMessageHandler(HoldStartMessage);
  tolkar::SetProgramLemmatizerFactory(tolkar::MakeRussianLemmatizer);
  QApplication app(argc, argv);
  qInstallMessageHandler(start_messages.previous);
  for (const auto& [type, text] : std::as_const(start_messages.held)) {
    qt_message_output(type, QMessageLogContext(), text);
  }
  tolkar::TForm1 Form1(tolkar::TForm1::kTimerIntervalMs, nullptr,
                       tolkar::MakeDictionaryProgramHere(), std::move(load));
  if (QString why; watch_selection && !Form1.WatchSelection(&why)) {
    std::fprintf(stderr, "tolkar: %s\n", why.toLocal8Bit().constData());
  }
  Form1.show();
  return QApplication::exec();
}
