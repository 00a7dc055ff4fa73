// Re-typing text as if the other keyboard layout (US English / Russian ЙЦУКЕН) had been active.
#ifndef TOLKAR_TEXT_LAYOUT_SWAP_H_
#define TOLKAR_TEXT_LAYOUT_SWAP_H_

#include <string>
#include <string_view>

namespace tolkar {

// The characters that the same 68 keys give in the two layouts, paired by position.
// Example: position 36 is 'q' in the Latin table and 'й' (0xE9) in the Cyrillic one.
// Only ',' and '.' occur in both; the Latin table is always consulted first.
inline constexpr char kLatinKeyTable[] =
    "~`QWERTYUIOP{}ASDFGHJKL:\"ZXCVBNM<>?qwertyuiop[]asdfghjkl;'zxcvbnm,./";
inline constexpr char kCyrillicKeyTable[] =
    "\xA8\xB8"                                          // Ё ё
    "\xC9\xD6\xD3\xCA\xC5\xCD\xC3\xD8\xD9\xC7\xD5\xDA"  // Й Ц У К Е Н Г Ш Щ З Х Ъ
    "\xD4\xDB\xC2\xC0\xCF\xD0\xCE\xCB\xC4\xC6\xDD"      // Ф Ы В А П Р О Л Д Ж Э
    "\xDF\xD7\xD1\xCC\xC8\xD2\xDC\xC1\xDE,"             // Я Ч С М И Т Ь Б Ю ,
    "\xE9\xF6\xF3\xEA\xE5\xED\xE3\xF8\xF9\xE7\xF5\xFA"  // й ц у к е н г ш щ з х ъ
    "\xF4\xFB\xE2\xE0\xEF\xF0\xEE\xEB\xE4\xE6\xFD"      // ф ы в а п р о л д ж э
    "\xFF\xF7\xF1\xEC\xE8\xF2\xFC\xE1\xFE.";            // я ч с м и т ь б ю .
inline constexpr int kKeyTableSize = 68;
static_assert(sizeof(kLatinKeyTable) == kKeyTableSize + 1);
static_assert(sizeof(kCyrillicKeyTable) == kKeyTableSize + 1);

// Returns the character the same key gives in the other layout, or `c` when neither table
// holds it. Examples: 'g' -> 'п', 'п' -> 'g', ',' -> 'б', '?' -> ',', '!' -> '!'.
char SwapLayoutChar(char c);

// Returns `text` with SwapLayoutChar applied to every character. "ghbdtn" -> "привет".
std::string SwapLayout(std::string_view text);

}  // namespace tolkar

#endif  // TOLKAR_TEXT_LAYOUT_SWAP_H_
