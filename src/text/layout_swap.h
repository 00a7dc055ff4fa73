// Re-typing text as if the other keyboard layout (US English / Russian ЙЦУКЕН) had been active.
#ifndef TOLKAR_TEXT_LAYOUT_SWAP_H_
#define TOLKAR_TEXT_LAYOUT_SWAP_H_

#include <string>
#include <string_view>

#include "text/cp1251_literal.h"

namespace tolkar {

// The characters that the same 68 keys give in the two layouts, paired by position.
// Example: position 36 is 'q' in the Latin table and 'й' (0xE9) in the Cyrillic one.
// Only ',' and '.' occur in both; the Latin table is always consulted first.
inline constexpr char kLatinKeyTable[] =
    "~`QWERTYUIOP{}ASDFGHJKL:\"ZXCVBNM<>?qwertyuiop[]asdfghjkl;'zxcvbnm,./";
inline constexpr std::string_view kCyrillicKeyTable =
    "ЁёЙЦУКЕНГШЩЗХЪФЫВАПРОЛДЖЭЯЧСМИТЬБЮ,йцукенгшщзхъфывапролджэячсмитьбю."_cp1251;
inline constexpr int kKeyTableSize = 68;
static_assert(sizeof(kLatinKeyTable) == kKeyTableSize + 1);
static_assert(kCyrillicKeyTable.size() == kKeyTableSize);

// Returns the character the same key gives in the other layout, or `c` when neither table
// holds it. Examples: 'g' -> 'п', 'п' -> 'g', ',' -> 'б', '?' -> ',', '!' -> '!'.
char SwapLayoutChar(char c);

// Returns `text` with SwapLayoutChar applied to every character. "ghbdtn" -> "привет".
std::string SwapLayout(std::string_view text);

}  // namespace tolkar

#endif  // TOLKAR_TEXT_LAYOUT_SWAP_H_
