// Tests of QtResultView on the offscreen platform: what the QTextDocument holds after the same
// calls that RecordingView records, colours, batches and a Clear inside an open batch.
#include "ui/qt_result_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "presentation/card_formatter.h"
#include "presentation/colors.h"
#include "presentation/markup_renderer.h"
#include "support/qt_fixture.h"
#include "support/recording_view.h"
#include "support/w.h"
#include "text/ipa.h"
#include "ui/qt_cp1251.h"

namespace tolkar {
namespace {

// The document's paragraphs in the form of RecordingView::Lines(): runs "{STYLES COLOUR}text",
// the colour left out for the automatic text colour (a format without a foreground).
std::vector<std::string> DocumentLines(const QTextDocument& document) {
  std::vector<std::string> lines;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    std::string line;
    std::string last_format;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      const QTextCharFormat f = fragment.charFormat();
      std::string format;
      if (f.fontWeight() >= QFont::Bold) format += 'b';
      if (f.fontItalic()) format += 'i';
      if (f.fontUnderline()) format += 'u';
      if (f.fontStrikeOut()) format += 's';
      if (format.empty()) format = "-";
      if (f.hasProperty(QTextFormat::ForegroundBrush)) {
        const QColor c = f.foreground().color();
        char buf[16];
        std::snprintf(buf, sizeof buf, " #%02x%02x%02x", c.red(), c.green(), c.blue());
        format += buf;
      }
      if (format != last_format) line += "{" + format + "}";
      last_format = format;
      line += U(FromQString(fragment.text()));
    }
    lines.push_back(line);
  }
  // Every line ends with a paragraph break, so the last paragraph is the empty one after it.
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// Runs the same calls on a QtResultView and on a RecordingView and returns both results.
struct BothViews {
  std::vector<std::string> qt;
  std::vector<std::string> recorded;
};
BothViews RunOnBoth(const std::function<void(RichTextView&)>& calls) {
  QTextEdit edit;
  QtResultView qt_view(&edit);
  RecordingView recording;
  calls(qt_view);
  calls(recording);
  return {DocumentLines(*edit.document()), recording.Lines()};
}

TEST(QtResultView, RendersCardsLikeTheRecordingView) {
  const std::vector<std::string> markups = {
      FormatCard(W("rambler  _n. 1> бродяга 2> скиталец а> ещё"), W("БРО")),
      FormatCard(W("cab  1. такси 10. b> кэб"), "b"),
      FormatCard(W("ёж  _n. ёжик"), W("еж")),
      FormatCard("x  1. y", "1"),
      "",
      "<color=clRed>red stays<b>",
      "into the next line</color>",
      "<color=255>a<color=$FF0000>b<color= clRed>c<color=nosuch>d<color=>e",
      "<i><b>x</i>y</B>z<u>u</U>",
      "a<x>b < <<b>c <color=clRed>d<color=e",
      W("<В>кот\r\nпёс"),
  };
  const BothViews both = RunOnBoth([&](RichTextView& view) {
    for (const std::string& m : markups) RenderMarkup(view, m);
  });
  EXPECT_EQ(both.qt, both.recorded);
  EXPECT_EQ(both.qt.size(), markups.size() + 1);  // one CR LF inside a markup
}

TEST(QtResultView, PlainLinesAndInsertColour) {
  const auto write = [](RichTextView& view) {
    view.SetInsertColor(0x0000FF);
    view.SetInsertStyle(StyleSet(StyleSet::kBold));
    view.Insert("unfinished");
    view.AppendLine(W("обычная строка"));
    view.AppendEmptyLine();
    view.Insert("still red\nand bold\r\n");
    view.AppendLine("plain");
  };
  const BothViews both = RunOnBoth([&](RichTextView& view) {
    write(view);
    view.Clear();
    view.Insert("after clear");
    view.LineBreak();
  });
  EXPECT_EQ(both.qt, both.recorded);
  EXPECT_EQ(both.qt, (std::vector<std::string>{"{-}after clear"}));

  const BothViews before_clear = RunOnBoth(write);
  EXPECT_EQ(before_clear.qt, before_clear.recorded);
  EXPECT_EQ(before_clear.qt,
            (std::vector<std::string>{"{b #ff0000}unfinished", "{-}обычная строка", "",
                                      "{b #ff0000}still red", "{b #ff0000}and bold", "{-}plain"}));
}

TEST(QtResultView, LooksLikeTheResultView) {
  QTextEdit edit;
  QtResultView view(&edit);
  // "Times New Roman", or the installed font that stands for it by that name.
  EXPECT_EQ(QFontInfo(edit.font()).family(),
            QFontInfo(QFont(QStringLiteral("Times New Roman"))).family());
  EXPECT_EQ(edit.font().pixelSize(), 16);
  EXPECT_EQ(edit.lineWrapMode(), QTextEdit::WidgetWidth);
  EXPECT_EQ(edit.verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
  EXPECT_EQ(edit.horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
  EXPECT_FALSE(edit.isReadOnly());
  EXPECT_EQ(view.FontStyle(), StyleSet());
  EXPECT_EQ(view.FontColor(), kWindowTextColor);
}

TEST(QtResultView, ColoursOfSystemAndSpecialValues) {
  QPalette palette;
  palette.setColor(QPalette::Active, QPalette::Highlight, QColor(1, 2, 3));
  palette.setColor(QPalette::Active, QPalette::Button, QColor(4, 5, 6));
  palette.setColor(QPalette::Active, QPalette::Text, QColor(7, 8, 9));
  palette.setColor(QPalette::Active, QPalette::Base, QColor(10, 11, 12));
  palette.setColor(QPalette::Disabled, QPalette::Text, QColor(13, 14, 15));
  palette.setColor(QPalette::Active, QPalette::ToolTipBase, QColor(16, 17, 18));
  struct Row {
    const char* name;
    std::string colour_name;
    std::optional<QColor> expected;
  };
  const Row rows[] = {
      {"RGB, red lowest", "$563412", QColor(0x12, 0x34, 0x56)},
      {"highlight", "clHighlight", QColor(1, 2, 3)},
      {"button face", "clBtnFace", QColor(4, 5, 6)},
      {"window", "clWindow", QColor(10, 11, 12)},
      {"grey text", "clGrayText", QColor(13, 14, 15)},
      {"info background", "clInfoBk", QColor(16, 17, 18)},
      {"window text is automatic", "clWindowText", std::nullopt},
      {"index 8 with other high bits is the text colour", "$80000008", QColor(7, 8, 9)},
      {"index without colour", "$FF000019", std::nullopt},
      {"index past the table", "$FF0000FF", std::nullopt},
      {"clDefault", "clDefault", std::nullopt},
      {"clNone", "clNone", std::nullopt},
      {"large positive", "$7FFFFFFF", std::nullopt},
      {"just past RGB", "$1000000", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::optional<ColorValue> value = ColorFromName(row.colour_name);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(QtColorOf(*value, palette), row.expected);
  }
}

TEST(QtResultView, SystemColourIsReadWhenSetAndAutomaticFollowsThePalette) {
  QTextEdit edit;
  QtResultView view(&edit);
  QPalette palette = edit.palette();
  palette.setColor(QPalette::Active, QPalette::Highlight, QColor(0x12, 0x34, 0x56));
  edit.setPalette(palette);
  RenderMarkup(view, "<color=clHighlight>a</color>b");
  palette.setColor(QPalette::Active, QPalette::Highlight, QColor(0x65, 0x43, 0x21));
  edit.setPalette(palette);
  RenderMarkup(view, "<color=clHighlight>c");
  EXPECT_EQ(DocumentLines(*edit.document()),
            (std::vector<std::string>{"{- #123456}a{-}b", "{- #654321}c"}));
}

TEST(QtResultView, BatchesNestAndHoldTheLayoutBack) {
  QTextEdit edit;
  QtResultView view(&edit);
  edit.show();
  QSignalSpy changes(edit.document(), &QTextDocument::contentsChange);
  view.BeginBatch();
  view.BeginBatch();
  EXPECT_FALSE(edit.updatesEnabled());
  EXPECT_FALSE(edit.viewport()->updatesEnabled());
  RenderMarkup(view, "<b>one");
  view.EndBatch();
  EXPECT_FALSE(edit.updatesEnabled());
  RenderMarkup(view, "two");
  QApplication::processEvents();
  EXPECT_EQ(changes.count(), 0);  // one edit block: nothing is laid out yet
  view.EndBatch();
  EXPECT_TRUE(edit.updatesEnabled());
  EXPECT_GE(changes.count(), 1);
  EXPECT_EQ(DocumentLines(*edit.document()), (std::vector<std::string>{"{b}one", "{-}two"}));

  view.EndBatch();  // unmatched: no effect
  EXPECT_TRUE(edit.updatesEnabled());
  view.BeginBatch();
  EXPECT_FALSE(edit.updatesEnabled());
  view.EndBatch();
  EXPECT_TRUE(edit.updatesEnabled());
}

// A search started from the event pump clears the view while the interrupted search's batch is
// open, writes its own results, and the first search then goes on appending.
TEST(QtResultView, ClearInsideAnOpenBatch) {
  QTextEdit edit;
  edit.resize(300, 200);
  edit.show();
  QtResultView view(&edit);
  std::vector<std::string> old_cards;
  for (int i = 0; i < 50; ++i)
    old_cards.push_back(FormatCard("old" + std::to_string(i) + "  1. x", "x"));

  view.BeginBatch();
  for (int i = 0; i < 30; ++i) {
    RenderMarkup(view, old_cards[i]);
    QApplication::processEvents();
  }
  RenderMarkup(view, "<color=clRed>left red");
  {  // the inner search
    view.Clear();
    view.BeginBatch();
    RenderMarkup(view, "<b>inner</b> result");
    QApplication::processEvents();
    view.EndBatch();
  }
  EXPECT_FALSE(edit.updatesEnabled());
  RenderMarkup(view, "outer goes on");
  view.EndBatch();
  QApplication::processEvents();

  EXPECT_TRUE(edit.updatesEnabled());
  EXPECT_EQ(DocumentLines(*edit.document()),
            (std::vector<std::string>{"{b}inner{-} result", "{-}outer goes on"}));
  EXPECT_EQ(edit.toPlainText(), QStringLiteral("inner result\nouter goes on\n"));
  EXPECT_EQ(edit.document()->blockCount(), 3);
  // The layout agrees with the text: every block is laid out and the document has a height.
  for (QTextBlock b = edit.document()->begin(); b.isValid(); b = b.next()) {
    EXPECT_TRUE(b.layout() != nullptr && b.layout()->lineCount() >= 1);
  }
  EXPECT_GT(edit.document()->size().height(), 0);

  // An empty view after a Clear in a batch, and writing goes on normally afterwards.
  view.BeginBatch();
  view.Clear();
  view.EndBatch();
  EXPECT_TRUE(edit.toPlainText().isEmpty());
  EXPECT_EQ(edit.document()->blockCount(), 1);
  RenderMarkup(view, "again");
  EXPECT_EQ(DocumentLines(*edit.document()), (std::vector<std::string>{"{-}again"}));
}

TEST(QtResultView, WritingLeavesTheUsersSelection) {
  QTextEdit edit;
  QtResultView view(&edit);
  RenderMarkup(view, W("<b>кот</b> и пёс"));
  RenderMarkup(view, "second");
  QTextCursor selection(edit.document());
  selection.setPosition(0);
  selection.setPosition(3, QTextCursor::KeepAnchor);
  edit.setTextCursor(selection);
  EXPECT_EQ(view.SelectedText(), W("кот"));
  RenderMarkup(view, "more");
  EXPECT_EQ(view.SelectedText(), W("кот"));

  selection.setPosition(4);
  selection.setPosition(16, QTextCursor::KeepAnchor);
  edit.setTextCursor(selection);
  EXPECT_EQ(view.SelectedText(), W("и пёс\nsecond"));
  edit.setTextCursor(QTextCursor(edit.document()));
  EXPECT_EQ(view.SelectedText(), "");
}

// Lines that wrap at blanks never bring the horizontal scroll bar, at any width, although Qt
// lets a wrapped line end up to a fraction of a pixel past the edge; a word longer than the line
// still does, since it runs past the edge and cannot wrap.
TEST(QtResultView, HorizontalBarOnlyForALineThatCannotWrap) {
  QTextEdit edit;
  edit.setWordWrapMode(QTextOption::WordWrap);  // as the window has it: at blanks only
  QtResultView view(&edit);
  const std::string article = W(
      " to fall over each other драться, бороться, ожесточённо соперничать друг с другом; over one "
      "another, to fall over each other драться, бороться; ");
  for (int i = 0; i < 120; ++i) {
    view.AppendLine(std::string(static_cast<size_t>(i % 17), 'w') + " " + std::to_string(i) +
                    article.substr(0, article.size() - static_cast<size_t>(i % 29)));
  }
  edit.resize(400, 300);
  edit.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&edit));
  // Qt lays a long document out in steps; the ideal width is known once all of it is.
  const auto laid_out = [&] {
    QApplication::processEvents();
    edit.document()->idealWidth();
    QApplication::processEvents();
  };
  int widths = 0;
  for (int width = 400; width <= 700; width += 3) {
    edit.resize(width, 300);
    laid_out();
    EXPECT_FALSE(edit.horizontalScrollBar()->isVisible()) << "at width " << width;
    ++widths;
  }
  EXPECT_EQ(widths, 101);
  view.AppendLine(std::string(200, 'x'));
  laid_out();

  EXPECT_TRUE(edit.horizontalScrollBar()->isVisible());
  EXPECT_GT(edit.horizontalScrollBar()->maximum(), 500);
  view.Clear();
  laid_out();
  EXPECT_FALSE(edit.horizontalScrollBar()->isVisible());
}

// The view shows the cards' transcriptions in IPA, whole, also where the query's red highlight
// cuts one into pieces: the red characters are the ones of the query, shown as IPA.
TEST(QtResultView, TranscriptionsInIpaAlsoWhenTheHighlightCutsThem) {
  const std::string card = W("rambler  ['r&mbl@] _n. бродяга [k&t");
  const QString shown = Q("rambler =  [ˈræmblə] _n. бродяга [k&t");
  struct Row {
    const char* query;
    const char* red;  // the red characters, in order
  } rows[] = {
      {"r&m", "ræm"},            // the first pieces of the transcription are rewritten
      {"@]", "ə]"},              // the "]" comes in the red piece
      {"['", "[ˈ"},              // the "[" and the first code in one red piece
      {"mbl@] _n", "mblə] _n"},  // a red piece runs past the "]"
      {"&t", "&t"},              // no "]": no transcription
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.query);
    QTextEdit edit;
    QtResultView view(&edit);
    const std::string markup = FormatCard(card, row.query);
    RenderMarkup(view, markup);
    EXPECT_EQ(edit.toPlainText(), shown + QLatin1Char('\n'));
    EXPECT_EQ(edit.toPlainText().toStdU32String(), ShownText(MarkupText(markup)) + U"\n");
    QString red;
    for (QTextBlock block = edit.document()->begin(); block.isValid(); block = block.next()) {
      for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextCharFormat f = it.fragment().charFormat();
        if (f.hasProperty(QTextFormat::ForegroundBrush) &&
            f.foreground().color() == QColor(255, 0, 0)) {
          red += it.fragment().text();
        }
      }
    }
    EXPECT_EQ(red, Q(row.red));
    // A selection gives the codes back, as the card holds them.
    QTextCursor select(edit.document());
    select.setPosition(11);
    select.setPosition(20, QTextCursor::KeepAnchor);
    edit.setTextCursor(select);
    EXPECT_EQ(view.SelectedText(), "['r&mbl@]");
  }
}

// Pieces of a transcription that someone else changed before its "]" came (the user types in
// the view) are not rewritten from what now stands there.
TEST(QtResultView, ATranscriptionChangedMeanwhileIsLeftAsItStands) {
  QTextEdit edit;
  QtResultView view(&edit);
  view.Insert("x ['r");
  QTextCursor user(edit.document());
  user.setPosition(4);
  user.setPosition(5, QTextCursor::KeepAnchor);
  user.insertText(Q("ж"));
  view.Insert("&m] [S]");
  view.LineBreak();
  EXPECT_EQ(edit.toPlainText(), Q("x ['ж&m] [ʃ]\n"));
}

}  // namespace
}  // namespace tolkar

int main(int argc, char** argv) { return tolkar::RunQtTests(argc, argv); }
