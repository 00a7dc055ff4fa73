// The result view as the renderer and the search use it. All text is Windows-1251.
// The window implements it on a rich text widget, the console on its output; tests implement it
// with a recording fake. A view writes the insertion of styled text and the plain lines; the
// font, the batches, the selection and the empty line have defaults.
#ifndef TOLKAR_PRESENTATION_RICH_TEXT_VIEW_H_
#define TOLKAR_PRESENTATION_RICH_TEXT_VIEW_H_

#include <string>
#include <string_view>

#include "presentation/color_value.h"
#include "presentation/colors.h"
#include "presentation/style_set.h"

namespace tolkar {

class RichTextView {
 public:
  virtual ~RichTextView() = default;

  // The style and the colour of the view's own font. By default plain, in the window's text
  // colour.
  virtual StyleSet FontStyle() const { return StyleSet(); }
  virtual ColorValue FontColor() const { return kWindowTextColor; }

  // Puts the insertion point, as an empty selection, at the end of the text. By default nothing:
  // a view that only appends is always there.
  virtual void MoveToEnd() {}
  // Sets the colour, or the styles, of the text the next Insert writes. The colour stays in
  // force on the insertion point until it is set again (also across later calls).
  virtual void SetInsertColor(ColorValue color) = 0;
  virtual void SetInsertStyle(StyleSet styles) = 0;
  // Inserts text at the insertion point in the colour and styles set.
  virtual void Insert(std::string_view text) = 0;
  // Ends the current line at the insertion point.
  virtual void LineBreak() = 0;

  // For the search: empties the view; appends one plain line (no markup, the view font's style)
  // or an empty line at the end (by default AppendLine("")).
  virtual void Clear() = 0;
  virtual void AppendLine(std::string_view text) = 0;
  virtual void AppendEmptyLine() { AppendLine(""); }
  // A batch of updates during which the view is not redrawn. Batches nest; the view is redrawn
  // when the outermost one ends. By default nothing: a view that is never redrawn.
  virtual void BeginBatch() {}
  virtual void EndBatch() {}
  // Returns the selected text, empty when nothing is selected (by default: nothing can be).
  virtual std::string SelectedText() const { return std::string(); }
};

}  // namespace tolkar

#endif  // TOLKAR_PRESENTATION_RICH_TEXT_VIEW_H_
