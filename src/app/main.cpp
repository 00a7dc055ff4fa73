// The tolkar program: its two options, the application object, the main window Form1 and the
// event loop. Here the program learns where it runs (for the command that makes a dic.dat),
// and a start without a display is said in one line instead of Qt's several.
#include <QApplication>
#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "common/make_dictionary_program.h"
#include "forms/word_forms.h"
#include "ui/form1.h"
#include "ui/platform_choice.h"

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

void HoldStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type != QtFatalMsg) {
    start_messages.held.append({type, text});
    return;
  }
  (void)context;
  const QByteArray platform = qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")
                                  ? QByteArray()
                                  : ", QT_QPA_PLATFORM is " + Shown("QT_QPA_PLATFORM");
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
