// The result view RichEdit1 as a RichTextView: a QTextEdit written through one QTextCursor of
// its own, with styles and colours as QTextCharFormat and Windows-1251 turned into Unicode here,
// the codes of the cards' transcriptions as IPA letters (text/ipa.h). The user's caret and
// selection are never moved by writing. The QTextEdit must outlive the view and keep its
// document.
#ifndef TOLKAR_UI_QT_RESULT_VIEW_H_
#define TOLKAR_UI_QT_RESULT_VIEW_H_

#include <QColor>
#include <QPalette>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "presentation/rich_text_view.h"
#include "text/ipa.h"

namespace tolkar {

// Returns the colour that text of `color` takes, read from `palette` now, or nullopt for the
// automatic text colour (no colour of its own, so it follows later palette changes).
//   0..0xFFFFFF      RGB, red in the lowest byte: 0x0000FF is red.
//   kWindowTextColor the automatic text colour.
//   other negative   the palette colour standing for the Windows system-colour index in the
//                    lowest byte: 13 (highlight) -> Highlight, 15 (button face) -> Button,
//                    8 (window text) -> Text, 17 (grey text) -> disabled Text, ...; an index
//                    without a colour (25, 31..255) gives the automatic text colour.
//   anything else    (clDefault 0x20000000, clNone 0x1FFFFFFF, other values above 0xFFFFFF)
//                    the automatic text colour.
std::optional<QColor> QtColorOf(ColorValue color, const QPalette& palette);

class QtResultView : public RichTextView {
 public:
  // Gives `edit` the look of the result view: "Times New Roman" 16 px, regular, the automatic
  // text colour, lines wrapped at its width, scroll bars when needed, editable. Its document
  // keeps no undo history: it is rewritten by every search. REQUIRES: edit != nullptr.
  explicit QtResultView(QTextEdit* edit);

  QtResultView(const QtResultView&) = delete;
  QtResultView& operator=(const QtResultView&) = delete;

  StyleSet FontStyle() const override;
  ColorValue FontColor() const override;
  void MoveToEnd() override;
  void SetInsertColor(ColorValue color) override;
  void SetInsertStyle(StyleSet styles) override;
  // CR LF, CR and LF in `text` end lines. A transcription is shown in IPA once its "]" is
  // written, also when it came in several pieces (a highlight inside it): the pieces already
  // in the view are then rewritten in place, each keeping its format.
  void Insert(std::string_view text) override;
  // Starts a new paragraph.
  void LineBreak() override;
  // Removes all text, also inside an open batch (which then stays open), and returns the insert
  // colour and styles to the view font's.
  void Clear() override;
  // Ends an unfinished last line, then writes `text` in the view font's style and colour as a
  // line of its own. The insert colour and styles stay as they were.
  void AppendLine(std::string_view text) override;
  void AppendEmptyLine() override;
  // Writes `text` as plain lines of their own, as AppendLine does, each LF ending one. It is
  // Unicode: what the window says of a file names its path, which may hold letters Windows-1251
  // lacks.
  void AppendUnicodeLines(const QString& text);
  // The outermost batch disables the edit's updates and opens one edit block on the cursor, so
  // the document is laid out once, when it ends. An EndBatch without a batch does nothing.
  void BeginBatch() override;
  void EndBatch() override;
  // The selection as the cards hold it: the IPA letters of a transcription give their codes
  // back, so that a selected transcription is searched as it stands in the cards.
  std::string SelectedText() const override;

 private:
  // Inserts a piece of one line (no line end in it), with the transcriptions it closes in IPA.
  void InsertLinePiece(std::string_view piece);

  QTextEdit* edit_;
  QTextCursor cursor_;
  QTextCharFormat format_;  // of the next Insert
  int batch_depth_ = 0;
  // The transcriptions of the line being written; the line's bytes stand in the document from
  // line_start_ on, one character each.
  TranscriptionFinder transcriptions_;
  int line_start_ = 0;
  std::vector<TextRange> closed_;  // scratch, kept for its capacity
};

}  // namespace tolkar

#endif  // TOLKAR_UI_QT_RESULT_VIEW_H_
