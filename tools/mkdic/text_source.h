// Reading a text file of ready cards, one a line, into dictionary cards.
#ifndef TOLKAR_TOOLS_MKDIC_TEXT_SOURCE_H_
#define TOLKAR_TOOLS_MKDIC_TEXT_SOURCE_H_

#include <string>
#include <string_view>
#include <vector>

#include "mkdic/card_text.h"

namespace tolkar {

// Returns the cards of a text file in `encoding`, one per line, in Windows-1251. Lines end as
// the loader ends them (CR LF, LF or CR; a line end at the very end adds no card), so the cards
// are the lines of the file and an empty line stays an empty card. A UTF-8 byte order mark at
// the start is dropped. Phonetic characters are transcribed and other characters that
// Windows-1251 lacks become "?", as ToCp1251 does. `name` is the file's name for messages.
// Throws InputError naming the line ("words.txt:3: invalid UTF-8") for invalid UTF-8 and for a
// NUL byte, which would end the dictionary at load time (often the sign of a UTF-16 file).
std::vector<std::string> CardsFromText(std::string_view bytes, std::string_view name,
                                       Encoding encoding, ConversionStats& stats);

}  // namespace tolkar

#endif  // TOLKAR_TOOLS_MKDIC_TEXT_SOURCE_H_
