// Case folding of Windows-1251 text by the program's own fixed byte map.
// The map never depends on the locale, and a folded text always has the length of its input,
// so a position in a folded text is the same position in the original.
#ifndef TOLKAR_TEXT_FOLD_H_
#define TOLKAR_TEXT_FOLD_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tolkar {

// The fold map, one entry per byte:
//   'A'..'Z' (0x41..0x5A)  -> 'a'..'z'
//   'А'..'Я' (0xC0..0xDF)  -> 'а'..'я'
//   'Ё' (0xA8), 'ё' (0xB8) -> 'е' (0xE5)
//   every other byte       -> itself
// Example: FoldCase("ЁЖИК") == "ежик"; 'ё' does not stay 'ё'.
inline constexpr std::array<unsigned char, 256> kFoldMap = [] {
  std::array<unsigned char, 256> map{};
  for (int b = 0; b < 256; ++b) {
    int folded = b;
    if ((b >= 0x41 && b <= 0x5A) || (b >= 0xC0 && b <= 0xDF)) folded = b + 32;
    if (b == 0xA8 || b == 0xB8) folded = 0xE5;
    map[b] = static_cast<unsigned char>(folded);
  }
  return map;
}();

// Returns the fold of one byte.
inline char FoldChar(char c) { return static_cast<char>(kFoldMap[static_cast<unsigned char>(c)]); }

// Returns the folded copy of `text`: byte i of the result is the fold of byte i of `text`.
std::string FoldCase(std::string_view text);

// Folds `length` bytes from `from` into `to` (the two may be the same buffer).
void FoldInto(const char* from, char* to, size_t length) noexcept;

// Returns true when some byte of `text` is above 192 (0xC1..0xFF: Б..Я, а..я).
// 'А' (192) itself, 'Ё' and 'ё' do not count; an empty text gives false.
bool HasCyrillic(std::string_view text);

}  // namespace tolkar

#endif  // TOLKAR_TEXT_FOLD_H_
