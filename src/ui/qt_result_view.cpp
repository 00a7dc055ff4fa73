#include "ui/qt_result_view.h"

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextDocument>
#include <algorithm>
#include <array>
#include <cstdint>

#include "presentation/colors.h"
#include "ui/designed_fonts.h"
#include "ui/qt_cp1251.h"

namespace tolkar {
namespace {

struct SystemRole {
  QPalette::ColorGroup group;
  QPalette::ColorRole role;
  bool has_colour;
};

constexpr SystemRole kNoRole = {QPalette::Active, QPalette::NoRole, false};
constexpr SystemRole Active(QPalette::ColorRole role) { return {QPalette::Active, role, true}; }
constexpr SystemRole Inactive(QPalette::ColorRole role) { return {QPalette::Inactive, role, true}; }

// Windows system-colour index -> the palette colour that plays the same part.
constexpr std::array<SystemRole, 31> kSystemRoles = {
    Active(QPalette::Button),                    // 0 scroll bar
    Active(QPalette::Window),                    // 1 desktop background
    Active(QPalette::Highlight),                 // 2 active caption
    Inactive(QPalette::Highlight),               // 3 inactive caption
    Active(QPalette::Window),                    // 4 menu
    Active(QPalette::Base),                      // 5 window (the edit's background)
    Active(QPalette::Shadow),                    // 6 window frame
    Active(QPalette::WindowText),                // 7 menu text
    Active(QPalette::Text),                      // 8 window text (the edit's text)
    Active(QPalette::HighlightedText),           // 9 caption text
    Active(QPalette::Window),                    // 10 active border
    Inactive(QPalette::Window),                  // 11 inactive border
    Active(QPalette::Dark),                      // 12 application work space
    Active(QPalette::Highlight),                 // 13 highlight
    Active(QPalette::HighlightedText),           // 14 highlighted text
    Active(QPalette::Button),                    // 15 button face
    Active(QPalette::Dark),                      // 16 button shadow
    {QPalette::Disabled, QPalette::Text, true},  // 17 grey text
    Active(QPalette::ButtonText),                // 18 button text
    Inactive(QPalette::HighlightedText),         // 19 inactive caption text
    Active(QPalette::Light),                     // 20 button highlight
    Active(QPalette::Shadow),                    // 21 3D dark shadow
    Active(QPalette::Midlight),                  // 22 3D light
    Active(QPalette::ToolTipText),               // 23 info text
    Active(QPalette::ToolTipBase),               // 24 info background
    kNoRole,                                     // 25 has no colour
    Active(QPalette::Link),                      // 26 hot light
    Active(QPalette::Highlight),                 // 27 gradient of the active caption
    Inactive(QPalette::Highlight),               // 28 gradient of the inactive caption
    Active(QPalette::Highlight),                 // 29 menu highlight
    Active(QPalette::Window),                    // 30 menu bar
};

QTextCharFormat StyledFormat(QTextCharFormat format, StyleSet styles) {
  format.setFontWeight(styles.Has(StyleSet::kBold) ? QFont::Bold : QFont::Normal);
  format.setFontItalic(styles.Has(StyleSet::kItalic));
  format.setFontUnderline(styles.Has(StyleSet::kUnderline));
  format.setFontStrikeOut(styles.Has(StyleSet::kStrikeOut));
  return format;
}

}  // namespace

std::optional<QColor> QtColorOf(ColorValue color, const QPalette& palette) {
  if (color == kWindowTextColor) return std::nullopt;
  const auto bits = static_cast<uint32_t>(color);
  if (color < 0) {
    const uint32_t index = bits & 0xFF;
    if (index >= kSystemRoles.size() || !kSystemRoles[index].has_colour) return std::nullopt;
    return palette.color(kSystemRoles[index].group, kSystemRoles[index].role);
  }
  // clDefault, clNone and the like name no colour a view could show.
  if (bits > 0xFFFFFF) return std::nullopt;
  return QColor(static_cast<int>(bits & 0xFF), static_cast<int>((bits >> 8) & 0xFF),
                static_cast<int>((bits >> 16) & 0xFF));
}

QtResultView::QtResultView(QTextEdit* edit) : edit_(edit), cursor_(edit->document()) {
  QFont font(FamilyOf(DesignedFamily::kTimesNewRoman));
  font.setPixelSize(16);
  font.setWeight(QFont::Normal);
  font.setItalic(false);
  edit_->setFont(font);
  edit_->document()->setDefaultFont(font);
  edit_->setLineWrapMode(QTextEdit::WidgetWidth);
  edit_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  edit_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Qt's word wrap lets a wrapped line end up to a fraction of a pixel past the wrap width (its
  // glyph advances are rounded to 1/64 px), and the scroll area shows a bar for any part of a
  // pixel: one line in a few hundred brought a horizontal bar that shifted the text by a
  // pixel. The bar shows only when a line runs a whole pixel or more past the edge, which only
  // a word longer than the line does.
  QTextEdit* edit_widget = edit_;
  QObject::connect(
      edit_->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, edit_,
      [edit_widget](const QSizeF& size) {
        const Qt::ScrollBarPolicy policy = size.width() - edit_widget->viewport()->width() < 1.0
                                               ? Qt::ScrollBarAlwaysOff
                                               : Qt::ScrollBarAsNeeded;
        if (edit_widget->horizontalScrollBarPolicy() != policy) {
          edit_widget->setHorizontalScrollBarPolicy(policy);
        }
      });
  edit_->setReadOnly(false);
  edit_->setUndoRedoEnabled(false);
  format_ = StyledFormat(QTextCharFormat(), FontStyle());
}

StyleSet QtResultView::FontStyle() const {
  const QFont font = edit_->font();
  StyleSet styles;
  if (font.bold()) styles.Add(StyleSet::kBold);
  if (font.italic()) styles.Add(StyleSet::kItalic);
  if (font.underline()) styles.Add(StyleSet::kUnderline);
  if (font.strikeOut()) styles.Add(StyleSet::kStrikeOut);
  return styles;
}

ColorValue QtResultView::FontColor() const { return kWindowTextColor; }

void QtResultView::MoveToEnd() {
  // Our cursor is nearly always at the end already; a move would lay its paragraph out again
  // (QTextCursor does so to keep its x position), once per step of the renderer.
  if (cursor_.atEnd() && !cursor_.hasSelection()) return;
  cursor_.movePosition(QTextCursor::End);
  transcriptions_.NewLine();  // text not of ours stands between: a new line for the finder
}

void QtResultView::SetInsertColor(ColorValue color) {
  const std::optional<QColor> qt_color = QtColorOf(color, edit_->palette());
  if (qt_color) {
    format_.setForeground(*qt_color);
  } else {
    format_.clearForeground();
  }
}

void QtResultView::SetInsertStyle(StyleSet styles) { format_ = StyledFormat(format_, styles); }

void QtResultView::Insert(std::string_view text) {
  while (!text.empty()) {
    const size_t end = text.find_first_of("\r\n");
    InsertLinePiece(text.substr(0, end));
    if (end == std::string_view::npos) break;
    const size_t after = text.substr(end, 2) == "\r\n" ? end + 2 : end + 1;
    cursor_.insertText(ToQString(text.substr(end, after - end)), format_);
    transcriptions_.NewLine();
    text.remove_prefix(after);
  }
}

void QtResultView::InsertLinePiece(std::string_view piece) {
  if (piece.empty()) return;
  if (transcriptions_.fed() == 0) line_start_ = cursor_.position();
  const size_t start = transcriptions_.fed();  // the piece's first byte, counted in the line
  closed_.clear();
  transcriptions_.Feed(piece, closed_);
  QString shown = ToQString(piece);
  QTextDocument* document = edit_->document();
  for (const TextRange& r : closed_) {
    // The codes of the transcription: in this piece, or already in the view as the ASCII
    // characters they were written as (a transcription holds nothing else).
    std::string codes;
    codes.reserve(r.end - r.begin);
    for (size_t i = r.begin; i < r.end; ++i) {
      if (i >= start) {
        codes += piece[i - start];
        continue;
      }
      const QChar shown_before = document->characterAt(line_start_ + static_cast<int>(i));
      codes += shown_before.unicode() < 0x80 ? static_cast<char>(shown_before.unicode()) : '\0';
    }
    // Text written in between by someone else (the user edits the view): left as it stands.
    if (!std::all_of(codes.begin(), codes.end(), IsTranscriptionChar)) continue;
    for (size_t i = r.begin; i < r.end; ++i) {
      const char code = codes[i - r.begin];
      const char32_t letter = IpaOf(code, i + 1 < r.end ? codes[i + 1 - r.begin] : '\0');
      if (letter == static_cast<unsigned char>(code)) continue;
      const QChar ipa(static_cast<char16_t>(letter));
      if (i >= start) {
        shown[static_cast<qsizetype>(i - start)] = ipa;
        continue;
      }
      // Written before the "]" came: rewritten in place, in the format it was written in.
      QTextCursor patch(document);
      patch.setPosition(line_start_ + static_cast<int>(i));
      patch.setPosition(line_start_ + static_cast<int>(i) + 1, QTextCursor::KeepAnchor);
      const QTextCharFormat format = patch.charFormat();
      patch.insertText(QString(ipa), format);
    }
  }
  cursor_.insertText(shown, format_);
}

void QtResultView::LineBreak() {
  cursor_.insertBlock(QTextBlockFormat(), format_);
  transcriptions_.NewLine();
}

void QtResultView::Clear() {
  // Removing the text through the cursor, rather than resetting the document, keeps an open
  // edit block consistent: a search started from the event pump clears the view while the
  // batch of the search it interrupted is still open.
  cursor_.select(QTextCursor::Document);
  cursor_.removeSelectedText();
  cursor_.setBlockFormat(QTextBlockFormat());
  cursor_.setBlockCharFormat(QTextCharFormat());
  format_ = StyledFormat(QTextCharFormat(), FontStyle());
  transcriptions_.NewLine();
}

void QtResultView::AppendLine(std::string_view text) {
  cursor_.movePosition(QTextCursor::End);
  const QTextCharFormat plain;
  if (!cursor_.block().text().isEmpty()) cursor_.insertBlock(QTextBlockFormat(), plain);
  if (!text.empty()) cursor_.insertText(ToQString(text), plain);
  cursor_.insertBlock(QTextBlockFormat(), plain);
  transcriptions_.NewLine();
}

void QtResultView::AppendEmptyLine() { AppendLine(""); }

void QtResultView::AppendUnicodeLines(const QString& text) {
  cursor_.movePosition(QTextCursor::End);
  const QTextCharFormat plain;
  if (!cursor_.block().text().isEmpty()) cursor_.insertBlock(QTextBlockFormat(), plain);
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    if (!line.isEmpty()) cursor_.insertText(line, plain);
    cursor_.insertBlock(QTextBlockFormat(), plain);
  }
  transcriptions_.NewLine();
}

void QtResultView::BeginBatch() {
  if (batch_depth_++ > 0) return;
  edit_->setUpdatesEnabled(false);
  cursor_.beginEditBlock();
}

void QtResultView::EndBatch() {
  if (batch_depth_ == 0) return;
  if (--batch_depth_ > 0) return;
  cursor_.endEditBlock();
  edit_->setUpdatesEnabled(true);
}

std::string QtResultView::SelectedText() const {
  QString selected = edit_->textCursor().selectedText();
  for (QChar& c : selected) {
    if (const char code = CodeOfIpa(c.unicode())) c = QLatin1Char(code);
  }
  return FromQString(selected);
}

}  // namespace tolkar
