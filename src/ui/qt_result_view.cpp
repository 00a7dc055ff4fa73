#include "ui/qt_result_view.h"

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextDocument>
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
  if (text.empty()) return;
  cursor_.insertText(ToQString(text), format_);
}

void QtResultView::LineBreak() { cursor_.insertBlock(QTextBlockFormat(), format_); }

void QtResultView::Clear() {
  // Removing the text through the cursor, rather than resetting the document, keeps an open
  // edit block consistent: a search started from the event pump clears the view while the
  // batch of the search it interrupted is still open.
  cursor_.select(QTextCursor::Document);
  cursor_.removeSelectedText();
  cursor_.setBlockFormat(QTextBlockFormat());
  cursor_.setBlockCharFormat(QTextCharFormat());
  format_ = StyledFormat(QTextCharFormat(), FontStyle());
}

void QtResultView::AppendLine(std::string_view text) {
  cursor_.movePosition(QTextCursor::End);
  const QTextCharFormat plain;
  if (!cursor_.block().text().isEmpty()) cursor_.insertBlock(QTextBlockFormat(), plain);
  if (!text.empty()) cursor_.insertText(ToQString(text), plain);
  cursor_.insertBlock(QTextBlockFormat(), plain);
}

void QtResultView::AppendEmptyLine() { AppendLine(""); }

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
  return FromQString(edit_->textCursor().selectedText());
}

}  // namespace tolkar
