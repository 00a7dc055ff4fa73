// Wrapping the console's lines to the width of the terminal they are written to: at blanks,
// counting characters (UTF-8 code points), not bytes, with the SGR sequences of the styled
// output taking no room.
#ifndef TOLKAR_LOOKUP_TERMINAL_WRAP_H_
#define TOLKAR_LOOKUP_TERMINAL_WRAP_H_

#include <string>
#include <string_view>

namespace tolkar {

// Returns `line` (UTF-8 with SGR sequences "\x1b[...m", no line end) cut into lines of at most
// `width` characters, joined by "\n". A line is cut at its last blank that fits, and the blanks
// at the cut are dropped; a word longer than `width` is cut where the width ends. A tab takes
// the room up to the next multiple of 8. Where a cut falls in a styled stretch, the line before
// it ends in the terminal's default format ("\x1b[0m") and the next starts with the style again,
// so every line stands on its own. A `width` below 1 leaves `line` as it is.
// Example: ("дом и хозяйство", 10) -> "дом и\nхозяйство".
std::string WrapToWidth(std::string_view line, int width);

}  // namespace tolkar

#endif  // TOLKAR_LOOKUP_TERMINAL_WRAP_H_
