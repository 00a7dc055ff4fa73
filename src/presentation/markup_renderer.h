// Renders markup text (its tags: markup_tags.h) into a RichTextView.
#ifndef TOLKAR_PRESENTATION_MARKUP_RENDERER_H_
#define TOLKAR_PRESENTATION_MARKUP_RENDERER_H_

#include <string>
#include <string_view>

#include "presentation/rich_text_view.h"

namespace tolkar {

// Appends `markup` at the end of `view`, then a line break. Style tags take effect with the next
// piece of text; colour tags at once on the insertion point, and the colour stays in force after
// the call. Every call starts from the view font's style.
// A "<" that begins none of the tags is shown as the character "<". A "<color=" with no ">"
// behind it sets the view font's colour and the rest of the markup is shown as text.
void RenderMarkup(RichTextView& view, std::string_view markup);

// Returns the text that RenderMarkup inserts for `markup`, without its styles and colours and
// without the closing line break. Example: MarkupText("<b>cat</b> = <color=clRed>кот") is
// "cat = кот".
std::string MarkupText(std::string_view markup);

}  // namespace tolkar

#endif  // TOLKAR_PRESENTATION_MARKUP_RENDERER_H_
