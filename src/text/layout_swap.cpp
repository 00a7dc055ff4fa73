#include "text/layout_swap.h"

#include <array>

namespace tolkar {
namespace {

// One lookup per byte, built once from the two tables in their order of precedence.
constexpr std::array<char, 256> kSwapMap = [] {
  std::array<char, 256> map{};
  for (int b = 0; b < 256; ++b) map[b] = static_cast<char>(b);
  // Cyrillic first, so that the Latin table, written over it, wins for ',' and '.'.
  for (int p = 0; p < kKeyTableSize; ++p) {
    map[static_cast<unsigned char>(kCyrillicKeyTable[p])] = kLatinKeyTable[p];
  }
  for (int p = 0; p < kKeyTableSize; ++p) {
    map[static_cast<unsigned char>(kLatinKeyTable[p])] = kCyrillicKeyTable[p];
  }
  return map;
}();

}  // namespace

char SwapLayoutChar(char c) { return kSwapMap[static_cast<unsigned char>(c)]; }

std::string SwapLayout(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = SwapLayoutChar(c);
  return result;
}

}  // namespace tolkar
