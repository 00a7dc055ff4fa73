// Conversion between Windows-1251, the program's only text encoding, and Unicode (UTF-8 or code
// points). Used where text leaves or enters the program: the window, the console front end, the
// DICT server and the tools, the messages that name a path, and the word lists read from outside.
#ifndef TOLKAR_TEXT_CP1251_H_
#define TOLKAR_TEXT_CP1251_H_

#include <optional>
#include <string>
#include <string_view>

namespace tolkar {

// What a character that Windows-1251 lacks becomes. 0x98 is the one byte to which Windows-1251
// assigns no character, so no well-formed dictionary text holds it and a query holding it can
// never match a card. It is no blank, so trimming a query keeps it: "café" searches "caf\x98",
// which finds nothing, instead of "caf" or "caf?".
inline constexpr char kUnmappable = '\x98';

// Returns the Unicode code point of one Windows-1251 byte. 0x98 gives U+FFFD.
char32_t Cp1251ToUnicode(char c);

// Appends the UTF-8 form of the code point `c` to `out`. REQUIRES: c <= U+10FFFF.
void AppendUtf8(std::string& out, char32_t c);

// Returns the UTF-8 form of a sequence of code points. REQUIRES: each is at most U+10FFFF.
std::string CodePointsToUtf8(std::u32string_view code_points);

// Returns the UTF-8 form of Windows-1251 text.
std::string Cp1251ToUtf8(std::string_view cp1251);

// Returns the Windows-1251 form of a sequence of code points. The text is first put in
// canonical composed form (NFC) as far as Windows-1251 can tell the difference, then every
// combining accent U+0300..U+036F left over is dropped, then each character is mapped; one that
// Windows-1251 lacks becomes kUnmappable.
// Examples: "е" U+0301 -> "е" (the stress mark is dropped); "е" U+0308 -> "ё"; "日" -> 0x98.
std::string EncodeCp1251(std::u32string_view text);

// Returns the code points of UTF-8 text, or nullopt when it is not valid UTF-8 (overlong forms,
// surrogates and values above U+10FFFF are invalid).
std::optional<std::u32string> DecodeUtf8(std::string_view utf8);

// Returns the Windows-1251 form of UTF-8 text, as EncodeCp1251 does; each byte of an invalid
// UTF-8 sequence becomes kUnmappable.
std::string Utf8ToCp1251(std::string_view utf8);

}  // namespace tolkar

#endif  // TOLKAR_TEXT_CP1251_H_
