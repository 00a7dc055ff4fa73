// The main window on Qt's offscreen platform: start-up, the controls, every handler, the
// completion of the query box, auto search, the clipboard watch, the keys and the help.
// Timers are driven by calling their handlers, or with short intervals where the countdown
// itself is under test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QSignalSpy>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "dictionary/snapshot.h"
#include "presentation/load_messages.h"
#include "search/run_search.h"
#include "support/compress.h"
#include "support/make_dic.h"
#include "support/qt_fixture.h"
#include "support/recording_view.h"
#include "support/w.h"
#include "text/cp1251.h"
#include "ui/clipboard_watch.h"
#include "ui/designed_fonts.h"
#include "ui/error_box.h"
#include "ui/form1.h"
#include "ui/form1_search_window.h"
#include "ui/help_text.h"
#include "ui/pictures.h"
#include "ui/platform_choice.h"
#include "ui/qt_cp1251.h"
#include "ui/selection_watch.h"

namespace tolkar {
namespace {

const std::vector<std::string> kCards = {
    "apple  яблоко",           "cat  кошка, кот",     "catalog  каталог", "dog  собака",
    "home  дом; at home дома", "homeless  бездомный", "hello  привет",    "привет  hello",
};

// Closes each error box that opens while it runs, 5 ms after it shows, and keeps what each
// showed, in order. Every box must be a critical one.
class ErrorBoxCloser {
 public:
  ErrorBoxCloser() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        // The box's rich text as the user reads it.
        texts_ << QTextDocumentFragment::fromHtml(box->text()).toPlainText();
        EXPECT_TRUE(box->textInteractionFlags() & Qt::TextSelectableByMouse);
        titles_ << box->windowTitle();
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        box->accept();
      }
    });
    timer_.start(5);
  }
  void Stop() { timer_.stop(); }
  const QStringList& texts() const { return texts_; }
  const QStringList& titles() const { return titles_; }
  // The text of the last box closed; empty when none was.
  QString last() const { return texts_.isEmpty() ? QString() : texts_.back(); }

 private:
  QTimer timer_;
  QStringList texts_;
  QStringList titles_;
};

class Form1Test : public WindowTest {
 protected:
  // The user's and the system's data folders are folders of the test, empty, so that the
  // window finds no dic.dat of this machine's.
  void SetUp() override {
    WindowTest::SetUp();
    WriteDic(MakeDic(kCards));
    data_home_ = dir_.filePath(QStringLiteral("data"));
    data_dirs_ = dir_.filePath(QStringLiteral("sys1")) + QLatin1Char(':') +
                 dir_.filePath(QStringLiteral("sys2"));
    previous_data_home_ = qgetenv("XDG_DATA_HOME");
    previous_data_dirs_ = qgetenv("XDG_DATA_DIRS");
    qputenv("XDG_DATA_HOME", data_home_.toUtf8());
    qputenv("XDG_DATA_DIRS", data_dirs_.toUtf8());
  }
  void TearDown() override {
    qputenv("XDG_DATA_HOME", previous_data_home_);
    qputenv("XDG_DATA_DIRS", previous_data_dirs_);
    WindowTest::TearDown();
  }
  QString data_home_, data_dirs_;
  QByteArray previous_data_home_, previous_data_dirs_;

  // Types `text` (any characters) into the query box, one key press each.
  static void Type(TForm1& form, const QString& text) {
    for (QChar ch : text) {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
      QApplication::sendEvent(form.Controls().ComboBox1, &press);
    }
  }
  static void SetQuery(TForm1& form, const char* utf8) {
    form.Controls().ComboBox1->SetTextFromProgram(W(utf8));
  }
  static QString Caption(const TForm1& form) { return form.windowTitle(); }

  // Puts a mark into the view; a search that runs clears it.
  static void Mark(TForm1& form) { form.Controls().RichEdit1->setPlainText(QStringLiteral("#")); }
  static bool Searched(const TForm1& form) {
    return form.Controls().RichEdit1->toPlainText() != QStringLiteral("#");
  }
};

// The same whether FormCreate loads or takes the load the program started ahead.
TEST_F(Form1Test, StartUpState) {
  for (const bool ahead : {false, true}) {
    SCOPED_TRACE(ahead ? "load started ahead" : "load in FormCreate");
    auto form = Open(TForm1::kTimerIntervalMs, ahead ? TForm1::StartLoad() : nullptr);
    const Form1Controls& c = form->Controls();
    struct Row {
      const char* name;
      bool actual;
      bool expected;
    } rows[] = {
        {"mode Exact checked", c.RadioButton1->isChecked(), true},
        {"PartOfWord unchecked", c.RadioButton2->isChecked(), false},
        {"InTranslation unchecked", c.RadioButton3->isChecked(), false},
        {"whole word hidden", c.CB_only_hole_vord->isHidden(), true},
        {"whole word unchecked", c.CB_only_hole_vord->isChecked(), false},
        {"ignore case checked", c.CB_charCase_D->isChecked(), true},
        {"clipboard watch unchecked", c.chb_ap->isChecked(), false},
        {"auto search unchecked", c.CB_autosearch->isChecked(), false},
        {"Timer1 off", c.Timer1->isActive(), false},
        {"Timer2 off", c.Timer2->isActive(), false},
        {"Timer4 off", c.Timer4->isActive(), false},
        {"animation hidden", c.Animate1->isHidden(), true},
        {"Edit2 hidden", c.Edit2->isHidden(), true},
        {"query box empty", c.ComboBox1->currentText().isEmpty(), true},
        {"history empty", c.ComboBox1->count() == 0, true},
        {"focus in the view", QApplication::focusWidget() == c.RichEdit1, true},
        {"view editable", c.RichEdit1->isReadOnly(), false},
        {"no busy cursor", QApplication::overrideCursor() == nullptr, true},
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      EXPECT_EQ(row.actual, row.expected);
    }
    EXPECT_EQ(Caption(*form), QStringLiteral("Tolkar"));
    EXPECT_EQ(c.Edit2->text(), QStringLiteral("Edit2"));
    EXPECT_EQ(ViewLines(*form), QStringList({Q("Загружено статей: 8 из 8.")}));
    EXPECT_EQ(form->size(), QSize(690, 342));
    EXPECT_EQ(c.Timer2->interval(), 1000);
  }
}

// The load snapshot of a load that inflated is written only once the window has been painted,
// and then without the window doing anything more.
TEST_F(Form1Test, SnapshotIsWrittenOnceTheWindowIsPainted) {
  const CacheOptions options = CacheOptions::FromEnvironment();
  ASSERT_TRUE(options.enabled && !options.folder.empty());
  const std::string snapshot =
      SnapshotPath(options.folder, QFileInfo(DicPath()).canonicalFilePath().toStdString());
  QFile::remove(QString::fromStdString(snapshot));
  TForm1 form;
  QApplication::processEvents();
  EXPECT_FALSE(QFile::exists(QString::fromStdString(snapshot)));  // made, not yet shown
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  EXPECT_TRUE(WaitUntil([&] { return QFile::exists(QString::fromStdString(snapshot)); }, 5000));
}

// Cards read from the load snapshot come without their folded copy, which is made beside the
// window once it has been painted, or by the first search when that comes first: a search that
// folds case finds what it finds in a window that inflated dic.dat.
TEST_F(Form1Test, CardsFromTheSnapshotAreFoldedForTheFirstSearch) {
  // A search that fails shows an error box; it is closed and reported here.
  const ErrorBoxCloser closer;
  const auto search = [&closer](TForm1& form) {
    SetQuery(form, "CAT");
    form.Button3Click();
    EXPECT_EQ(closer.last(), QString());
    return ViewLines(form);
  };
  const CacheOptions options = CacheOptions::FromEnvironment();
  const QString snapshot = QString::fromStdString(
      SnapshotPath(options.folder, QFileInfo(DicPath()).canonicalFilePath().toStdString()));
  QFile::remove(snapshot);
  QStringList inflated;
  {
    auto form = Open();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(snapshot); }, 5000));
    inflated = search(*form);
  }
  ASSERT_EQ(inflated, QStringList({Q("cat =  кошка, кот")})) << inflated.join('\n').toStdString();
  for (const bool painted : {false, true}) {
    SCOPED_TRACE(painted ? "painted first" : "searched before any paint");
    auto form = Open(TForm1::kTimerIntervalMs, TForm1::StartLoad());
    if (painted) {
      form->show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
      QApplication::processEvents();
    }
    EXPECT_EQ(search(*form), inflated);
  }
}

// A load started ahead that finds a matching snapshot writes the report line from its header
// and reads the cards after the first paint. A snapshot damaged behind its header then gives
// way to dic.dat at the first search, which finds what it always did and writes the snapshot
// anew; when dic.dat fails too (changed in place, the key kept), that search shows the load's
// error box and says that no dictionary is loaded.
TEST_F(Form1Test, SnapshotCardsReadAfterTheirCountAndTheirFailure) {
  const std::string path = QFileInfo(DicPath()).canonicalFilePath().toStdString();
  const std::string snapshot = SnapshotPath(CacheOptions::FromEnvironment().folder, path);
  {
    DictionaryCache cache(CacheOptions::FromEnvironment());
    ASSERT_TRUE(cache.SaveSnapshot(cache.Load(path)));
  }
  // Flips one byte, `from_end` bytes before the end, keeping the size and the modification time.
  const auto damage = [](const std::string& file, size_t from_end) {
    const auto mtime = std::filesystem::last_write_time(file);
    QFile f(QString::fromStdString(file));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    bytes[bytes.size() - static_cast<qsizetype>(from_end)] ^= 0x55;
    ASSERT_TRUE(f.seek(0));
    ASSERT_EQ(f.write(bytes), bytes.size());
    f.close();
    std::filesystem::last_write_time(file, mtime);
  };
  const auto read_whole = [](const std::string& file) {
    QFile f(QString::fromStdString(file));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  };
  const QStringList start = ViewLines(*Open(TForm1::kTimerIntervalMs, nullptr));
  ErrorBoxCloser closer;
  const auto first_search = [&](TForm1& form) {
    EXPECT_EQ(ViewLines(form), start);
    form.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
    QApplication::processEvents();
    SetQuery(form, "cat");
    form.Button3Click();
    return ViewLines(form);
  };
  const QStringList found = first_search(*Open(TForm1::kTimerIntervalMs, TForm1::StartLoad()));
  ASSERT_EQ(found.value(0), Q("cat =  кошка, кот"));
  damage(snapshot, 40);
  const QByteArray damaged = read_whole(snapshot);
  EXPECT_EQ(first_search(*Open(TForm1::kTimerIntervalMs, TForm1::StartLoad())), found);
  EXPECT_TRUE(WaitUntil([&] { return read_whole(snapshot) != damaged; }, 5000));
  EXPECT_EQ(closer.last(), QString());
  damage(snapshot, 40);
  damage(path, 20);
  const QStringList failed = first_search(*Open(TForm1::kTimerIntervalMs, TForm1::StartLoad()));
  closer.Stop();
  EXPECT_TRUE(closer.last().contains(QStringLiteral("The dictionary file is damaged")))
      << closer.last().toStdString();
  EXPECT_EQ(failed.value(failed.size() - 1), Q("  словарь не загружен!(No dictionary loaded!)"));
}

TEST_F(Form1Test, ControlsHaveTheirGeometryTextsAndNames) {
  auto form = Open();
  const Form1Controls& c = form->Controls();
  struct Row {
    const char* name;
    QWidget* widget;
    QRect geometry;
    const char* text;  // UTF-8; nullptr for controls without one
    const char* hint;
  } rows[] = {
      {"ComboBox1", c.ComboBox1, {8, 3, 377, 24}, nullptr, nullptr},
      {"BitBtn1", c.BitBtn1, {392, 3, 33, 25}, nullptr, nullptr},
      {"Animate1", c.Animate1, {432, 8, 16, 16}, nullptr, nullptr},
      {"RadioButton1",
       c.RadioButton1,
       {472, 0, 113, 17},
       "слово точно",
       "искать слово точно как указанно"},
      {"RadioButton2",
       c.RadioButton2,
       {472, 16, 113, 17},
       "часть слова",
       "искать слово в части члова : home ; homeless ..."},
      {"RadioButton3",
       c.RadioButton3,
       {472, 32, 97, 17},
       "в переводе",
       "искать слово в любом месте в т.ч. и русские слова"},
      {"Edit2", c.Edit2, {552, 8, 81, 21}, nullptr, nullptr},
      {"chb_ap",
       c.chb_ap,
       {8, 32, 153, 17},
       "автоматический поиск ",
       "сразу искать слово в буфере обмена"},
      {"Label1", c.Label1, {24, 48, 110, 13}, "скопированого слова", nullptr},
      {"Label2", c.Label2, {240, 32, 25, 13}, "ops!", "йцуке<>qwert \r\nF11"},
      {"CB_autosearch",
       c.CB_autosearch,
       {312, 32, 97, 17},
       "auto search",
       "автоматически искать при наборе слова через 1 сек."},
      {"CB_charCase_D", c.CB_charCase_D, {160, 48, 217, 17}, "НЕ учитывать регистр ", nullptr},
      {"CB_only_hole_vord", c.CB_only_hole_vord, {480, 48, 81, 17}, "целиком", nullptr},
      {"BitBtn2", c.BitBtn2, {656, 0, 27, 25}, nullptr, nullptr},
      {"Panel1", c.Panel1, {0, 0, 690, 65}, nullptr, nullptr},
      {"RichEdit1", c.RichEdit1, {0, 65, 690, 277}, nullptr, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.widget->geometry(), row.geometry);
    EXPECT_FALSE(row.widget->accessibleName().isEmpty());
    if (row.text != nullptr) {
      const QString text = row.widget->property("text").toString();
      EXPECT_EQ(text.toStdString(), row.text);
    }
    const QString hint = row.hint != nullptr ? Q(row.hint) : QString();
    EXPECT_EQ(row.widget->toolTip(), hint);
    EXPECT_EQ(row.widget->accessibleDescription(), hint);
  }
  EXPECT_EQ(c.N1->text(), Q("перевести"));
  EXPECT_FALSE(c.BitBtn1->icon().isNull());
  EXPECT_FALSE(c.BitBtn2->icon().isNull());
  EXPECT_FALSE(form->windowIcon().isNull());

  // The view follows the window's size; the panel keeps its height.
  form->resize(900, 500);
  EXPECT_TRUE(WaitUntil([&] { return c.RichEdit1->geometry() == QRect(0, 65, 900, 435); }));
  EXPECT_EQ(c.Panel1->geometry(), QRect(0, 0, 900, 65));
}

// The fonts the layout is drawn for (their metric twins, which the package depends on) fit
// every caption into its control: nothing is clipped. Where only Debian's default fonts stood
// in, "скопированого слова" lost its last letters.
// Enlarged, the window gives the result view all the room below the panel, which spans the
// width; the panel's controls keep their places. Back at the designed size, all is as designed.
TEST_F(Form1Test, EnlargedWindowGrowsTheResultView) {
  auto form = Open();
  const Form1Controls& c = form->Controls();
  const QRect combo = c.ComboBox1->geometry(), help = c.BitBtn2->geometry();
  struct Row {
    const char* name;
    std::function<void()> change;
    std::function<bool(QSize)> reached;
  } rows[] = {
      {"enlarged", [&] { form->resize(1000, 700); },
       [](QSize size) { return size == QSize(1000, 700); }},
      {"back at the designed size", [&] { form->resize(690, 342); },
       [](QSize size) { return size == QSize(690, 342); }},
      {"maximised", [&] { form->showMaximized(); },
       [](QSize size) { return size.width() > 690 && size.height() > 342; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.change();
    ASSERT_TRUE(WaitUntil([&] { return row.reached(form->size()); })) << form->size().width();
    QApplication::processEvents();
    const QSize client = form->size();
    EXPECT_EQ(c.Panel1->geometry(), QRect(0, 0, client.width(), 65));
    EXPECT_EQ(c.RichEdit1->geometry(), QRect(0, 65, client.width(), client.height() - 65));
    EXPECT_EQ(c.ComboBox1->geometry(), combo);
    EXPECT_EQ(c.BitBtn2->geometry(), help);
  }
}

TEST_F(Form1Test, EveryCaptionFitsItsControl) {
  auto form = Open();
  const Form1Controls& c = form->Controls();
  const auto text_width = [](const QWidget* w, const QString& text) {
    return QFontMetrics(w->font()).horizontalAdvance(text);
  };
  struct Row {
    QWidget* control;
    QString text;
    bool indicator;  // a check box or radio button: its box and the spacing come first
  } rows[] = {
      {c.RadioButton1, c.RadioButton1->text(), true},
      {c.RadioButton2, c.RadioButton2->text(), true},
      {c.RadioButton3, c.RadioButton3->text(), true},
      {c.chb_ap, c.chb_ap->text(), true},
      {c.CB_autosearch, c.CB_autosearch->text(), true},
      {c.CB_charCase_D, c.CB_charCase_D->text(), true},
      {c.CB_only_hole_vord, c.CB_only_hole_vord->text(), true},
      {c.Label1, c.Label1->text(), false},
      {c.Label2, c.Label2->text(), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text.toStdString());
    const QStyle* style = row.control->style();
    const int needed =
        text_width(row.control, row.text) +
        (row.indicator
             ? style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, row.control) +
                   style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, row.control)
             : 0);
    EXPECT_LE(needed, row.control->width());
    EXPECT_LE(QFontMetrics(row.control->font()).height(), row.control->height());
  }
}

TEST_F(Form1Test, TabReachesEveryControlInOrder) {
  auto form = Open();
  const Form1Controls& c = form->Controls();
  // The radio group is one tab stop, its checked button; hidden controls are passed over.
  const std::vector<QWidget*> expected = {c.RadioButton1, c.chb_ap,   c.CB_autosearch,
                                          c.BitBtn1,      c.BitBtn2,  c.CB_charCase_D,
                                          c.ComboBox1,    c.RichEdit1};
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    PressAndRelease(*form, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), expected[i]);
  }
  // In mode InTranslation the whole-word box is a stop too, and the group's stop moves along.
  c.RadioButton3->click();
  c.RichEdit1->setFocus();
  std::vector<QWidget*> reached;
  for (int i = 0; i < 8; ++i) {
    PressAndRelease(*form, Qt::Key_Tab);
    reached.push_back(QApplication::focusWidget());
  }
  EXPECT_EQ(reached[0], c.RadioButton3);
  EXPECT_EQ(reached[6], c.CB_only_hole_vord);
  EXPECT_EQ(reached[7], c.ComboBox1);
}

TEST_F(Form1Test, FailedLoadShowsTheBoxAndTheWindowStillOpens) {
  const QString kNoDictionary = Q("  словарь не загружен!(No dictionary loaded!)");
  const std::string good = MakeDic(kCards);
  std::string bad_check = good;
  bad_check.back() = static_cast<char>(bad_check.back() ^ 0x55);  // the Adler-32's last byte
  const QString dir = QDir::currentPath();
  const QString file = dir + QStringLiteral("/dic.dat");
  // The window made by the tests is told no program of its own: the installed name, to make
  // dic.dat in the folder of the file at fault, or, when none was found, in the user's folder.
  const QString make = QStringLiteral("tolkar-make-dictionary --target \"%1\"").arg(dir);
  const QString user = data_home_ + QStringLiteral("/tolkar");
  const QString remake = Q("Удалите его и создайте словарь командой:");
  const QString remake_en = QStringLiteral("Remove it, then make the dictionary with:");
  // A fault of the file itself: the file, one line in each language, the command.
  const auto fault = [&](const QString& ru, const QString& en) {
    return file + QLatin1Char('\n') + ru + QLatin1Char('\n') + QLatin1Char('(') + en +
           QStringLiteral(")\n") + make;
  };
  const auto replace_by = [](std::function<void(const std::string&)> make_it) {
    return [make_it](Form1Test& t) {
      t.RemoveDic();
      make_it(t.DicPath().toStdString());
    };
  };
  struct Row {
    const char* name;
    std::function<void(Form1Test&)> prepare;
    QString message;      // the load's own message, first
    QString explanation;  // then, a blank line's space below, what is wrong and how to mend it
  } rows[] = {
      {"missing everywhere", [](Form1Test& t) { t.RemoveDic(); },
       QStringLiteral("Cannot open file \"%1\". No such file or directory.").arg(file),
       QStringLiteral("%1\n%2/dic.dat\n%3/tolkar/dic.dat\n%4/tolkar/dic.dat\n")
               .arg(file, user, dir_.filePath(QStringLiteral("sys1")),
                    dir_.filePath(QStringLiteral("sys2"))) +
           Q("Словаря dic.dat нет ни в одном из этих мест. Создайте его командой:\n"
             "(dic.dat is in none of these places. Make it with:)\n") +
           QStringLiteral("tolkar-make-dictionary --target \"%1\"").arg(user)},
      {"random bytes", [](Form1Test& t) { t.WriteDic("\x13\x37 not a zlib stream"); },
       QStringLiteral("Error."),
       fault(Q("Этот файл — не словарь. ") + remake,
             QStringLiteral("This file is not a dictionary. ") + remake_en)},
      {"cut short", [&](Form1Test& t) { t.WriteDic(good.substr(0, good.size() - 7)); },
       QStringLiteral("Error."),
       fault(Q("Файл словаря обрезан. ") + remake,
             QStringLiteral("The dictionary file is cut short. ") + remake_en)},
      {"check value", [&](Form1Test& t) { t.WriteDic(bad_check); }, QStringLiteral("Error."),
       fault(Q("Файл словаря повреждён (не та контрольная сумма). ") + remake,
             QStringLiteral("The dictionary file is damaged (a wrong check value). ") + remake_en)},
      {"a folder", replace_by([](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0700), 0); }),
       QStringLiteral("Cannot open file \"%1\". Is a directory.").arg(file),
       fault(Q("Это папка, а не файл словаря. Переименуйте её и создайте словарь командой:"),
             QStringLiteral("This is a folder, not a dictionary file. Rename it, then make the "
                            "dictionary with:"))},
      // A FIFO nobody writes into: refused at once, where opening it would wait.
      {"a FIFO", replace_by([](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }),
       QStringLiteral("Cannot open file \"%1\". Not a regular file.").arg(file),
       fault(Q("Это не обычный файл, а канал или устройство. ") + remake,
             QStringLiteral("This is no regular file but a pipe or a device. ") + remake_en)},
      // Endless zeros: refused before a byte is read.
      {"a link to /dev/zero",
       replace_by([](const std::string& p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); }),
       QStringLiteral("Cannot open file \"%1\". Not a regular file.").arg(file),
       fault(Q("Это не обычный файл, а канал или устройство. ") + remake,
             QStringLiteral("This is no regular file but a pipe or a device. ") + remake_en)},
      // 3 GB of holes: refused from its size, never read.
      {"a sparse 3 GB file", replace_by([](const std::string& p) {
         const int fd = open(p.c_str(), O_WRONLY | O_CREAT, 0600);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(ftruncate(fd, off_t{3} << 30), 0);
         close(fd);
       }),
       QStringLiteral("The dictionary file is larger than 1073741824 bytes."),
       fault(Q("Файл больше 1 ГиБ — это не словарь. ") + remake,
             QStringLiteral("The file is larger than 1 GiB: no dictionary is. ") + remake_en)},
  };
  for (const Row& row : rows) {
    for (const bool ahead : {false, true}) {
      SCOPED_TRACE(row.name);
      SCOPED_TRACE(ahead ? "load started ahead" : "load in FormCreate");
      row.prepare(*this);
      ErrorBoxCloser closer;
      auto form = Open(TForm1::kTimerIntervalMs, ahead ? TForm1::StartLoad() : nullptr);
      closer.Stop();
      EXPECT_EQ(closer.last(), row.message + QLatin1Char('\n') + row.explanation);
      const Form1Controls& c = form->Controls();
      EXPECT_TRUE(form->isVisible());
      EXPECT_FALSE(c.RadioButton1->isChecked());
      EXPECT_TRUE(c.CB_only_hole_vord->isHidden());
      // The view says that no dictionary is loaded, in red, and what the box explained.
      EXPECT_EQ(ViewLines(*form),
                QStringList(kNoDictionary) + row.explanation.split(QLatin1Char('\n')));
      const QTextBlock first = c.RichEdit1->document()->firstBlock();
      QTextCursor at(first);
      at.setPosition(first.position() + 4);
      EXPECT_EQ(at.charFormat().foreground().color(), QColor(Qt::red));
      EXPECT_TRUE(at.charFormat().font().bold());
      // The empty window still searches: nothing is found, and that there is no dictionary
      // follows the search's own lines. A blank query searches nothing and says nothing.
      SetQuery(*form, "cat");
      form->Button3Click();
      EXPECT_EQ(
          ViewLines(*form),
          QStringList({Q("  cat = точного соответствия не найдено!(No exact word found!)"),
                       Q("  cat = слово в переводе не найдено!(No word found!)"), kNoDictionary}));
      EXPECT_EQ(Caption(*form), QStringLiteral("Tolkar: cat"));
      SetQuery(*form, "  ");
      form->Button3Click();
      EXPECT_EQ(ViewLines(*form).size(), 3);
      QDir().rmdir(DicPath());
      RemoveDic();
    }
  }
}

// A dic.dat whose stream inflates past the 2 GiB limit: the box tells the limit and the fix.
// It inflates to the limit twice (the load started ahead and the one in FormCreate), seconds
// and 2 GiB; it runs only with TOLKAR_HUGE_TESTS.
TEST_F(Form1Test, StreamPastTheInflatedLimit) {
  if (std::getenv("TOLKAR_HUGE_TESTS") == nullptr) GTEST_SKIP() << "set TOLKAR_HUGE_TESTS=1";
  WriteDic(ZerosStream(2100));
  const QString file = QDir::currentPath() + QStringLiteral("/dic.dat");
  for (const bool ahead : {false, true}) {
    SCOPED_TRACE(ahead ? "load started ahead" : "load in FormCreate");
    ErrorBoxCloser closer;
    auto form = Open(TForm1::kTimerIntervalMs, ahead ? TForm1::StartLoad() : nullptr);
    closer.Stop();
    EXPECT_EQ(
        closer.last(),
        QStringLiteral("The dictionary inflates to more than 2147483647 bytes.\n%1\n").arg(file) +
            Q("Словарь разворачивается больше чем в 2 ГиБ, предел. Удалите его и "
              "создайте словарь командой:\n(The dictionary inflates to more than 2 GiB, the "
              "limit. Remove it, then make the dictionary with:)\n") +
            QStringLiteral("tolkar-make-dictionary --target \"%1\"").arg(QDir::currentPath()));
    EXPECT_EQ(ViewLines(*form).value(0), Q("  словарь не загружен!(No dictionary loaded!)"));
  }
}

// With no dic.dat in the working directory, the window loads the first one of the user's and
// then the system's data folders; one in the working directory comes first.
TEST_F(Form1Test, LoadsTheDictionaryWhereTheUserKeepsIt) {
  const auto write = [](const QString& folder, const std::vector<std::string>& cards) {
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile file(folder + QStringLiteral("/dic.dat"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const std::string bytes = MakeDic(cards);
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
  };
  const std::vector<std::string> one = {"cat  кот"}, two = {"cat  кот", "dog  пёс"};
  write(dir_.filePath(QStringLiteral("sys2/tolkar")), one);
  write(data_home_ + QStringLiteral("/tolkar"), two);
  struct Row {
    const char* name;
    std::function<void()> prepare;
    int32_t cards;
  } rows[] = {
      {"the working directory first", [] {}, static_cast<int32_t>(kCards.size())},
      {"then the user's folder", [this] { RemoveDic(); }, 2},
      {"then the system's folders", [this] { QDir(data_home_).removeRecursively(); }, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.prepare();
    auto form = Open();
    EXPECT_EQ(ViewLines(*form), QStringList({ToQString(LoadReport(row.cards))}));
    EXPECT_TRUE(form->Controls().RadioButton1->isChecked());
  }
}

TEST_F(Form1Test, EmptyDictionarySaysSoBelowTheReport) {
  WriteDic("");
  auto form = Open();
  EXPECT_EQ(ViewLines(*form),
            QStringList({Q("Загружено статей: 0 из 0."),
                         Q("Словарь пуст: в нём нет ни одной статьи. (The dictionary is empty: it "
                           "holds no cards.)")}));
  EXPECT_TRUE(form->Controls().RadioButton1->isChecked());  // the load did not fail
  EXPECT_EQ(Caption(*form), QStringLiteral("Tolkar"));
}

TEST_F(Form1Test, EnterInTheQueryBoxSearches) {
  auto form = Open();
  const Form1Controls& c = form->Controls();
  c.ComboBox1->setFocus();
  QTest::keyClicks(c.ComboBox1, QStringLiteral(" cat "));
  PressAndRelease(*form, Qt::Key_Return);
  EXPECT_EQ(Caption(*form), QStringLiteral("Tolkar: cat"));
  EXPECT_EQ(ViewLines(*form), QStringList({Q("cat =  кошка, кот")}));
  EXPECT_EQ(c.ComboBox1->History(), std::vector<std::string>({"cat"}));
  EXPECT_EQ(c.ComboBox1->currentText(), QStringLiteral(" cat "));  // shown as typed
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(c.Animate1->isHidden());

  // The keypad's Enter too; the same query leaves the history alone.
  PressAndRelease(*form, Qt::Key_Enter);
  EXPECT_EQ(c.ComboBox1->count(), 1);
  // Only releases count, and a held key's repeated releases do not.
  SetQuery(*form, "dog");
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(form->windowHandle(), &press);
  EXPECT_EQ(Caption(*form), QStringLiteral("Tolkar: cat"));
  ReleaseKey(*form, Qt::Key_Return, {}, /*auto_repeat=*/true);
  EXPECT_EQ(Caption(*form), QStringLiteral("Tolkar: cat"));
  // Enter released elsewhere is no search.
  c.RichEdit1->setFocus();
  ReleaseKey(*form, Qt::Key_Return);
  EXPECT_EQ(Caption(*form), QStringLiteral("Tolkar: cat"));
}

TEST_F(Form1Test, ChoosingAHistoryItemSearchesThenCountsAsAnEdit) {
  auto form = Open(/*timer_interval_ms=*/60'000);
  const Form1Controls& c = form->Controls();
  for (const char* query : {"cat", "dog"}) {
    SetQuery(*form, query);
    form->Button3Click();
  }
  c.CB_autosearch->setChecked(true);
  SetQuery(*form, "");
  c.ComboBox1->setFocus();
  // The arrow keys move the choice through the list; each step is a choice.
  QTest::keyClick(c.ComboBox1, Qt::Key_Down);
  EXPECT_EQ(c.ComboBox1->currentText(), QStringLiteral("cat"));
  EXPECT_EQ(Caption(*form), QStringLiteral("Tolkar: cat"));
  EXPECT_TRUE(c.Timer2->isActive());  // Edit1Change ran after the search
  QTest::keyClick(c.ComboBox1, Qt::Key_Down);
  EXPECT_EQ(Caption(*form), QStringLiteral("Tolkar: dog"));

  // The drop-down list, item chosen with the mouse.
  c.ComboBox1->showPopup();
  QAbstractItemView* list = c.ComboBox1->view();
  ASSERT_TRUE(WaitUntil([&] { return list->isVisible(); }));
  const QRect item = list->visualRect(list->model()->index(0, 0));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
  EXPECT_TRUE(WaitUntil([&] { return Caption(*form) == QStringLiteral("Tolkar: cat"); }));
  EXPECT_EQ(c.ComboBox1->currentText(), QStringLiteral("cat"));
  EXPECT_EQ(c.ComboBox1->count(), 2);
}

TEST_F(Form1Test, CompletionFromTheHistory) {
  auto form = Open();
  HistoryComboBox* box = form->Controls().ComboBox1;
  for (const char* item : {"Cat", "catalog", "dog"}) box->HistoryAppend(item);
  box->setFocus();
  QSignalSpy chosen(box, &HistoryComboBox::ItemChosen);
  QSignalSpy edited(box, &HistoryComboBox::UserEdited);
  struct Row {
    const char* name;
    std::function<void()> act;
    const char* text;
    const char* selected;
    int chosen;  // signals sent by this step
    int edited;
  } rows[] = {
      {"first letter completes the first item, case aside",
       [&] { QTest::keyClick(box, Qt::Key_C); }, "cat", "at", 1, 1},
      {"the same item again sends nothing", [&] { QTest::keyClick(box, Qt::Key_A); }, "cat", "t", 0,
       0},
      {"typed up to the end of the item", [&] { QTest::keyClick(box, Qt::Key_T); }, "cat", "", 0,
       0},
      {"another item is another choice", [&] { QTest::keyClick(box, Qt::Key_A); }, "catalog", "log",
       1, 1},
      {"backspace removes the selection and the choice",
       [&] { QTest::keyClick(box, Qt::Key_Backspace); }, "cata", "", 0, 1},
      {"after backspace the same item is a choice again", [&] { QTest::keyClick(box, Qt::Key_L); },
       "catalog", "og", 1, 1},
      {"typing that completes nothing edits", [&] { QTest::keyClick(box, Qt::Key_X); }, "catalx",
       "", 0, 1},
      {"the text before the selection counts, not after the caret",
       [&] {
         box->lineEdit()->setSelection(0, 6);
         QTest::keyClick(box, Qt::Key_D);
       },
       "dog", "og", 1, 1},
      {"text set by the program sends nothing", [&] { box->SetTextFromProgram("cat"); }, "cat", "",
       0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    chosen.clear();
    edited.clear();
    row.act();
    EXPECT_EQ(box->currentText().toStdString(), row.text);
    EXPECT_EQ(box->lineEdit()->selectedText().toStdString(), row.selected);
    EXPECT_EQ(chosen.count(), row.chosen);
    EXPECT_EQ(edited.count(), row.edited);
  }
  // Cyrillic items complete through the same fold: "К" finds "кот".
  box->HistoryAppend(W("кот"));
  box->SetTextFromProgram("");
  Type(*form, Q("К"));
  EXPECT_EQ(box->currentText(), Q("Кот"));
  EXPECT_EQ(box->History()[box->FindCompletion(W("КО"))], W("кот"));
  EXPECT_EQ(box->FindCompletion("z"), -1);
}

// Typed text that is itself a history item completes to that item, not to an older, longer one
// that begins with it.
TEST_F(Form1Test, CompletionPrefersTheItemTheTextEquals) {
  auto form = Open();
  HistoryComboBox* box = form->Controls().ComboBox1;
  for (const char* item : {"catalog", "Cat", "cat"}) box->HistoryAppend(item);
  box->setFocus();
  QSignalSpy chosen(box, &HistoryComboBox::ItemChosen);
  QTest::keyClick(box, Qt::Key_C);
  EXPECT_EQ(box->currentText(), QStringLiteral("catalog"));  // a prefix: the first item
  QTest::keyClick(box, Qt::Key_A);
  QTest::keyClick(box, Qt::Key_T);
  EXPECT_EQ(box->currentText(), QStringLiteral("cat"));  // as typed: the box keeps the letters
  EXPECT_EQ(box->currentIndex(), 1);                     // the first item equal, case folded
  EXPECT_EQ(box->lineEdit()->selectedText(), QString());
  EXPECT_EQ(chosen.count(), 2);
  EXPECT_EQ(Caption(*form), QStringLiteral("Tolkar: cat"));
  EXPECT_EQ(box->FindCompletion("CAT"), 1);
  EXPECT_EQ(box->FindCompletion("cata"), 0);
  EXPECT_EQ(box->FindCompletion("catalogs"), -1);
}

TEST_F(Form1Test, CompletionChoiceRunsTheSearch) {
  auto form = Open();
  HistoryComboBox* box = form->Controls().ComboBox1;
  box->HistoryAppend("catalog");
  box->setFocus();
  QTest::keyClick(box, Qt::Key_C);
  EXPECT_EQ(Caption(*form), QStringLiteral("Tolkar: catalog"));
  EXPECT_EQ(ViewLines(*form), QStringList({Q("catalog =  каталог")}));
}

// The search reads the mode of the checked button: each button is its own mode.
TEST_F(Form1Test, EachModeButtonGivesTheSearchItsMode) {
  auto form = Open();
  const Form1Controls& c = form->Controls();
  RecordingView view;
  Form1SearchWindow window(*form, c, view, form->Shared());
  const std::pair<QRadioButton*, SearchMode> rows[] = {
      {c.RadioButton2, SearchMode::kPartOfWord},
      {c.RadioButton3, SearchMode::kInTranslation},
      {c.RadioButton1, SearchMode::kExact},
  };
  for (const auto& [button, mode] : rows) {
    SCOPED_TRACE(button->text().toStdString());
    button->click();
    EXPECT_EQ(window.CheckedMode(), mode);
  }
}

TEST_F(Form1Test, ModeButtonsShowAndClearWholeWord) {
  auto form = Open();
  const Form1Controls& c = form->Controls();
  for (QRadioButton* leave : {c.RadioButton1, c.RadioButton2}) {
    SCOPED_TRACE(leave->text().toStdString());
    c.RadioButton3->click();
    EXPECT_FALSE(c.CB_only_hole_vord->isHidden());
    EXPECT_FALSE(c.CB_only_hole_vord->isChecked());
    c.CB_only_hole_vord->click();
    leave->click();
    EXPECT_TRUE(c.CB_only_hole_vord->isHidden());
    EXPECT_FALSE(c.CB_only_hole_vord->isChecked());
    EXPECT_FALSE(c.RadioButton3->isChecked());
  }
  // Checking the box in InTranslation survives a click on the checked button; no search runs.
  c.RadioButton3->click();
  c.CB_only_hole_vord->click();
  c.RadioButton3->click();
  EXPECT_TRUE(c.CB_only_hole_vord->isChecked());
  EXPECT_EQ(Caption(*form), QStringLiteral("Tolkar"));
  // Whole word applies: "home" in "at home дома" only, not in "homeless".
  SetQuery(*form, "home");
  form->Button3Click();
  EXPECT_FALSE(form->Controls().RichEdit1->toPlainText().contains(QStringLiteral("homeless")));
}

TEST_F(Form1Test, F11SwapsTheLayoutWhateverTheFocusAndModifiers) {
  auto form = Open();
  const Form1Controls& c = form->Controls();
  struct Row {
    const char* name;
    QWidget* focus;
    Qt::KeyboardModifiers modifiers;
  } rows[] = {
      {"focus in the view", c.RichEdit1, {}},         {"focus in the query box", c.ComboBox1, {}},
      {"with Shift", c.RichEdit1, Qt::ShiftModifier}, {"with Ctrl", c.BitBtn1, Qt::ControlModifier},
      {"with Alt", c.CB_charCase_D, Qt::AltModifier},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    form->setWindowTitle(QStringLiteral("Tolkar"));
    SetQuery(*form, "ghbdtn");
    row.focus->setFocus();
    ReleaseKey(*form, Qt::Key_F11, row.modifiers);
    EXPECT_EQ(c.ComboBox1->currentText(), Q("привет"));
    EXPECT_EQ(Caption(*form), Q("Tolkar: привет"));
    EXPECT_EQ(ViewLines(*form), QStringList({Q("привет =  hello")}));
  }
  EXPECT_EQ(c.ComboBox1->History(), std::vector<std::string>({W("привет")}));

  // A repeated release is no release; the red label swaps as F11 does, blanks kept.
  SetQuery(*form, " ghbdtn ");
  ReleaseKey(*form, Qt::Key_F11, {}, /*auto_repeat=*/true);
  EXPECT_EQ(c.ComboBox1->currentText(), QStringLiteral(" ghbdtn "));
  QTest::mouseClick(c.Label2, Qt::LeftButton);
  EXPECT_EQ(c.ComboBox1->currentText(), Q(" привет "));
  // The program set the text: no auto-search countdown.
  c.CB_autosearch->setChecked(true);
  ReleaseKey(*form, Qt::Key_F11);
  EXPECT_EQ(c.ComboBox1->currentText(), QStringLiteral(" ghbdtn "));
  EXPECT_FALSE(c.Timer2->isActive());
  // An empty query stays empty and nothing is searched.
  SetQuery(*form, "");
  Mark(*form);
  ReleaseKey(*form, Qt::Key_F11);
  EXPECT_FALSE(Searched(*form));
}

TEST_F(Form1Test, EscWithNoSearchChangesNothingVisible) {
  auto form = Open();
  const Form1Controls& c = form->Controls();
  const QString before = c.RichEdit1->toPlainText();
  ReleaseKey(*form, Qt::Key_Escape);
  ReleaseKey(*form, Qt::Key_Escape);
  EXPECT_TRUE(form->Shared().interrupt_flag);
  EXPECT_EQ(c.RichEdit1->toPlainText(), before);
  EXPECT_EQ(Caption(*form), QStringLiteral("Tolkar"));
  // The next search clears the flag before its output and writes everything.
  c.RadioButton3->click();
  SetQuery(*form, "home");
  form->Button3Click();
  EXPECT_EQ(ViewLines(*form),
            QStringList({Q("home =  дом; at home дома"), QString(), Q("homeless =  бездомный")}));
  EXPECT_FALSE(form->Shared().interrupt_flag);
}

TEST_F(Form1Test, EscDuringTheOutputStopsIt) {
  std::vector<std::string> cards;
  for (int i = 0; i < 50; ++i)
    cards.push_back("w" + std::to_string(i) + "  for " + std::to_string(i));
  WriteDic(MakeDic(cards));
  auto form = Open();
  form->Controls().RadioButton3->click();
  SetQuery(*form, "for");
  QTimer::singleShot(0, form.get(), [&] { ReleaseKey(*form, Qt::Key_Escape); });
  form->Button3Click();
  const QStringList lines = ViewLines(*form);
  EXPECT_EQ(lines.last(), Q(" прервано пользователем .."));
  EXPECT_LT(lines.size(), 10);
  EXPECT_EQ(Caption(*form), QStringLiteral("Tolkar: for"));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_FALSE(form->Controls().Timer1->isActive());
}

TEST_F(Form1Test, NestedSearchesAndClosingEndCleanly) {
  std::vector<std::string> cards;
  for (int i = 0; i < 50; ++i)
    cards.push_back("w" + std::to_string(i) + "  for " + std::to_string(i));
  WriteDic(MakeDic(cards));
  auto form = Open();
  const Form1Controls& c = form->Controls();
  c.RadioButton3->click();
  SetQuery(*form, "for");
  // A search started from the event pump runs inside the first; the cursor is set once.
  int inner = 0;
  QTimer::singleShot(0, form.get(), [&] {
    ++inner;
    EXPECT_TRUE(form->IsBusy());
    form->Button3Click();
  });
  form->Button3Click();
  EXPECT_EQ(inner, 1);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_FALSE(form->IsBusy());
  // The outer search appended its remaining cards after the inner one's 50.
  EXPECT_GT(ViewLines(*form).size(), 100);

  // Closing the window while it writes: both searches stop after their next card.
  QTimer::singleShot(0, form.get(), [&] {
    QTimer::singleShot(0, form.get(), [&] { form->close(); });
    form->Button3Click();
  });
  form->Button3Click();
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_LT(ViewLines(*form).size(), 20);
  EXPECT_FALSE(c.Timer1->isActive());
}

TEST_F(Form1Test, ContextMenuTranslatesTheSelection) {
  auto form = Open();
  const Form1Controls& c = form->Controls();
  c.RadioButton2->click();  // a mode in which every search ends with the caption
  c.RichEdit1->setPlainText(QStringLiteral("a cat & dog"));
  struct Row {
    const char* name;
    int start;
    int length;
    const char* caption;
    bool enabled;
    const char* query;  // the query box after N1 is chosen
  } rows[] = {
      {"a word", 2, 3, "перевести: cat", true, "cat"},
      {"an ampersand shows as itself", 6, 5, "перевести: && dog", true, "& dog"},
      // Greyed: choosing it does nothing, the query box keeps its text.
      {"nothing selected", 0, 0, "перевести: ", false, "& dog"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QTextCursor cursor(c.RichEdit1->document());
    cursor.setPosition(row.start);
    cursor.setPosition(row.start + row.length, QTextCursor::KeepAnchor);
    c.RichEdit1->setTextCursor(cursor);
    form->setWindowTitle(QStringLiteral("Tolkar"));
    form->PopupMenu1Popup();
    EXPECT_EQ(c.N1->text(), Q(row.caption));
    EXPECT_EQ(c.N1->isEnabled(), row.enabled);
    c.N1->trigger();
    EXPECT_EQ(c.ComboBox1->currentText(), Q(row.query));
    if (!row.enabled) {
      EXPECT_EQ(Caption(*form), QStringLiteral("Tolkar"));  // nothing searched
    } else {
      EXPECT_EQ(Caption(*form), QStringLiteral("Tolkar: ") + Q(row.query));
      c.RichEdit1->setPlainText(QStringLiteral("a cat & dog"));
    }
  }
  // A whole card selected: the caption is cut with "…" to a menu's width, and the whole
  // selection is what gets searched.
  const QString card = QStringLiteral("cat  ") + QString(60, QLatin1Char('x')) +
                       QStringLiteral(" & ") + QString(400, QLatin1Char('y'));
  c.RichEdit1->setPlainText(card);
  c.RichEdit1->selectAll();
  form->PopupMenu1Popup();
  const QString caption = c.N1->text();
  EXPECT_TRUE(caption.startsWith(Q("перевести: cat  xxx"))) << caption.toStdString();
  EXPECT_TRUE(caption.endsWith(QChar(0x2026))) << caption.toStdString();
  const QFontMetrics metrics(c.PopupMenu1->font());
  EXPECT_LE(metrics.horizontalAdvance(caption), metrics.horizontalAdvance(Q("перевести: ")) + 320);
  EXPECT_GT(metrics.horizontalAdvance(caption), 200);
  c.N1->trigger();
  EXPECT_EQ(c.ComboBox1->currentText(), card);
  // The menu opens on the view's context-menu request with the caption set.
  QTextCursor cursor(c.RichEdit1->document());
  cursor.setPosition(2);
  cursor.setPosition(5, QTextCursor::KeepAnchor);
  c.RichEdit1->setTextCursor(cursor);
  emit c.RichEdit1->customContextMenuRequested(QPoint(5, 5));
  EXPECT_TRUE(WaitUntil([&] { return c.PopupMenu1->isVisible(); }));
  EXPECT_EQ(c.N1->text(), Q("перевести: cat"));
  c.PopupMenu1->close();
}

TEST_F(Form1Test, ReturnAndEnterPressAFocusedButton) {
  auto form = Open();
  const Form1Controls& c = form->Controls();
  const QString help_first =
      ToQString(kHelpLines[0]).remove(QStringLiteral("<b>")).remove(QStringLiteral("</b>"));
  struct Row {
    const char* name;
    QPushButton* button;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool auto_repeat;
    bool pressed;
  } rows[] = {
      {"Return on the help button", c.BitBtn2, Qt::Key_Return, {}, false, true},
      {"keypad Enter on the help button", c.BitBtn2, Qt::Key_Enter, Qt::KeypadModifier, false,
       true},
      {"Space, as before", c.BitBtn2, Qt::Key_Space, {}, false, true},
      {"Return on the search button", c.BitBtn1, Qt::Key_Return, {}, false, true},
      {"keypad Enter on the search button", c.BitBtn1, Qt::Key_Enter, Qt::KeypadModifier, false,
       true},
      {"a held Return presses once", c.BitBtn1, Qt::Key_Return, {}, true, false},
      {"Ctrl+Return is not a press", c.BitBtn1, Qt::Key_Return, Qt::ControlModifier, false, false},
  };
  SetQuery(*form, "cat");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Mark(*form);
    row.button->setFocus();
    QKeyEvent press(QEvent::KeyPress, row.key, row.modifiers, QString(), row.auto_repeat);
    QApplication::sendEvent(row.button, &press);
    QKeyEvent release(QEvent::KeyRelease, row.key, row.modifiers, QString(), row.auto_repeat);
    QApplication::sendEvent(row.button, &release);
    if (!row.pressed) {
      EXPECT_FALSE(Searched(*form));
    } else if (row.button == c.BitBtn2) {
      EXPECT_EQ(ViewLines(*form).value(0), help_first);
    } else {
      EXPECT_EQ(ViewLines(*form), QStringList({Q("cat =  кошка, кот")}));
    }
    EXPECT_EQ(QApplication::focusWidget(), row.button);
  }
}

TEST_F(Form1Test, CardsZoomWithCtrlAndBackToTheDesignedSize) {
  auto form = Open();
  const Form1Controls& c = form->Controls();
  QTextEdit* view = c.RichEdit1;
  view->setFocus();
  const auto wheel = [&](int angle, Qt::KeyboardModifiers modifiers) {
    const QPointF at(20, 20);
    QWheelEvent event(at, view->viewport()->mapToGlobal(at), QPoint(), QPoint(0, angle),
                      Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &event);
  };
  const auto key = [&](Qt::Key k, Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(view, k, modifiers);
  };
  struct Row {
    const char* name;
    std::function<void()> act;
    int pixels;  // the view's font afterwards; 16 is the designed size
  } rows[] = {
      {"Ctrl+wheel up", [&] { wheel(120, Qt::ControlModifier); }, 18},
      {"half a notch waits for the other half", [&] { wheel(60, Qt::ControlModifier); }, 18},
      {"the other half", [&] { wheel(60, Qt::ControlModifier); }, 19},
      {"Ctrl+-", [&] { key(Qt::Key_Minus, Qt::ControlModifier); }, 18},
      {"Ctrl+0", [&] { key(Qt::Key_0, Qt::ControlModifier); }, 16},
      {"Ctrl+wheel down", [&] { wheel(-120, Qt::ControlModifier); }, 15},
      {"Ctrl++ (a shifted key)",
       [&] { key(Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier); }, 16},
      {"Ctrl+=", [&] { key(Qt::Key_Equal, Qt::ControlModifier); }, 18},
      {"keypad plus", [&] { key(Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier); }, 19},
      {"a plain wheel scrolls, no zoom", [&] { wheel(-120, Qt::NoModifier); }, 19},
      {"a plain minus types, no zoom", [&] { key(Qt::Key_Minus, Qt::NoModifier); }, 19},
      {"the smallest step is the last",
       [&] {
         for (int i = 0; i < 30; ++i) wheel(-120, Qt::ControlModifier);
       },
       10},
      {"the largest too",
       [&] {
         for (int i = 0; i < 30; ++i) key(Qt::Key_Equal, Qt::ControlModifier);
       },
       41},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.act();
    EXPECT_EQ(view->font().pixelSize(), row.pixels);
    EXPECT_EQ(view->document()->defaultFont().pixelSize(), row.pixels);
  }
  // A search keeps the size; only the size changed, not the view's font style.
  SetQuery(*form, "cat");
  form->Button3Click();
  EXPECT_EQ(view->font().pixelSize(), 41);
  EXPECT_EQ(view->font().family(), FamilyOf(DesignedFamily::kTimesNewRoman));
  EXPECT_FALSE(view->font().bold());
  key(Qt::Key_0, Qt::ControlModifier);
  EXPECT_EQ(view->font().pixelSize(), 16);
}

TEST_F(Form1Test, UnicodeSpacesBecomeBlanksWhereTextComesIn) {
  // What FromQString makes of text copied from web pages: other spaces are blanks, zero-width
  // characters vanish, the rest is as before.
  struct Row {
    const char* name;
    QString text;
    std::string bytes;
  } rows[] = {
      {"no-break space", QStringLiteral("house\u00A0"), "house "},
      {"inside", QStringLiteral("garden\u00A0city"), "garden city"},
      {"en quad to hair space", QStringLiteral("a\u2000b\u2005c\u200Ad"), "a b c d"},
      {"narrow, medium, ideographic", QStringLiteral("a\u202Fb\u205Fc\u3000d"), "a b c d"},
      {"zero width vanishes", QStringLiteral("\uFEFFgar\u200Bden"), "garden"},
      {"other joiners are no spaces", QStringLiteral("a\u200Cb"),
       std::string("a") + kUnmappable + "b"},
      {"line separators still end lines", QStringLiteral("a\u2028b\u2029c"), "a\nb\nc"},
      {"Cyrillic as before", Q("дом"), W("дом")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(FromQString(row.text), row.bytes);
  }
  // So the query box, the clipboard and the context menu find the cards.
  auto form = Open();
  const Form1Controls& c = form->Controls();
  c.ComboBox1->setEditText(QStringLiteral("\u00A0cat\u00A0"));
  form->Button3Click();
  EXPECT_EQ(ViewLines(*form), QStringList({Q("cat =  кошка, кот")}));
  EXPECT_EQ(c.ComboBox1->History(), std::vector<std::string>({"cat"}));
  c.chb_ap->setChecked(true);
  QGuiApplication::clipboard()->setText(QStringLiteral("\uFEFFDog\u00A0"));
  form->Timer4Timer();
  EXPECT_EQ(c.ComboBox1->currentText(), QStringLiteral("dog"));
  EXPECT_EQ(ViewLines(*form), QStringList({Q("dog =  собака")}));
  c.RichEdit1->setPlainText(QStringLiteral("at\u00A0home"));
  c.RichEdit1->selectAll();
  form->PopupMenu1Popup();
  EXPECT_EQ(c.N1->text(), Q("перевести: at home"));
  // The cards themselves keep their bytes: 0xA0 is shown as the no-break space it is.
  EXPECT_EQ(ToQString("a\xA0"
                      "b"),
            QStringLiteral("a\u00A0b"));
}

// The controls' texts, hints and names, their Windows-1251 bytes written out: the window shows
// them byte for byte, whatever the conversion of the source's UTF-8 does.
TEST_F(Form1Test, ControlTextsAreTheirWindows1251Bytes) {
  auto form = Open();
  const Form1Controls& c = form->Controls();
  struct Row {
    QWidget* widget;
    const char* name;
    const char* text;  // nullptr for a control that shows none
    const char* hint;  // nullptr for a control without one
  } rows[] = {
      {c.ComboBox1, "\xE7\xE0\xEF\xF0\xEE\xF1", nullptr, nullptr},
      {c.BitBtn1, "\xE8\xF1\xEA\xE0\xF2\xFC", nullptr, nullptr},
      {c.Animate1, "\xE8\xE4\xE5\xF2 \xEF\xEE\xE8\xF1\xEA", nullptr, nullptr},
      {c.RadioButton1, "\xF1\xEB\xEE\xE2\xEE \xF2\xEE\xF7\xED\xEE",
       "\xF1\xEB\xEE\xE2\xEE \xF2\xEE\xF7\xED\xEE",
       "\xE8\xF1\xEA\xE0\xF2\xFC \xF1\xEB\xEE\xE2\xEE \xF2\xEE\xF7\xED\xEE \xEA\xE0\xEA "
       "\xF3\xEA\xE0\xE7\xE0\xED\xED\xEE"},
      {c.RadioButton2, "\xF7\xE0\xF1\xF2\xFC \xF1\xEB\xEE\xE2\xE0",
       "\xF7\xE0\xF1\xF2\xFC \xF1\xEB\xEE\xE2\xE0",
       "\xE8\xF1\xEA\xE0\xF2\xFC \xF1\xEB\xEE\xE2\xEE \xE2 \xF7\xE0\xF1\xF2\xE8 "
       "\xF7\xEB\xEE\xE2\xE0 : home ; homeless ..."},
      {c.RadioButton3, "\xE2 \xEF\xE5\xF0\xE5\xE2\xEE\xE4\xE5",
       "\xE2 \xEF\xE5\xF0\xE5\xE2\xEE\xE4\xE5",
       "\xE8\xF1\xEA\xE0\xF2\xFC \xF1\xEB\xEE\xE2\xEE \xE2 \xEB\xFE\xE1\xEE\xEC "
       "\xEC\xE5\xF1\xF2\xE5 \xE2 \xF2.\xF7. \xE8 \xF0\xF3\xF1\xF1\xEA\xE8\xE5 "
       "\xF1\xEB\xEE\xE2\xE0"},
      {c.chb_ap, "\xE0\xE2\xF2\xEE\xEC\xE0\xF2\xE8\xF7\xE5\xF1\xEA\xE8\xE9 \xEF\xEE\xE8\xF1\xEA ",
       "\xE0\xE2\xF2\xEE\xEC\xE0\xF2\xE8\xF7\xE5\xF1\xEA\xE8\xE9 \xEF\xEE\xE8\xF1\xEA ",
       "\xF1\xF0\xE0\xE7\xF3 \xE8\xF1\xEA\xE0\xF2\xFC \xF1\xEB\xEE\xE2\xEE \xE2 "
       "\xE1\xF3\xF4\xE5\xF0\xE5 \xEE\xE1\xEC\xE5\xED\xE0"},
      {c.Label1, "\xF1\xEA\xEE\xEF\xE8\xF0\xEE\xE2\xE0\xED\xEE\xE3\xEE \xF1\xEB\xEE\xE2\xE0",
       "\xF1\xEA\xEE\xEF\xE8\xF0\xEE\xE2\xE0\xED\xEE\xE3\xEE \xF1\xEB\xEE\xE2\xE0", nullptr},
      {c.Label2, "ops!", "ops!",
       "\xE9\xF6\xF3\xEA\xE5<>qwert \x0D\x0A"
       "F11"},
      {c.CB_autosearch, "auto search", "auto search",
       "\xE0\xE2\xF2\xEE\xEC\xE0\xF2\xE8\xF7\xE5\xF1\xEA\xE8 \xE8\xF1\xEA\xE0\xF2\xFC \xEF\xF0\xE8 "
       "\xED\xE0\xE1\xEE\xF0\xE5 \xF1\xEB\xEE\xE2\xE0 \xF7\xE5\xF0\xE5\xE7 1 \xF1\xE5\xEA."},
      {c.CB_charCase_D,
       "\xCD\xC5 \xF3\xF7\xE8\xF2\xFB\xE2\xE0\xF2\xFC \xF0\xE5\xE3\xE8\xF1\xF2\xF0 ",
       "\xCD\xC5 \xF3\xF7\xE8\xF2\xFB\xE2\xE0\xF2\xFC \xF0\xE5\xE3\xE8\xF1\xF2\xF0 ", nullptr},
      {c.CB_only_hole_vord, "\xF6\xE5\xEB\xE8\xEA\xEE\xEC", "\xF6\xE5\xEB\xE8\xEA\xEE\xEC",
       nullptr},
      {c.BitBtn2, "\xF1\xEF\xF0\xE0\xE2\xEA\xE0", nullptr, nullptr},
      {c.Panel1, "\xEF\xE0\xED\xE5\xEB\xFC \xEF\xEE\xE8\xF1\xEA\xE0", nullptr, nullptr},
      {c.RichEdit1, "\xF1\xF2\xE0\xF2\xFC\xE8 \xF1\xEB\xEE\xE2\xE0\xF0\xFF", nullptr, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.widget->objectName().toStdString() + " " + U(row.name));
    EXPECT_EQ(row.widget->accessibleName(), ToQString(row.name));
    if (row.text != nullptr) {
      EXPECT_EQ(row.widget->property("text").toString(), ToQString(row.text));
    }
    EXPECT_EQ(row.widget->toolTip(), row.hint != nullptr ? ToQString(row.hint) : QString());
  }
  EXPECT_EQ(c.N1->text(), ToQString("\xEF\xE5\xF0\xE5\xE2\xE5\xF1\xF2\xE8"));
  EXPECT_EQ(kTranslatePrefix, "\xEF\xE5\xF0\xE5\xE2\xE5\xF1\xF2\xE8: ");
}

TEST_F(Form1Test, HelpFillsTheViewOnceHoweverOftenPressed) {
  auto form = Open();
  const Form1Controls& c = form->Controls();
  SetQuery(*form, "cat");
  form->Button3Click();
  QStringList expected;
  for (std::string_view line : kHelpLines) {
    QString plain = ToQString(line);
    for (const char* tag : {"<b>", "</b>", "<i>", "</i>"}) plain.remove(QString::fromLatin1(tag));
    expected << plain;
  }
  for (int press = 0; press < 2; ++press) {
    SCOPED_TRACE(press);
    QTest::mouseClick(c.BitBtn2, Qt::LeftButton);
    // The described text first, line for line, then the section on what Tolkar adds.
    const QStringList lines = ViewLines(*form);
    ASSERT_EQ(lines.size(), static_cast<qsizetype>(kHelpLineCount + kHelpAdditionCount));
    EXPECT_EQ(lines.mid(0, kHelpLineCount), expected);
    EXPECT_EQ(lines[kHelpLineCount], QString());
    EXPECT_EQ(lines[kHelpLineCount + 1], Q(" Что добавляет Tolkar (What Tolkar adds)"));
    // The section's transcription shows in IPA, as the cards' do.
    EXPECT_TRUE(lines.join(QLatin1Char('\n')).contains(Q("rambler [ˈræmblə].")));
  }
  // Styles come from the markup: "Tolkar" of line 1 bold, line 7 italic.
  const QTextBlock first = c.RichEdit1->document()->firstBlock();
  QTextCursor at(first);
  at.setPosition(first.position() + 2);
  EXPECT_TRUE(at.charFormat().font().bold());
  at.setPosition(first.next().next().next().next().next().next().position() + 3);
  EXPECT_TRUE(at.charFormat().font().italic());
  // Nothing else changes.
  EXPECT_EQ(Caption(*form), QStringLiteral("Tolkar: cat"));
  EXPECT_EQ(c.ComboBox1->currentText(), QStringLiteral("cat"));
  EXPECT_TRUE(c.RadioButton1->isChecked());
}

// Every help line's Windows-1251 bytes, written out: the text the help shows, byte for byte,
// checked apart from the conversion of the source's UTF-8.
constexpr std::string_view kHelpBytes[] = {
    " <b>Tolkar</b> - "
    "\xC0\xED\xE3\xEB\xEE-\xD0\xF3\xF1\xF1\xEAo-\xC0\xED\xE3\xEB\xE8\xE9\xF1\xEA\xE8\xE9 "
    "\xF1\xEB\xEE\xE2\xE0\xF0\xFC \xF1 \xE2\xEE\xE7\xEC\xEE\xE6\xED\xEE\xF1\xF2\xFC\xFE "
    "\xEF\xEE\xE8\xF1\xEA\xE0 \xF1\xEB\xEE\xE2, "
    "\xF1\xEB\xEE\xE2\xEE\xF1\xEE\xF7\xE5\xF2\xE0\xED\xE8\xE9 ",
    "  \xE8 \xF7\xE0\xF1\xF2\xE5\xE9 \xF1\xEB\xEE\xE2\xE0 \xEA\xE0\xEA \xE2 "
    "\xEA\xEB\xE0\xF1\xF1\xE8\xF7\xE5\xF1\xEA\xEE\xEC \xF1\xEB\xEE\xE2\xE0\xF0\xE5, \xF2\xE0\xEA "
    "\xE8 \xE2 \xF7\xE0\xF1\xF2\xE8 \xEF\xE5\xF0\xE5\xE2\xEE\xE4\xE0 \xF1\xEB\xEE\xE2\xE0. ",
    "  <i>\xCF\xCE\xDF\xD1\xCD\xC5\xCD\xC8\xC5:  "
    "\xF3\xF1\xF2\xE0\xED\xE0\xE2\xEB\xE8\xE2\xE0\xE5\xEC \xF0\xE5\xE6\xE8\xEC "
    "\xEF\xEE\xE8\xF1\xEA\xE0 \"\xE2 \xEF\xE5\xF0\xE5\xE2\xEE\xE4\xE5\". \xC8\xF9\xE5\xEC \xF1 "
    "\xF1\xEB\xEE\xE2\xE0\xF0\xE5 \xF1\xEB\xEE\xE2\xEE \"\xEF\xF0\xE8\xE2\xE5\xF2\", </i>",
    "  <i>Tolkar \xE2\xFB\xE4\xE0\xF1\xF2 \xE2\xF1\xE5 \xEA\xE0\xF0\xF2\xEE\xF7\xEA\xE8 "
    "(\xF1\xF2\xE0\xF2\xFC\xE8), \xE3\xE4\xE5 \xED\xE0\xE9\xE4\xE5\xF2 \xF1\xEB\xEE\xE2\xEE "
    "\"\xEF\xF0\xE8\xE2\xE5\xF2\". </i>",
    " ",
    "\xD1\xEE\xE2\xE5\xF2: ",
    " <i>\xD0\xE0\xE7\xE2\xE5\xF0\xED\xE8\xF2\xE5 \xEE\xEA\xED\xEE \xF1\xEB\xEE\xE2\xE0\xF0\xFF "
    "\xED\xE0 \xE2\xE5\xF1\xFC \xFD\xEA\xF0\xE0\xED. \xD2\xE0\xEA "
    "\xF3\xE4\xEE\xE1\xED\xE5\xE9!</i>",
    " ",
    " \xD0\xE5\xE6\xE8\xEC <b>\"\xF7\xE0\xF1\xF2\xFC \xF1\xEB\xEE\xE2\xE0\"</b> "
    "\xE2\xFB\xE4\xE0\xE5\xF2 \xEA\xE0\xF0\xF2\xEE\xF7\xEA\xE8, \xE3\xE4\xE5 "
    "\xF3\xEA\xE0\xE7\xE0\xED\xED\xEE\xE5 \xF1\xEB\xEE\xE2\xEE "
    "\xED\xE0\xF5\xEE\xE4\xE8\xF2\xF1\xFF \xF7\xE0\xF1\xF2\xE8\xF7\xED\xEE. ",
    "  \xCD\xE0\xEF\xF0\xE8\xEC\xE5\xF0, \xEF\xF0\xE8 \xEF\xEE\xE8\xF1\xEA\xE5 "
    "\xF1\xEB\xEE\xE2\xE0 \"rambler\"  \xE1\xF3\xE4\xF3\xF2 \xEF\xEE\xEA\xE0\xE7\xE0\xED\xFB "
    "\xE4\xE2\xE5 \xEA\xE0\xF0\xF2\xEE\xF7\xEA\xE8:",
    " rambler =  _n. 1> \xEF\xF0\xE0\xE7\xE4\xED\xEE\xF8\xE0\xF2\xE0\xFE\xF9\xE8\xE9\xF1\xFF; "
    "\xE1\xF0\xEE\xE4\xFF\xE3\xE0...",
    " scrambler =  _n. _\xF0\xE0\xE4. \xF8\xE8\xF4\xF0\xE0\xF2\xEE\xF0; "
    "\xF8\xE8\xF4\xF0\xEE\xE2\xE0\xEB\xFC\xED\xEE\xE5 \xF3\xF1\xF2\xF0\xEE\xE9\xF1\xF2\xE2\xEE.",
    " ",
    " \xC3\xE0\xEB\xEE\xF7\xEA\xE0 <b>\"\xE0\xE2\xF2\xEE\xEC\xE0\xF2\xE8\xF7\xE5\xF1\xEA\xE8\xE9 "
    "\xEF\xEE\xE8\xF1\xEA \xF1\xEA\xEE\xEF\xE8\xF0\xEE\xE2\xE0\xED\xED\xEE\xE3\xEE "
    "\xF1\xEB\xEE\xE2\xE0\" </b>",
    " \xE4\xE0\xF1\xF2 \xC2\xE0\xEC \xE2\xEE\xE7\xEC\xEE\xE6\xED\xEE\xF1\xF2\xFC "
    "\xEF\xE5\xF0\xE5\xE2\xEE\xE4\xE8\xF2\xFC \xF1\xEB\xEE\xE2\xEE \xE8\xE7 "
    "\xE1\xF3\xF4\xE5\xF0\xE0 \xEE\xE1\xEC\xE5\xED\xE0 \xF1\xF0\xE0\xE7\xF3, \xE1\xE5\xE7 "
    "\xEA\xE0\xEA\xE8\xF5-\xEB\xE8\xE1\xEE \xEC\xE0\xED\xE8\xEF\xF3\xEB\xFF\xF6\xE8\xE9.",
    " \xCF\xF0\xEE\xF1\xF2\xEE \xF1\xEA\xEE\xEF\xE8\xF0\xF3\xE9\xF2\xE5 \xED\xF3\xE6\xED\xEE\xE5 "
    "\xF1\xEB\xEE\xE2\xEE \xE8 \xEF\xE5\xF0\xE5\xEA\xEB\xFE\xF7\xE8\xF2\xE5\xF1\xFC \xE2 "
    "\xF1\xEB\xEE\xE2\xE0\xF0\xFC Tolkar -",
    "\xF1\xEB\xEE\xE2\xE0\xF0\xFC \xED\xE0\xF7\xED\xE5\xF2 \xEF\xEE\xE8\xF1\xEA "
    "\xF1\xEB\xEE\xE2\xE0 \xF1\xF0\xE0\xE7\xF3! \xCE\xF7\xE5\xED\xFC \xF3\xE4\xEE\xE1\xED\xEE "
    "\xE4\xEB\xFF \xF7\xF2\xE5\xED\xE8\xFF!",
    "",
    " \xC3\xE0\xEB\xEE\xF7\xEA\xE0 <b>\"Auto search\"</b>  \xE1\xF3\xE4\xE5\xF2 "
    "\xE8\xF1\xEA\xE0\xF2\xFC \xF1\xEB\xEE\xE2\xEE \xF1\xF0\xE0\xE7\xF3 \xEF\xEE \xEC\xE5\xF0\xE5 "
    "\xE5\xE3\xEE \xE2\xE2\xEE\xE4\xE0 \xE1\xE5\xE7 \xEA\xE0\xEA\xE8\xF5- \xEB\xE8\xE1\xEE "
    "\xE4\xE5\xE9\xF1\xF2\xE2\xE8\xE9 \xF1 \xC2\xE0\xF8\xE5\xE9 \xF1\xF2\xEE\xF0\xEE\xED\xFB.",
    " \xDD\xF2\xF3 \xF4\xF3\xED\xEA\xF6\xE8\xFE \xEF\xEE\xEB\xE5\xE7\xED\xEE "
    "\xE8\xF1\xEF\xEE\xEB\xFC\xE7\xEE\xE2\xE0\xF2\xFC, \xEA\xEE\xE3\xE4\xE0 "
    "\xF2\xEE\xF7\xED\xEE\xE5 \xED\xE0\xEF\xE8\xF1\xE0\xED\xE8\xE5 \xED\xE5 "
    "\xE8\xE7\xE2\xE5\xF1\xF2\xED\xEE.",
    " \"Auto search\" \xF0\xE5\xEA\xEE\xEC\xE5\xED\xE4\xF3\xE5\xF2\xF1\xFF "
    "\xE8\xF1\xEF\xEE\xEB\xFC\xE7\xEE\xE2\xE0\xF2\xFC \xE2 \xF0\xE5\xE6\xE8\xEC\xE5 "
    "\"\xF1\xEB\xEE\xE2\xEE \xF2\xEE\xF7\xED\xEE\"",
    " (\xE2 \xE4\xF0\xF3\xE3\xE8\xF5 \xF0\xE5\xE6\xE8\xEC\xE0\xF5 \xEE\xF7\xE5\xED\xFC "
    "\xE2\xE5\xF0\xEE\xFF\xF2\xED\xFB \xE7\xE0\xE4\xE5\xF0\xE6\xEA\xE8).",
    "",
    " \xC5\xF1\xEB\xE8 \xE2 \xF0\xE5\xE6\xE8\xEC\xE5 \xEF\xEE\xE8\xF1\xEA\xE0 <b>\"\xE2 "
    "\xEF\xE5\xF0\xE5\xE2\xEE\xE4\xE5\" </b>",
    " \xED\xE0\xF8\xEB\xEE\xF1\xFC \xEE\xF7\xE5\xED\xFC \xEC\xED\xEE\xE3\xEE "
    "\xF1\xF2\xE0\xF2\xE5\xE9 (\xEA\xE0\xEA \xF1\xEE \xF1\xEB\xEE\xE2\xEE\xEC \"for\", "
    "\xED\xE0\xEF\xF0\xE8\xEC\xE5\xF0),",
    " \xE2\xFB\xE2\xEE\xE4 \xE2\xF1\xE5\xF5 \xF1\xF2\xE0\xF2\xE5\xE9 \xEC\xEE\xE6\xE5\xF2 "
    "\xE7\xE0\xED\xE8\xEC\xE0\xF2\xFC \xE1\xEE\xEB\xFC\xF8\xEE\xE5 "
    "\xEA\xEE\xEB\xE8\xF7\xE5\xF1\xF2\xE2\xEE \xE2\xF0\xE5\xEC\xE5\xED\xE8.",
    " \xC4\xEB\xFF \xEE\xF1\xF2\xE0\xED\xEE\xE2\xEA\xE8 \xEF\xF0\xEE\xF6\xE5\xF1\xF1\xE0 "
    "\xEF\xF0\xEE\xF1\xF2\xEE \xED\xE0\xE6\xEC\xE8\xF2\xE5 \xEA\xEB\xE0\xE2\xE8\xF8\xF3 Esc \xE8 "
    "\xE2\xFB\xE2\xEE\xE4 \xEF\xF0\xE5\xF0\xE2\xE5\xF2\xF1\xFF.",
    "",
    " \xC3\xE0\xEB\xEE\xF7\xEA\xE0 <b>\"\xF6\xE5\xEB\xE8\xEA\xEE\xEC\"</b> "
    "(\xEF\xEE\xFF\xE2\xEB\xFF\xE5\xF2\xF1\xFF \xF2\xEE\xEB\xFC\xEA\xEE \xEF\xF0\xE8 "
    "\xEF\xEE\xE8\xF1\xEA\xE5 \"\xE2 \xEF\xE5\xF0\xE5\xE2\xEE\xE4\xE5\") \xED\xE5 "
    "\xE4\xEE\xEF\xF3\xF1\xEA\xE0\xE5\xF2 \xE2\xFB\xE2\xEE\xE4\xE0 \xF1\xEB\xEE\xE2 "
    "\"\xEF\xF0\xE8\xF1\xEB\xEE\xED\xFF\xF2\xFC\xF1\xFF\", "
    "\"\xF1\xEB\xEE\xED\xFF\xF2\xFC\xF1\xFF\",",
    " \"\xEC\xE0\xF1\xEB\xEE\xED\xE0\xEB\xE8\xE2\xED\xEE\xE9\" \xE8 \xE4\xF0. \xE5\xF1\xEB\xE8 "
    "\xE2\xFB \xF0\xE5\xF8\xE8\xF2\xE5 \xE8\xF1\xEA\xE0\xF2\xFC \xF1\xEB\xEE\xE2\xEE "
    "\"\xF1\xEB\xEE\xED\".",
    "",
    " \xD7\xF2\xEE\xE1\xFB \xEE\xE3\xF0\xE0\xED\xE8\xF7\xE8\xF2\xFC \xEF\xEE\xE8\xF1\xEA \xEF\xEE "
    "\xE8\xEC\xE5\xED\xE0\xEC \xF1\xEE\xE1\xF1\xF2\xE2\xE5\xED\xED\xFB\xEC "
    "(\xE3\xE5\xEE\xE3\xF0\xE0\xF4\xE8\xF7\xE5\xF1\xEA\xE8\xEC "
    "\xED\xE0\xE7\xE2\xE0\xED\xE8\xFF\xEC, \xF1\xEE\xEA\xF0\xE0\xF9\xE5\xED\xE8\xFF\xEC \xE8 "
    "\xE4\xF0.) ",
    " \xED\xF3\xE6\xED\xEE \xF1\xED\xFF\xF2\xFC \xE3\xE0\xEB\xEE\xF7\xEA\xF3 <b>\"\xCD\xC5 "
    "\xF3\xF7\xE8\xF2\xFB\xE2\xE0\xF2\xFC \xF0\xE5\xE3\xE8\xF1\xF2\xF0\"</b>  ",
    " ",
    " <i>\xD1\xCE\xC2\xC5\xD2\xDB: </i>",
    " <i>\xCF\xF0\xE8 \xE2\xE2\xEE\xE4\xE5 \xF1\xEB\xEE\xE2\xE0 \xEA\xED\xEE\xEF\xEA\xE0 Enter "
    "\xE7\xE0\xEC\xE5\xED\xE8\xF2 \xC2\xE0\xEC \xED\xE0\xE6\xE0\xF2\xE8\xE5 \xED\xE0 "
    "\"\xE1\xE8\xED\xEE\xEA\xEB\xFC\" \xE8 \xE7\xE0\xEF\xF3\xF1\xF2\xE8\xF2 "
    "\xEF\xF0\xEE\xF6\xE5\xE4\xF3\xF0\xF3 \xEF\xEE\xE8\xF1\xEA\xE0.</i>",
    " <i>\xD7\xF2\xEE\xE1\xFB \xEF\xEE\xF1\xEC\xEE\xF2\xF0\xE5\xF2\xFC "
    "\xF1\xEE\xEA\xF0\xE0\xF9\xE5\xED\xE8\xFF, "
    "\xE8\xF1\xEF\xEE\xEB\xFC\xE7\xEE\xE2\xE0\xED\xED\xFB\xE5 \xE2 \xF1\xEB\xEE\xE2\xE0\xF0\xE5 "
    "\xED\xE0\xE1\xE5\xF0\xE8\xF2\xE5 \"_\" (\xE7\xED\xE0\xEA "
    "\xEF\xEE\xE4\xF7\xE5\xF0\xEA\xE8\xE2\xE0\xED\xE8\xFF), "
    "\xF3\xF1\xF2\xE0\xED\xEE\xE2\xE8\xF2\xE5 \xF0\xE5\xE6\xE8\xEC \"\xF7\xE0\xF1\xF2\xFC "
    "\xF1\xEB\xEE\xE2\xE0\" \xE8 \xED\xE0\xE6\xEC\xE8\xF2\xE5 \"\xE1\xE8\xED\xEE\xEA\xEB\xFC\" "
    "</i>",
    "",
    " \xC1\xEE\xEB\xFC\xF8\xEE\xE5 \xC2\xE0\xEC \xF1\xEF\xE0\xF1\xE8\xE1\xEE \xE7\xE0 "
    "\xE2\xFB\xE1\xEE\xF0 \xF1\xEB\xEE\xE2\xE0\xF0\xFF Tolkar. "
    "\xD3\xF1\xEF\xE5\xF8\xED\xEE\xE3\xEE \xEF\xEE\xE8\xF1\xEA\xE0!",
    " =\xD0\xE0\xE7\xF0\xE0\xE1\xEE\xF2\xF7\xE8\xEA\xE8 Tolkar=",
    " \xCF\xEE\xE8\xF1\xEA \xE8 \xF1\xEB\xEE\xE2\xE0\xF0\xED\xE0\xFF \xE1\xE0\xE7\xE0: "
    "\xEA\xEE\xEC\xE0\xED\xE4\xE0 Tolkar",
    " \xCE\xEA\xED\xEE \xE8 \xF1\xEF\xF0\xE0\xE2\xEA\xE0: \xEA\xEE\xEC\xE0\xED\xE4\xE0 Tolkar",
    " \xD1\xE1\xEE\xF0\xEA\xE0 \xE8 \xF3\xEF\xE0\xEA\xEE\xE2\xEA\xE0: \xEA\xEE\xEC\xE0\xED\xE4\xE0 "
    "Tolkar",
    " \xCF\xF0\xEE\xE2\xE5\xF0\xEA\xE0 \xE8 \xF2\xE5\xF1\xF2\xFB: \xEA\xEE\xEC\xE0\xED\xE4\xE0 "
    "Tolkar",
    " \xD5\xEE\xF0\xEE\xF8\xE5\xE3\xEE \xC2\xE0\xEC \xEF\xE5\xF0\xE5\xE2\xEE\xE4\xE0!",
};
constexpr std::string_view kHelpAdditionBytes[] = {
    "",
    " <b>\xD7\xF2\xEE \xE4\xEE\xE1\xE0\xE2\xEB\xFF\xE5\xF2 Tolkar (What Tolkar adds)</b>",
    " <i>\xD4\xEE\xF0\xEC\xFB \xF1\xEB\xEE\xE2\xE0.</i> \xC5\xF1\xEB\xE8 \xF1\xF2\xE0\xF2\xFC\xE8 "
    "\xE4\xEB\xFF \xF1\xEB\xEE\xE2\xE0 \xED\xE5\xF2, \xED\xE8\xE6\xE5 "
    "\xEF\xEE\xEA\xE0\xE7\xE0\xED\xFB \xF1\xF2\xE0\xF2\xFC\xE8 \xE5\xE3\xEE "
    "\xED\xE0\xF7\xE0\xEB\xFC\xED\xEE\xE9 \xF4\xEE\xF0\xEC\xFB",
    "  (houses -> house, went -> go, \xE4\xEE\xEC\xE0\xEC\xE8 -> \xE4\xEE\xEC); \xE7\xE0 "
    "\xF1\xF2\xE0\xF2\xFC\xE5\xE9-\xF1\xF1\xFB\xEB\xEA\xEE\xE9 (children) "
    "\xF1\xEB\xE5\xE4\xF3\xE5\xF2 \xF2\xE0, \xED\xE0 \xEA\xEE\xF2\xEE\xF0\xF3\xFE \xEE\xED\xE0 "
    "\xF1\xF1\xFB\xEB\xE0\xE5\xF2\xF1\xFF.",
    " <i>\xD2\xF0\xE0\xED\xF1\xEA\xF0\xE8\xEF\xF6\xE8\xFF</i> \xEF\xEE\xEA\xE0\xE7\xE0\xED\xE0 "
    "\xE7\xED\xE0\xEA\xE0\xEC\xE8 \xCC\xD4\xC0 (IPA): rambler ['r&mbl@].",
    " <i>\xD0\xE0\xE7\xEC\xE5\xF0 \xF8\xF0\xE8\xF4\xF2\xE0 \xF1\xF2\xE0\xF2\xE5\xE9:</i> Ctrl + "
    "\xEA\xEE\xEB\xE5\xF1\xEE \xEC\xFB\xF8\xE8, Ctrl++ \xE8 Ctrl+-; Ctrl+0 "
    "\xE2\xEE\xE7\xE2\xF0\xE0\xF9\xE0\xE5\xF2 \xEF\xF0\xE5\xE6\xED\xE8\xE9.",
    " <i>\xCC\xE5\xED\xFE \xF1\xF2\xE0\xF2\xE5\xE9</i> (\xEF\xF0\xE0\xE2\xE0\xFF "
    "\xEA\xED\xEE\xEF\xEA\xE0 \xEC\xFB\xF8\xE8): \"\xEF\xE5\xF0\xE5\xE2\xE5\xF1\xF2\xE8: ...\" "
    "\xE8\xF9\xE5\xF2 \xE2\xFB\xE4\xE5\xEB\xE5\xED\xED\xFB\xE9 \xF2\xE5\xEA\xF1\xF2.",
    " <i>Delete</i> \xE2 \xF1\xF2\xF0\xEE\xEA\xE5 \xE7\xE0\xEF\xF0\xEE\xF1\xE0 "
    "\xF3\xE1\xE8\xF0\xE0\xE5\xF2 \xEE\xEA\xEE\xED\xF7\xE0\xED\xE8\xE5, "
    "\xEA\xEE\xF2\xEE\xF0\xEE\xE5 \xEE\xED\xE0 \xE4\xEE\xEF\xE8\xF1\xE0\xEB\xE0 \xE8\xE7 "
    "\xE8\xF1\xF2\xEE\xF0\xE8\xE8.",
    " <i>\xC2\xFB\xE4\xE5\xEB\xE5\xED\xED\xEE\xE5 \xF1\xEB\xEE\xE2\xEE:</i> "
    "\xE7\xE0\xEF\xF3\xF1\xF2\xE8\xF2\xE5 \"tolkar --watch-selection\" (\xE2 \xEC\xE5\xED\xFE: "
    "\"Tolkar: \xEF\xE5\xF0\xE5\xE2\xEE\xE4 \xE2\xFB\xE4\xE5\xEB\xE5\xED\xED\xEE\xE3\xEE "
    "\xF1\xEB\xEE\xE2\xE0\"),",
    "  \xE8 \xF1\xEB\xEE\xE2\xEE, \xE2\xFB\xE4\xE5\xEB\xE5\xED\xED\xEE\xE5 \xE2 "
    "\xEB\xFE\xE1\xEE\xEC \xEE\xEA\xED\xE5, \xE1\xF3\xE4\xE5\xF2 \xED\xE0\xE9\xE4\xE5\xED\xEE "
    "\xF7\xE5\xF0\xE5\xE7 \xF1\xE5\xEA\xF3\xED\xE4\xF3.",
    " \xC5\xF1\xEB\xE8 \xF1\xF2\xE0\xF2\xE5\xE9 \xED\xE0\xE9\xE4\xE5\xED\xEE "
    "\xE1\xEE\xEB\xFC\xF8\xE5 999, \xEF\xEE\xF1\xEB\xE5 \xED\xE8\xF5 \xF1\xEA\xE0\xE7\xE0\xED\xEE, "
    "\xF1\xEA\xEE\xEB\xFC\xEA\xEE \xE8\xE7 \xED\xE8\xF5 \xEF\xEE\xEA\xE0\xE7\xE0\xED\xEE.",
};

TEST(HelpLines, AreTheirWindows1251Bytes) {
  ASSERT_EQ(std::size(kHelpBytes), kHelpLineCount);
  ASSERT_EQ(std::size(kHelpAdditionBytes), kHelpAdditionCount);
  for (size_t i = 0; i < kHelpLineCount; ++i) EXPECT_EQ(kHelpLines[i], kHelpBytes[i]) << i + 1;
  for (size_t i = 0; i < kHelpAdditionCount; ++i) {
    EXPECT_EQ(kHelpAdditionLines[i], kHelpAdditionBytes[i]) << i;
  }
}

TEST(HelpLines, KeepTheirBlanksAndLetters) {
  EXPECT_EQ(kHelpLines[0].substr(0, 18), " <b>Tolkar</b> - \xC0");
  // "Русскo" ends in the Latin o.
  EXPECT_NE(kHelpLines[0].find(W("Русск") + "o-"), std::string_view::npos);
  EXPECT_EQ(kHelpLines[5], W("Совет: "));
  EXPECT_EQ(kHelpLines[32].substr(kHelpLines[32].size() - 6), "</b>  ");
  for (size_t blank : {4, 7, 12, 33}) EXPECT_EQ(kHelpLines[blank], " ") << blank;
  for (size_t empty : {17, 22, 27, 30, 37}) EXPECT_EQ(kHelpLines[empty], "") << empty;
  for (size_t credit = 40; credit < 44; ++credit) {
    EXPECT_NE(kHelpLines[credit].find("Tolkar"), std::string_view::npos) << credit;
  }
}

std::vector<int> pictures_drawn;  // the pixel size of each picture DrawTestPicture drew

void DrawTestPicture(QPainter& painter) {
  pictures_drawn.push_back(painter.device()->width());
  painter.setPen(QPen(Qt::blue, 1.3));
  painter.drawEllipse(QRectF(1.5, 2.5, 12.0, 9.0));
}

// A picture is drawn when a request first needs it, the one a plain icon of all the pictures
// would pick; what the icon hands out is what that plain icon does.
TEST(DrawnIcon, DrawsThePictureARequestPicksWhenFirstWanted) {
  const auto make = [] { return DrawnIcon({16, 32, 48}, DrawTestPicture); };
  pictures_drawn.clear();
  EXPECT_EQ(make().availableSizes(), QList<QSize>({{16, 16}, {32, 32}, {48, 48}}));
  EXPECT_TRUE(pictures_drawn.empty());
  QIcon plain;
  for (int size : {16, 32, 48}) {
    pictures_drawn.clear();
    plain.addPixmap(make().pixmap(size, size));
    EXPECT_EQ(pictures_drawn, std::vector<int>{size});
  }
  struct Row {
    int side;
    qreal ratio;
    int drawn;
  };
  const Row rows[] = {{8, 1, 16},  {16, 1, 16}, {17, 1, 32}, {20, 1, 32}, {16, 2, 32},
                      {32, 1, 32}, {33, 1, 48}, {24, 2, 48}, {64, 1, 48}, {100, 2, 48}};
  for (const Row& row : rows) {
    for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled}) {
      SCOPED_TRACE(testing::Message() << row.side << " px at " << row.ratio << ", mode " << mode);
      const QSize size(row.side, row.side);
      pictures_drawn.clear();
      const QPixmap drawn = make().pixmap(size, row.ratio, mode);
      EXPECT_EQ(pictures_drawn, std::vector<int>{row.drawn});
      const QPixmap expected = plain.pixmap(size, row.ratio, mode);
      EXPECT_EQ(drawn.devicePixelRatio(), expected.devicePixelRatio());
      EXPECT_EQ(drawn.toImage(), expected.toImage());
      EXPECT_EQ(make().actualSize(size, mode), plain.actualSize(size, mode));
    }
  }
  // The window's pictures and their sizes.
  EXPECT_EQ(BinocularsIcon().availableSizes(), QList<QSize>({{16, 16}, {32, 32}}));
  EXPECT_EQ(QuestionMarkIcon().availableSizes(), QList<QSize>({{16, 16}, {32, 32}}));
  EXPECT_EQ(WindowIcon().availableSizes(), QList<QSize>({{16, 16}, {32, 32}, {48, 48}, {64, 64}}));
}

TEST_F(Form1Test, AutoSearchThresholds) {
  auto form = Open(/*timer_interval_ms=*/60'000);
  const Form1Controls& c = form->Controls();
  struct Row {
    const char* name;
    QRadioButton* mode;
    bool auto_search;
    const char* typed;
    const char* active_after_each;  // '1': Timer2 counting down after that character
  } rows[] = {
      {"InTranslation needs a fifth character", c.RadioButton3, true, "abcde", "00001"},
      {"blanks count, untrimmed", c.RadioButton3, true, "    a", "00001"},
      {"Exact starts at one", c.RadioButton1, true, "a", "1"},
      {"PartOfWord starts at one", c.RadioButton2, true, "a", "1"},
      {"off: never", c.RadioButton1, false, "abc", "000"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    c.Timer2->stop();
    SetQuery(*form, "");
    row.mode->click();
    c.CB_autosearch->setChecked(row.auto_search);
    std::string active;
    for (const char* p = row.typed; *p != '\0'; ++p) {
      Type(*form, QString(QLatin1Char(*p)));
      active += c.Timer2->isActive() ? '1' : '0';
    }
    EXPECT_EQ(active, row.active_after_each);
  }
  // Shrinking below the threshold does not stop a countdown; the shorter text is searched.
  c.RadioButton3->click();
  c.CB_autosearch->setChecked(true);
  SetQuery(*form, "");
  Type(*form, QStringLiteral("homel"));
  QTest::keyClick(c.ComboBox1, Qt::Key_Backspace);
  EXPECT_TRUE(c.Timer2->isActive());
  // Unchecking the box does not stop it either.
  c.CB_autosearch->setChecked(false);
  EXPECT_TRUE(c.Timer2->isActive());
  form->Timer2Timer();
  EXPECT_FALSE(c.Timer2->isActive());
  EXPECT_EQ(Caption(*form), QStringLiteral("Tolkar: home"));
}

TEST_F(Form1Test, AutoSearchRunsOnceAfterABurstOfTyping) {
  auto form = Open(/*timer_interval_ms=*/50);
  const Form1Controls& c = form->Controls();
  c.CB_autosearch->setChecked(true);
  QSignalSpy ticks(c.Timer2, &QTimer::timeout);
  c.ComboBox1->setFocus();
  QTest::keyClicks(c.ComboBox1, QStringLiteral("catalog"));
  EXPECT_EQ(Caption(*form), QStringLiteral("Tolkar"));  // nothing yet
  EXPECT_TRUE(WaitUntil([&] { return Caption(*form) == QStringLiteral("Tolkar: catalog"); }));
  QTest::qWait(300);  // six more intervals: the countdown fired once
  EXPECT_EQ(ticks.count(), 1);
  EXPECT_FALSE(c.Timer2->isActive());
}

TEST_F(Form1Test, ClipboardWatch) {
  auto form = Open();
  const Form1Controls& c = form->Controls();
  QClipboard* clipboard = QGuiApplication::clipboard();
  c.chb_ap->setChecked(true);
  EXPECT_TRUE(c.Timer4->isActive());
  c.CB_autosearch->setChecked(true);  // the watch sets the text as the program: no countdown
  struct Row {
    const char* name;
    std::function<void()> copy;
    bool searched;
    const char* query;  // the query box afterwards
    const char* edit2;  // the text the watch keeps
  } rows[] = {
      {"first tick, the field's own text", [&] { clipboard->setText("Edit2"); }, false, "",
       "Edit2"},
      {"a word", [&] { clipboard->setText("Cat"); }, true, "cat", "Cat"},
      {"the same text again", [&] { clipboard->setText("Cat"); }, false, "cat", "Cat"},
      {"other letter case", [&] { clipboard->setText("CAT"); }, true, "cat", "CAT"},
      {"padded, multi-line", [&] { clipboard->setText(Q("\t ПРИВЕТ \r\nsecond")); }, true, "привет",
       "\t ПРИВЕТ "},
      {"a picture after a word",
       [&] {
         QImage image(4, 4, QImage::Format_RGB32);
         image.fill(Qt::red);
         clipboard->setImage(image);
       },
       false, "привет", ""},  // no text gives no query: the box keeps what it held
      {"the word again after the picture", [&] { clipboard->setText("CAT"); }, true, "cat", "CAT"},
      {"the clipboard's owner is gone", [&] { clipboard->clear(); }, false, "cat", ""},
      {"a line break first", [&] { clipboard->setText("\ndog"); }, false, "cat", ""},
      {"blanks only", [&] { clipboard->setText(" \t "); }, false, "cat", " \t "},
      {"a word after blanks", [&] { clipboard->setText("Dog"); }, true, "dog", "Dog"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.copy();
    Mark(*form);
    form->Timer4Timer();
    EXPECT_EQ(Searched(*form), row.searched);
    EXPECT_EQ(c.ComboBox1->currentText(), Q(row.query));
    EXPECT_EQ(c.Edit2->text(), Q(row.edit2));
    EXPECT_FALSE(c.Timer2->isActive());
  }
  // Off and on again: the last text read is kept, so only a change searches.
  c.chb_ap->setChecked(false);
  EXPECT_FALSE(c.Timer4->isActive());
  clipboard->setText("dog");
  Mark(*form);
  form->Timer4Timer();  // a tick while unchecked does nothing
  EXPECT_FALSE(Searched(*form));
  EXPECT_EQ(c.Edit2->text(), QStringLiteral("Dog"));
  c.chb_ap->setChecked(true);
  form->Timer4Timer();
  EXPECT_TRUE(Searched(*form));
  EXPECT_EQ(Caption(*form), QStringLiteral("Tolkar: dog"));
}

// A selection is looked up once it has stayed for a tick, once; the program's own selection is
// neither looked up nor waited for; the one there when the watch starts is not looked up.
TEST(SelectionSettle, LooksUpWhatStaysForATick) {
  const std::optional<std::string> own;
  const std::string long_line(65, 'a');
  struct Tick {
    std::optional<std::string> selection;
    const char* query;
  } ticks[] = {
      {"before", ""},      {"before", ""},  {"Ca", ""},      {"Cat", ""},    {"Cat", "cat"},
      {"Cat", ""},         {own, ""},       {"Cat", ""},     {"Cat", ""},    {" Dog \nx", ""},
      {" Dog \ny", "dog"}, {long_line, ""}, {long_line, ""}, {" \t", ""},    {" \t", ""},
      {"dog", ""},         {own, ""},       {"dog", ""},     {"dog", "dog"},
  };
  SelectionSettle settle;
  int i = 0;
  for (const Tick& tick : ticks) {
    SCOPED_TRACE(i++);
    EXPECT_EQ(settle.Tick(tick.selection, 64), tick.query);
  }
}

// With the watch started, a selection is put into the query box as the clipboard watch puts its
// text there (no auto-search countdown) and searched at the second tick it is seen.
TEST_F(Form1Test, SelectionWatchSearchesASelectionThatStays) {
  auto form = Open(20);
  const Form1Controls& c = form->Controls();
  c.CB_autosearch->setChecked(true);
  std::optional<std::string> selection = "";
  int reads = 0;
  QString why;
  ASSERT_TRUE(form->WatchSelection(&why, [&] {
    ++reads;
    return selection;
  }));
  ASSERT_TRUE(WaitUntil([&] { return reads >= 2; }));
  selection = "Cat";
  ASSERT_TRUE(WaitUntil([&] { return Caption(*form) == QStringLiteral("Tolkar: cat"); }));
  EXPECT_EQ(c.ComboBox1->currentText(), QStringLiteral("cat"));
  EXPECT_EQ(ViewLines(*form), QStringList({Q("cat =  кошка, кот")}));
  EXPECT_FALSE(c.Timer2->isActive());
  // Closed, the window looks at the selection no more.
  form->close();
  const int reads_at_close = reads;
  QTest::qWait(100);
  EXPECT_EQ(reads, reads_at_close);
}

TEST_F(Form1Test, ProgressCaptionFromTimer1) {
  auto form = Open();
  form->Shared().progress = SearchProgress{7, 2, 5};
  form->Timer1Timer();
  EXPECT_EQ(Caption(*form).toStdString(), U(ProgressCaption(SearchProgress{7, 2, 5})));
}

TEST(ClipboardQuery, FirstLineTrimmedAndFolded) {
  struct Row {
    const char* name;
    std::string clipboard;
    std::string line;
    std::string query;
  } rows[] = {
      {"plain", "Cat", "Cat", "cat"},
      {"CR LF", "a\r\nb", "a", "a"},
      {"lone CR", "a\rb", "a", "a"},
      {"control characters at both ends", "\x01 \tDog\x1F ", "\x01 \tDog\x1F ", "dog"},
      {"inner blanks stay", " at  home ", " at  home ", "at  home"},
      {"Cyrillic", W("ЁЖИК"), W("ЁЖИК"), W("ежик")},
      {"empty", "", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(FirstLine(row.clipboard), row.line);
    EXPECT_EQ(ClipboardQuery(FirstLine(row.clipboard)), row.query);
  }
}

TEST(ErrorBoxText, AppendsAFullStopAfterCodesAbove46) {
  struct Row {
    const char* name;
    std::string message;
    QString text;
  } rows[] = {
      {"letter", "Error", QStringLiteral("Error.")},
      {"full stop", "Done.", QStringLiteral("Done.")},
      {"hyphen (45)", "a-", QStringLiteral("a-")},
      {"slash (47)", "a/", QStringLiteral("a/.")},
      {"empty", "", QString()},
      {"quote (34)", "file \"a\"", QStringLiteral("file \"a\"")},
      {"UTF-8 path", "Cannot open file \"/home/\xD0\xB0\". No such file",
       Q("Cannot open file \"/home/а\". No such file.")},
      {"Windows-1251", W("Ошибка"), Q("Ошибка.")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ErrorBoxText(row.message), row.text);
  }
}

// The box's lines as the hint gives them, special characters and all, never wrapped, the
// command in a fixed-pitch font; Ctrl+C copies the text as the user reads it, not its markup.
TEST_F(Form1Test, ErrorBoxKeepsLinesWholeAndCopiesPlainText) {
  const QString hint = QStringLiteral("/a <b> & c/dic.dat\nru\n(en)\nmake \"/a <b> & c\"");
  const QString html = ErrorBoxRichText("Error", hint);
  EXPECT_EQ(QTextDocumentFragment::fromHtml(html).toPlainText(), QStringLiteral("Error.\n") + hint);
  EXPECT_EQ(html.count(QStringLiteral("white-space:pre")), 5) << html.toStdString();
  EXPECT_TRUE(html.contains(QStringLiteral("<code>make &quot;/a &lt;b&gt; &amp; c&quot;</code>")))
      << html.toStdString();
  QString copied;
  QTimer::singleShot(20, [&copied] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    QApplication::clipboard()->clear();
    QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    QApplication::sendEvent(box, &copy);
    copied = QApplication::clipboard()->text();
    box->accept();
  });
  ShowErrorBox(nullptr, "Error", hint);
  EXPECT_TRUE(copied.contains(hint)) << "[" << copied.toStdString() << "]";
  EXPECT_FALSE(copied.contains(QStringLiteral("<p"))) << copied.toStdString();
}

// Every exception a handler's body throws ends in the error box, never in Qt's event loop: the
// box shows its message (a fixed text for what is no std::exception), the body's work up to
// the throw stays done, and the caller hears whether the body ended normally.
TEST(RunGuarded, ShowsWhatTheBodyThrowsAndGoesOn) {
  QWidget parent;
  struct Row {
    const char* name;
    std::function<void()> body;
    bool returned;
    QString box;  // empty: no box
  } rows[] = {
      {"returns", [] {}, true, QString()},
      {"std::exception", [] { throw std::runtime_error("disk full"); }, false,
       QStringLiteral("disk full.")},
      {"Windows-1251 message", [] { throw std::runtime_error(W("Ошибка")); }, false, Q("Ошибка.")},
      {"bad_alloc", [] { throw std::bad_alloc(); }, false, QStringLiteral("std::bad_alloc.")},
      {"not a std::exception", [] { throw 42; }, false, QStringLiteral("Unknown error.")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ErrorBoxCloser closer;
    int ran = 0;
    const bool returned = RunGuarded(&parent, [&] {
      ++ran;
      row.body();
    });
    closer.Stop();
    EXPECT_EQ(returned, row.returned);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(closer.texts(), row.box.isEmpty() ? QStringList() : QStringList({row.box}));
    for (const QString& title : closer.titles()) EXPECT_EQ(title, QStringLiteral("Tolkar"));
  }
}

TEST(PlatformForClipboardWatch, PrefersXWaylandUnlessChosen) {
  const char* plain[] = {"tolkar"};
  const char* with_platform[] = {"tolkar", "-platform", "wayland"};
  struct Row {
    const char* name;
    const char* wayland_display;
    const char* session_type;
    const char* x_display;
    const char* qt_platform;
    int argc;
    const char* const* argv;
    const char* expected;
  } rows[] = {
      {"Wayland with XWayland", "wayland-0", "wayland", ":0", nullptr, 1, plain, "xcb"},
      {"session type only", nullptr, "wayland", ":0", nullptr, 1, plain, "xcb"},
      {"X11 session", nullptr, "x11", ":0", nullptr, 1, plain, nullptr},
      {"no X display", "wayland-0", "wayland", nullptr, nullptr, 1, plain, nullptr},
      {"empty X display", "wayland-0", nullptr, "", nullptr, 1, plain, nullptr},
      {"user's QT_QPA_PLATFORM", "wayland-0", "wayland", ":0", "wayland", 1, plain, nullptr},
      {"user's -platform", "wayland-0", "wayland", ":0", nullptr, 3, with_platform, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const char* got = PlatformForClipboardWatch(row.wayland_display, row.session_type,
                                                row.x_display, row.qt_platform, row.argc, row.argv);
    EXPECT_STREQ(got, row.expected);
  }
}

}  // namespace
}  // namespace tolkar

int main(int argc, char** argv) { return tolkar::RunQtTests(argc, argv); }
