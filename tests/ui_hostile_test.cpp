// Hostile use of the main window on Qt's offscreen platform: the window closed while cards are
// being written, searches started inside one another from the event pump by every route, Esc
// held down, a huge clipboard text, huge and odd queries. Each case must end, leave the window
// idle and show what the search writes for it. Each prints the time it took; the time bound is
// the test's own timeout.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QKeyEvent>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/make_dic.h"
#include "support/qt_fixture.h"
#include "support/w.h"
#include "ui/form1.h"
#include "ui/qt_cp1251.h"

namespace tolkar {
namespace {

const QString kInterruptLine = Q(" прервано пользователем ..");
const QString kNoExactTail = Q(" = точного соответствия не найдено!(No exact word found!)");
const QString kNotFoundTail = Q(" = слово в переводе не найдено!(No word found!)");

// The cards: `count` cards that hold both "for" and its other-layout twin "ащк", one card with
// a "<" in its article, and one card whose article is 150,000 x's.
constexpr int kWordCards = 1200;
std::string HostileDic(int count = kWordCards) {
  std::vector<std::string> cards;
  for (int i = 0; i < count; ++i) {
    char head[16];
    std::snprintf(head, sizeof head, "word%04d", i);
    cards.push_back(std::string(head) + "  for ащк " + std::to_string(i));
  }
  cards.push_back("lt  знак < меньше");
  cards.push_back("long  " + std::string(150'000, 'x'));
  return MakeDic(cards);
}

int CardLines(const QStringList& lines) {
  int n = 0;
  for (const QString& line : lines) n += line.startsWith(QLatin1String("word")) ? 1 : 0;
  return n;
}

// Runs one step of a script each time the search processes window events. Each step first
// posts the next one, so a step that starts a search has the next step run inside that
// search's first pump: the searches nest one inside the other.
class PumpScript : public QObject {
 public:
  struct Step {
    const char* name;
    bool searches;  // the step starts a search
    std::function<void()> run;
  };

  explicit PumpScript(std::vector<Step> steps) : steps_(std::move(steps)) {}

  // Posts the first step; it runs at the next pump.
  void Arm() { QCoreApplication::postEvent(this, new QEvent(kStepEvent)); }

  int steps_run() const { return next_; }
  int max_search_depth() const { return max_depth_; }

  bool event(QEvent* e) override {
    if (e->type() != kStepEvent) return QObject::event(e);
    if (next_ >= static_cast<int>(steps_.size())) return true;
    const Step& step = steps_[next_++];
    if (next_ < static_cast<int>(steps_.size())) Arm();
    if (step.searches) max_depth_ = std::max(max_depth_, ++depth_);
    step.run();
    if (step.searches) --depth_;
    return true;
  }

 private:
  static constexpr QEvent::Type kStepEvent = static_cast<QEvent::Type>(QEvent::User + 71);
  std::vector<Step> steps_;
  int next_ = 0;
  int depth_ = 0;
  int max_depth_ = 0;
};

class HostileWindowTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    WriteDic(HostileDic());
    // An error box is modal and would wait for a user: close it and count it as a failure.
    QObject::connect(&box_closer_, &QTimer::timeout, [this] {
      if (QWidget* modal = QApplication::activeModalWidget()) {
        ++error_boxes_;
        modal->close();
      }
    });
    box_closer_.start(50);
    clock_.start();
  }

  void TearDown() override {
    std::printf("[ time     ] %s: %lld ms\n",
                ::testing::UnitTest::GetInstance()->current_test_info()->name(),
                static_cast<long long>(clock_.elapsed()));
    RecordProperty("elapsed_ms", static_cast<int>(clock_.elapsed()));
    box_closer_.stop();
    EXPECT_EQ(error_boxes_, 0);
    WindowTest::TearDown();
  }

  static void CheckIdle(const TForm1& form, const char* query_utf8) {
    const Form1Controls& c = form.Controls();
    EXPECT_FALSE(form.IsBusy());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(c.Timer1->isActive());
    EXPECT_TRUE(c.Animate1->isHidden());
    if (query_utf8 != nullptr) {
      EXPECT_EQ(form.windowTitle(), Q("Tolkar: ") + Q(query_utf8));
    }
  }

  QTimer box_closer_;
  int error_boxes_ = 0;
  QElapsedTimer clock_;
};

TEST_F(HostileWindowTest, ClosingWhileCardsAreWrittenEndsTheSearch) {
  struct Row {
    const char* name;
    bool nested;  // close from inside a search started by the pump
  } rows[] = {{"one search", false}, {"a search inside a search", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto form = Open();
    TForm1* f = form.get();
    const Form1Controls& c = form->Controls();
    c.RadioButton3->setChecked(true);
    c.ComboBox1->SetTextFromProgram("for");
    std::vector<PumpScript::Step> steps;
    if (row.nested) steps.push_back({"Enter", true, [f] { f->Button3Click(); }});
    steps.push_back({"wait", false, [] {}});
    steps.push_back({"close", false, [f] { f->close(); }});
    PumpScript script(steps);
    script.Arm();
    form->Button3Click();

    EXPECT_EQ(script.steps_run(), static_cast<int>(steps.size()));
    EXPECT_FALSE(form->isVisible());
    CheckIdle(*form, "for");
    const QStringList lines = ViewLines(*form);
    EXPECT_EQ(lines.back(), kInterruptLine);
    EXPECT_LT(CardLines(lines), 999);
    form.reset();  // the window goes away after its searches ended
  }
}

TEST_F(HostileWindowTest, TenSearchesStartedInsideOneAnother) {
  auto form = Open();
  TForm1* f = form.get();
  const Form1Controls& c = form->Controls();
  c.RadioButton3->setChecked(true);
  c.CB_autosearch->setChecked(true);
  c.chb_ap->setChecked(true);
  c.Timer4->stop();  // its ticks are run by the script
  c.ComboBox1->SetTextFromProgram("for");
  QClipboard* clipboard = QGuiApplication::clipboard();

  auto enter = [f, &c] {
    c.ComboBox1->setFocus();
    ReleaseKey(*f, Qt::Key_Return);
  };
  auto history = [&c] {
    c.ComboBox1->setCurrentIndex(0);
    emit c.ComboBox1->activated(0);
  };
  auto f11 = [f] { ReleaseKey(*f, Qt::Key_F11); };
  auto context_menu = [f, &c] {
    QTextCursor found = c.RichEdit1->document()->find(QStringLiteral("for"));
    c.RichEdit1->setTextCursor(found);
    f->PopupMenu1Popup();
    f->N1Click();
  };
  PumpScript script({
      {"Enter", true, enter},
      {"history item", true, history},
      {"help button", false, [&c] { c.BitBtn2->click(); }},
      {"F11", true, f11},
      {"auto-search timer", true, [f] { f->Timer2Timer(); }},
      {"progress timer", false, [f] { f->Timer1Timer(); }},
      {"clipboard timer", true,
       [f, clipboard] {
         clipboard->setText(QStringLiteral("FOR"));
         f->Timer4Timer();
       }},
      {"context menu", true, context_menu},
      {"F11 again", true, f11},
      {"search button", true, [&c] { c.BitBtn1->click(); }},
      {"Enter again", true, enter},
      {"history item again", true, history},
  });
  script.Arm();
  form->Button3Click();

  EXPECT_EQ(script.steps_run(), 12);
  EXPECT_EQ(script.max_search_depth(), 10);
  CheckIdle(*form, "for");
  EXPECT_FALSE(form->Shared().interrupt_flag);
  EXPECT_EQ(c.ComboBox1->History(), std::vector<std::string>({"for", W("ащк")}));
  // The outer search appended its remaining cards behind the inner ones, then the line that
  // says what the limit of 999 left out.
  const QStringList lines = ViewLines(*form);
  ASSERT_GE(lines.size(), 3);
  EXPECT_TRUE(lines[lines.size() - 3].startsWith(QLatin1String("word")))
      << lines[lines.size() - 3].toStdString();
  EXPECT_EQ(lines.back(), Q("  for = показано статей: 999 из 1200!(999 of 1200 cards shown!)"));
}

TEST_F(HostileWindowTest, EscHeldDownStopsOnlyAtItsRealRelease) {
  auto form = Open();
  TForm1* f = form.get();
  const Form1Controls& c = form->Controls();
  c.RadioButton3->setChecked(true);
  c.ComboBox1->SetTextFromProgram("for");
  // A held key repeats press and auto-repeat release; only its last release is real.
  int cards_at_release = -1;
  std::vector<PumpScript::Step> steps;
  for (int i = 0; i < 20; ++i) {
    steps.push_back({"repeat", false, [f] {
                       QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(),
                                       true);
                       QApplication::sendEvent(f->windowHandle(), &press);
                       ReleaseKey(*f, Qt::Key_Escape, {}, /*auto_repeat=*/true);
                     }});
  }
  steps.push_back({"release", false, [f, &cards_at_release] {
                     cards_at_release = CardLines(ViewLines(*f));
                     ReleaseKey(*f, Qt::Key_Escape);
                   }});
  PumpScript script(steps);
  script.Arm();
  form->Button3Click();

  EXPECT_EQ(script.steps_run(), 21);
  CheckIdle(*form, "for");
  const QStringList lines = ViewLines(*form);
  EXPECT_EQ(lines.back(), kInterruptLine);
  // The auto-repeat releases stopped nothing: the output ran until the real release, and
  // stopped right after the card it was writing then.
  EXPECT_GE(cards_at_release, 21);
  EXPECT_EQ(CardLines(lines), cards_at_release);
  EXPECT_FALSE(form->Shared().interrupt_flag);
}

// The 10 MB case runs in a child process of this program, so that a window that never finishes
// laying the text out fails the test after kHugeCaseBoundMs instead of hanging it.
constexpr char kChildVariable[] = "TOLKAR_HOSTILE_CHILD";
constexpr int kHugeCaseBoundMs = 60'000;

// The child: the watch on, 10 MB of one line (and a second line) on the clipboard, one tick, then
// a second tick with the same text. A line far longer than any query is neither put into the
// query box (laying it out there took ten seconds) nor searched, but it is the text read last.
// Then a line of exactly the longest query the watch takes is searched. Prints every check that
// fails and the time of the first tick; returns the number of failed checks.
int RunClipboardChild() {
  int failures = 0;
  auto check = [&failures](bool ok, const char* what) {
    if (!ok) {
      std::printf("failed: %s\n", what);
      ++failures;
    }
  };
  TForm1 form;
  form.show();
  const Form1Controls& c = form.Controls();
  c.chb_ap->setChecked(true);
  c.Timer4->stop();  // ticks are run below
  const QString line(10 * 1024 * 1024, QLatin1Char('A'));
  QGuiApplication::clipboard()->setText(line + QStringLiteral("\r\nsecond line"));
  const QStringList start_lines = ViewLines(form);
  QElapsedTimer tick;
  tick.start();
  form.Timer4Timer();
  std::printf("[ time     ] the tick that read 10 MB: %lld ms\n",
              static_cast<long long>(tick.elapsed()));

  check(c.ComboBox1->currentText().isEmpty(), "the query box is left alone");
  check(ViewLines(form) == start_lines, "nothing is searched");
  check(c.ComboBox1->count() == 0, "nothing goes into the history");
  check(form.windowTitle() == Q("Tolkar"), "the caption is left alone");
  check(c.Edit2->text().isEmpty(), "the hidden field does not lay the line out either");
  check(!form.IsBusy() && QApplication::overrideCursor() == nullptr, "no busy cursor");

  // The same text at the next tick does nothing either: it was the text read last.
  c.RichEdit1->setPlainText(QStringLiteral("#"));
  form.Timer4Timer();
  check(c.RichEdit1->toPlainText() == QStringLiteral("#"), "the same text does nothing");
  check(c.ComboBox1->currentText().isEmpty(), "the query box is still left alone");

  // The longest line the watch searches: 64 KiB; one character more is not searched.
  const QString longest(static_cast<qsizetype>(TForm1::kMaxClipboardQuery), QLatin1Char('B'));
  QGuiApplication::clipboard()->setText(longest);
  form.Timer4Timer();
  check(c.ComboBox1->currentText() == longest.toLower(), "64 KiB go into the query box, folded");
  check(ViewLines(form) == QStringList({QStringLiteral("  ") + longest.toLower() + kNoExactTail}),
        "and are searched");
  QGuiApplication::clipboard()->setText(longest + QLatin1Char('B'));
  c.RichEdit1->setPlainText(QStringLiteral("#"));
  form.Timer4Timer();
  check(c.RichEdit1->toPlainText() == QStringLiteral("#"), "one more character is not searched");
  return failures;
}

TEST_F(HostileWindowTest, TenMegabyteClipboardLineWithTheWatchOn) {
  QProcess child;
  child.setWorkingDirectory(dir_.path());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QString::fromLatin1(kChildVariable), QStringLiteral("clipboard"));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(), {});
  ASSERT_TRUE(child.waitForStarted());
  if (!child.waitForFinished(kHugeCaseBoundMs)) {
    child.kill();
    child.waitForFinished();
    FAIL() << "no result within " << kHugeCaseBoundMs / 1000 << " s:\n"
           << child.readAll().toStdString();
  }
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
}

TEST_F(HostileWindowTest, HugeAndOddQueriesInEveryMode) {
  const std::string long_query(100'000, 'x');
  const QString long_card = Q("long =  ") + QString(99'998, QLatin1Char('x'));
  std::string every_byte;
  for (int b = 1; b <= 255; ++b) every_byte += static_cast<char>(b);
  // The query box reads its no-break space (0xA0) back as a blank, as it does every text.
  const auto read_back = [](std::string text) {
    std::replace(text.begin(), text.end(), '\xA0', ' ');
    return text;
  };
  // Bytes 1 to 32 at the front are trimmed; the rest holds Cyrillic letters, so no no-exact line.
  const std::string every_byte_query = read_back(every_byte).substr(32);
  const QString shown_every_byte = ToQString(every_byte_query);

  struct Row {
    const char* name;
    std::string text;   // typed into the query box, Windows-1251
    std::string query;  // the query searched
    int mode;           // 1, 2 or 3: the radio button checked
    QStringList lines;  // the view afterwards
  } rows[] = {
      {"100,000 x, exact",
       long_query,
       long_query,
       1,
       {QStringLiteral("  ") + QString::fromStdString(long_query) + kNoExactTail}},
      {"100,000 x, part of word",
       long_query,
       long_query,
       2,
       {QStringLiteral("  ") + QString::fromStdString(long_query) + kNoExactTail}},
      {"100,000 x, in translation",
       long_query,
       long_query,
       3,
       {QStringLiteral("  ") + QString::fromStdString(long_query) + kNoExactTail, QString(),
        long_card}},
      {"<, exact", "<", "<", 1, {QStringLiteral("  <") + kNoExactTail}},
      {"<, part of word", "<", "<", 2, {QStringLiteral("  <") + kNoExactTail}},
      {"<, in translation",
       "<",
       "<",
       3,
       {QStringLiteral("  <") + kNoExactTail, QString(), Q("lt =  знак < меньше")}},
      {"bytes 1-255, exact",
       every_byte,
       every_byte_query,
       1,
       {QStringLiteral("  ") + shown_every_byte + kNotFoundTail}},
      {"bytes 1-255, part of word",
       every_byte,
       every_byte_query,
       2,
       {QStringLiteral("  ") + shown_every_byte + kNotFoundTail}},
      {"bytes 1-255, in translation",
       every_byte,
       every_byte_query,
       3,
       {QStringLiteral("  ") + shown_every_byte + kNotFoundTail}},
  };
  auto form = Open();
  const Form1Controls& c = form->Controls();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QElapsedTimer clock;
    clock.start();
    QRadioButton* modes[] = {c.RadioButton1, c.RadioButton2, c.RadioButton3};
    modes[row.mode - 1]->setChecked(true);
    c.ComboBox1->SetTextFromProgram(row.text);
    EXPECT_TRUE(c.ComboBox1->Text() == read_back(row.text))
        << "the box holds " << c.ComboBox1->Text().size() << " of " << row.text.size() << " bytes";
    form->Button3Click();
    std::printf("[ time     ] %s: %lld ms\n", row.name, static_cast<long long>(clock.elapsed()));

    EXPECT_EQ(ViewLines(*form), row.lines);
    EXPECT_TRUE(c.ComboBox1->HistoryContains(row.query));
    CheckIdle(*form, nullptr);
    if (row.lines.size() > 1 || row.mode != 1 || row.query == every_byte_query) {
      EXPECT_EQ(form->windowTitle(), Q("Tolkar: ") + ToQString(row.query));
    }
  }
}

}  // namespace
}  // namespace tolkar

int main(int argc, char** argv) {
  return tolkar::RunQtTests(argc, argv, []() -> std::optional<int> {
    if (qEnvironmentVariable(tolkar::kChildVariable) != QStringLiteral("clipboard")) {
      return std::nullopt;
    }
    return tolkar::RunClipboardChild() == 0 ? 0 : 1;
  });
}
