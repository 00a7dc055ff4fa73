// The Qt side of the window's tests: the one QApplication of a test program, waiting on the
// event loop, the result view read as lines, and a fixture that opens the main window in a
// temporary working folder of its own with a dic.dat there.
#ifndef TOLKAR_TESTS_SUPPORT_QT_FIXTURE_H_
#define TOLKAR_TESTS_SUPPORT_QT_FIXTURE_H_

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "ui/form1.h"

// Readable failures: gtest prints Qt strings as UTF-8 (long ones cut after 200 bytes).
void PrintTo(const QString& text, std::ostream* os);
void PrintTo(const QStringList& lines, std::ostream* os);

namespace tolkar {

// The QString of a UTF-8 literal.
QString Q(const char* utf8);

// Makes the program's QApplication (on the offscreen platform unless QT_QPA_PLATFORM names
// another: test discovery runs the program too, with no display), then runs `instead` when it
// is given and returns what it returns unless that is nullopt, and otherwise every test.
// REQUIRES: called once, from main().
int RunQtTests(int argc, char** argv, const std::function<std::optional<int>()>& instead = nullptr);

// Processes events until `done` holds or `timeout_ms` passes; returns done().
bool WaitUntil(const std::function<bool()>& done, int timeout_ms = 5000);

// The plain lines of the result view. Every written line ends with a line break, so the empty
// line behind the last one is left out.
QStringList ViewLines(const TForm1& form);

// Each test runs in a fresh temporary folder, made the working directory, where dic.dat is
// written by the test (SetUp writes none).
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

 public:
  void WriteDic(const std::string& bytes);
  void RemoveDic();
  QString DicPath() const;

 protected:
  // Makes the window and shows it as main() does, and waits until it is exposed and active.
  // `load`: a load started ahead (TForm1::StartLoad), as the program passes one.
  std::unique_ptr<TForm1> Open(int timer_interval_ms = TForm1::kTimerIntervalMs,
                               std::unique_ptr<PendingLoad> load = nullptr);

  // A key released in the window, as the platform delivers it: to the window first, which
  // passes it on to the focused control.
  static void ReleaseKey(TForm1& form, Qt::Key key, Qt::KeyboardModifiers modifiers = {},
                         bool auto_repeat = false);
  static void PressAndRelease(TForm1& form, Qt::Key key);

  QTemporaryDir dir_;
  QString previous_dir_;
};

}  // namespace tolkar

#endif  // TOLKAR_TESTS_SUPPORT_QT_FIXTURE_H_
