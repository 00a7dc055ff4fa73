/*
 * Runs Qt tests against a real main window. RunQtTests sets up the application before any test;
 * each WindowTest then moves into its own folder, writes a dic.dat if it needs one, and opens the
 * form. Tests send key events to the form's native window, wait with WaitUntil and read the
 * outcome through ViewLines.
 */
#include "support/qt_fixture.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QTest>
#include <QTextEdit>
#include <QWindow>

void PrintTo(const QString& text, std::ostream* os) {
  const std::string utf8 = text.toStdString();
  *os << '"' << (utf8.size() > 200 ? utf8.substr(0, 200) + "..." : utf8) << '"';
  if (utf8.size() > 200) *os << " (" << text.size() << " characters)";
}

void PrintTo(const QStringList& lines, std::ostream* os) {
  *os << "{";
  for (const QString& line : lines) {
    *os << "\n  ";
    PrintTo(line, os);
  }
  *os << "}";
}

namespace tolkar {

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

int RunQtTests(int argc, char** argv, const std::function<std::optional<int>()>& instead) {
  // Must come before the QApplication, which picks its platform plugin while being constructed.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (instead) {
    // A value returned here ends the program before gtest is initialised, so no test runs.
    if (const std::optional<int> result = instead()) return *result;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

bool WaitUntil(const std::function<bool()>& done, int timeout_ms) {
  QDeadlineTimer deadline(timeout_ms);
  while (!done() && !deadline.hasExpired()) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    // processEvents returns at once when nothing is pending; the pause keeps the loop from
    // spinning.
    QTest::qSleep(1);
  }
  // Asked again so that a condition met by the last events counts even after the deadline; `done`
  // must therefore bear repeated calls.
  return done();
}

QStringList ViewLines(const TForm1& form) {
  QStringList lines = form.Controls().RichEdit1->toPlainText().split(QLatin1Char('\n'));
  // "a\n" splits into "a" and "", and gives one line. An empty view stays one empty line.
  if (lines.size() > 1 && lines.back().isEmpty()) lines.pop_back();
  return lines;
}

void WindowTest::SetUp() {
  ASSERT_TRUE(dir_.isValid());
  previous_dir_ = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(dir_.path()));
}

// The working directory belongs to the whole process, so it is put back before dir_ is destroyed
// and its folder removed.
void WindowTest::TearDown() { QDir::setCurrent(previous_dir_); }

void WindowTest::WriteDic(const std::string& bytes) {
  QFile file(DicPath());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(file.write(bytes.data(), static_cast<qint64>(bytes.size())),
            static_cast<qint64>(bytes.size()));
}

void WindowTest::RemoveDic() { QFile::remove(DicPath()); }

QString WindowTest::DicPath() const { return dir_.filePath(QStringLiteral("dic.dat")); }

std::unique_ptr<TForm1> WindowTest::Open(int timer_interval_ms, std::unique_ptr<PendingLoad> load) {
  auto form = std::make_unique<TForm1>(timer_interval_ms, nullptr, kInstalledMakeDictionary,
                                       std::move(load));
  form->show();
  // EXPECT, not ASSERT: a fatal assertion returns without a value, which this function cannot do.
  EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  form->activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
  return form;
}

void WindowTest::ReleaseKey(TForm1& form, Qt::Key key, Qt::KeyboardModifiers modifiers,
                            bool auto_repeat) {
  // sendEvent delivers synchronously, so the stack event outlives its use. The form must have been
  // shown, or it may have no window handle.
  QKeyEvent release(QEvent::KeyRelease, key, modifiers, QString(), auto_repeat);
  QApplication::sendEvent(form.windowHandle(), &release);
}

void WindowTest::PressAndRelease(TForm1& form, Qt::Key key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(form.windowHandle(), &press);
  ReleaseKey(form, key);
}

}  // namespace tolkar
