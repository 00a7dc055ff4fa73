// The result view as the renderer and the search use it. All text is Windows-1251.
// The window implements it on a rich text widget; tests implement it with a recording fake.
#ifndef TOLKAR_PRESENTATION_RICH_TEXT_VIEW_H_
#define TOLKAR_PRESENTATION_RICH_TEXT_VIEW_H_

#include <string>
#include <string_view>

#include "presentation/color_value.h"
#include "presentation/style_set.h"

namespace tolkar {

class RichTextView {
 public:
  virtual ~RichTextView() = default;

  // The style and the colour of the view's own font.
  virtual StyleSet FontStyle() const = 0;
  virtual ColorValue FontColor() const = 0;

  // Puts the insertion point, as an empty selection, at the end of the text.
  virtual void MoveToEnd() = 0;
  // Sets the colour, or the styles, of the text the next Insert writes. The colour stays in
  // force on the insertion point until it is set again (also across later calls).
  virtual void SetInsertColor(ColorValue color) = 0;
  virtual void SetInsertStyle(StyleSet styles) = 0;
  // Inserts text at the insertion point in the colour and styles set.
  virtual void Insert(std::string_view text) = 0;
  // Ends the current line at the insertion point.
  virtual void LineBreak() = 0;

  // For the search: empties the view; appends one plain line (no markup, the view font's style)
  // or an empty line at the end.
  virtual void Clear() = 0;
  virtual void AppendLine(std::string_view text) = 0;
  virtual void AppendEmptyLine() = 0;
  // A batch of updates during which the view is not redrawn. Batches nest; the view is redrawn
  // when the outermost one ends.
  virtual void BeginBatch() = 0;
  virtual void EndBatch() = 0;
  // Returns the selected text, empty when nothing is selected.
  virtual std::string SelectedText() const = 0;
};

}  // namespace tolkar

#endif  // TOLKAR_PRESENTATION_RICH_TEXT_VIEW_H_
