// Renders markup text into a RichTextView. The markup tags, compared with A..Z equal to a..z:
//   <b> </b> <i> </i> <u> </u>   bold, italic, underline on / off (flags; they do not nest)
//   <color=NAME>                 the colour NAME denotes (colors.h), or the view font's colour
//   </color>                     the view font's colour
// Everything else is text, shown as it stands; there is no escape.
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

// Returns true when `text` begins with `prefix` (A..Z folded to a..z on both when
// `ignore_case`); then, when `remove`, takes the prefix off the front of `text`.
// A text shorter than the prefix never matches.
bool TakePrefix(std::string_view& text, std::string_view prefix, bool ignore_case, bool remove);

// Returns the part of `text` before the first `delimiter`; when `remove`, that part is taken off
// `text`, which then begins with the delimiter. Without a delimiter: when `keep_all_when_missing`
// returns all of `text` (emptied when `remove`), otherwise returns "" and leaves `text` alone.
std::string_view TakeUntil(std::string_view& text, std::string_view delimiter,
                           bool keep_all_when_missing, bool remove);

}  // namespace tolkar

#endif  // TOLKAR_PRESENTATION_MARKUP_RENDERER_H_
