// A RichTextView for tests: keeps what the user would see, line by line, as runs of text with
// their styles and colour, plus the batch nesting.
#ifndef TOLKAR_TESTS_SUPPORT_RECORDING_VIEW_H_
#define TOLKAR_TESTS_SUPPORT_RECORDING_VIEW_H_

#include <string>
#include <vector>

#include "presentation/colors.h"
#include "presentation/rich_text_view.h"

namespace tolkar {

class RecordingView : public RichTextView {
 public:
  struct Run {
    std::string text;  // Windows-1251
    StyleSet styles;
    ColorValue color;
  };

  StyleSet FontStyle() const override { return font_style; }
  ColorValue FontColor() const override { return font_color; }
  void MoveToEnd() override { ++move_to_end_calls; }
  void SetInsertColor(ColorValue color) override { color_ = color; }
  void SetInsertStyle(StyleSet styles) override { styles_ = styles; }
  void Insert(std::string_view text) override;
  void LineBreak() override;
  void Clear() override;
  void AppendLine(std::string_view text) override;
  void AppendEmptyLine() override { AppendLine(""); }
  void BeginBatch() override;
  void EndBatch() override;
  std::string SelectedText() const override { return selected_text; }

  // The lines as the user sees them, in UTF-8. Each run of one format is written
  // "{STYLES COLOUR}text": STYLES is a letter each of b, i, u, s or "-" for none; COLOUR is
  // "#rrggbb", "sys:N" for a system colour, "v:HEX" for another value, or left out (with its
  // blank) for the automatic text colour. Neighbouring runs of one format are merged.
  // Example: {"{bi}cat = {-}  кот", "{b #ff0000}x{-} y"}.
  std::vector<std::string> Lines() const;
  // The lines as plain UTF-8 text.
  std::vector<std::string> PlainLines() const;
  // The colour the next Insert would use.
  ColorValue insert_color() const { return color_; }

  StyleSet font_style;
  ColorValue font_color = kWindowTextColor;
  std::string selected_text;  // Windows-1251
  int move_to_end_calls = 0;
  int batch_depth = 0;
  int redraws = 0;  // outermost batches ended
  int clears = 0;

 private:
  std::vector<std::vector<Run>> lines_;  // complete lines
  std::vector<Run> open_;                // the line being written
  StyleSet styles_;
  ColorValue color_ = kWindowTextColor;
};

}  // namespace tolkar

#endif  // TOLKAR_TESTS_SUPPORT_RECORDING_VIEW_H_
