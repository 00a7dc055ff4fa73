// The result view of the console front end: writes each finished line to a stream as UTF-8,
// the codes of the cards' transcriptions as IPA letters (text/ipa.h), styled with ANSI SGR
// sequences (bold, italic, underline, strike-out, 24-bit colour) or as plain text. A terminal
// cannot take back what it printed, so Clear only drops the open line.
#ifndef TOLKAR_LOOKUP_TERMINAL_VIEW_H_
#define TOLKAR_LOOKUP_TERMINAL_VIEW_H_

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "presentation/colors.h"
#include "presentation/rich_text_view.h"

namespace tolkar {

struct TerminalViewOptions {
  // Styles and colours as SGR sequences; otherwise the bare text.
  bool color = false;
  // Control characters of the text (below 32 except tab, and 127) are written in caret form,
  // "^[" for ESC, so bytes of a card can never drive the terminal.
  bool escape_controls = false;
  // For a terminal: each line is wrapped at blanks to this many characters (WrapToWidth); 0
  // writes it whole.
  int width = 0;
  // For a terminal: the empty lines before the first line with text are left out, so the output
  // starts with text.
  bool skip_leading_empty_lines = false;
};

class TerminalView : public RichTextView {
 public:
  // REQUIRES: `out` outlives the view.
  TerminalView(std::ostream& out, TerminalViewOptions options);

  void SetInsertColor(ColorValue color) override { color_ = color; }
  void SetInsertStyle(StyleSet styles) override { styles_ = styles; }
  // A CR LF, CR or LF inside the text ends a line, as in a rich text control.
  void Insert(std::string_view text) override;
  void LineBreak() override;
  // Drops the open line and puts the insertion point back to the font's style and colour.
  void Clear() override;
  // Ends an open line first; the line is written in the font's style and colour.
  void AppendLine(std::string_view text) override;
  // Nothing is redrawn in a terminal; the end of the outermost batch flushes the stream.
  void BeginBatch() override { ++batch_depth_; }
  void EndBatch() override;
  // A terminal has no selection.

  // Ends an open line (so the output ends with a line end) and flushes the stream.
  void Finish();
  void Flush() { out_.flush(); }

  // Lines ended by LineBreak, that is, the lines RenderMarkup writes, are counted as cards
  // unless their plain Windows-1251 text (line ends inside included) is one of `lines`.
  void set_message_lines(std::vector<std::string> lines);
  int32_t card_lines() const { return card_lines_; }

 private:
  struct Format {
    StyleSet styles;
    ColorValue color = kWindowTextColor;
    friend bool operator==(const Format&, const Format&) = default;
  };

  // A piece of the open line's text in one format.
  struct Run {
    size_t length;
    Format format;
  };

  void AppendText(std::string_view text, Format format);
  // Turns the open line's runs into line_, as UTF-8 with its SGR sequences.
  void WriteLine();
  // Appends Windows-1251 text to line_ as UTF-8, control characters as options_ says.
  void AppendBytes(std::string_view text);
  void EndLine();
  void EndMarkupLine();

  std::ostream& out_;
  TerminalViewOptions options_;
  StyleSet styles_;
  ColorValue color_ = kWindowTextColor;
  int batch_depth_ = 0;

  std::vector<Run> runs_;             // the open line, as it was inserted
  std::string line_text_;             // its Windows-1251 text
  std::string line_;                  // the line being written, UTF-8 with its SGR sequences
  Format line_format_{};              // the format in force at the end of line_
  std::string line_sgr_ = "\x1b[0m";  // the sequence that set it
  // The plain Windows-1251 text since the last LineBreak, while it is no longer than the
  // longest message line; past that only markup_too_long_ is kept.
  std::string markup_text_;
  bool markup_too_long_ = false;
  std::vector<std::string> message_lines_;
  size_t longest_message_ = 0;
  int32_t card_lines_ = 0;
  bool text_written_ = false;  // a line with text has been written
};

// Returns the SGR sequence that switches from the terminal's default to `styles` and `color`:
// "\x1b[0" then 1 bold, 3 italic, 4 underline, 9 strike-out, "38;2;R;G;B" for a colour, "m".
// The automatic text colour, clDefault, clNone and other values the terminal has no colour
// for give the terminal's own foreground; a system colour other than window text takes the
// classic Windows scheme's value for its index.
// Example: bold red -> "\x1b[0;1;38;2;255;0;0m"; no style, automatic colour -> "\x1b[0m".
std::string SgrFor(StyleSet styles, ColorValue color);

}  // namespace tolkar

#endif  // TOLKAR_LOOKUP_TERMINAL_VIEW_H_
