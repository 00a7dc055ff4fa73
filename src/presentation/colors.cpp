#include "presentation/colors.h"

#include <array>
#include <cstdint>
#include <iterator>

#include "text/take.h"

namespace tolkar {
namespace {

struct NamedColor {
  std::string_view name;
  uint32_t value;  // as a 32-bit pattern; system colours have the top bit set
};

constexpr uint32_t Rgb(uint32_t red, uint32_t green, uint32_t blue) {
  return red | (green << 8) | (blue << 16);
}

constexpr uint32_t System(uint32_t index) { return 0xFF000000u + index; }

// The 52 names, in the order they are tried. The first name that matches gives the value.
constexpr NamedColor kColorNames[] = {
    {"clBlack", Rgb(0, 0, 0)},
    {"clMaroon", Rgb(128, 0, 0)},
    {"clGreen", Rgb(0, 128, 0)},
    {"clOlive", Rgb(128, 128, 0)},
    {"clNavy", Rgb(0, 0, 128)},
    {"clPurple", Rgb(128, 0, 128)},
    {"clTeal", Rgb(0, 128, 128)},
    {"clGray", Rgb(128, 128, 128)},
    {"clSilver", Rgb(192, 192, 192)},
    {"clRed", Rgb(255, 0, 0)},
    {"clLime", Rgb(0, 255, 0)},
    {"clYellow", Rgb(255, 255, 0)},
    {"clBlue", Rgb(0, 0, 255)},
    {"clFuchsia", Rgb(255, 0, 255)},
    {"clAqua", Rgb(0, 255, 255)},
    {"clWhite", Rgb(255, 255, 255)},
    {"clMoneyGreen", Rgb(192, 220, 192)},
    {"clSkyBlue", Rgb(166, 202, 240)},
    {"clCream", Rgb(255, 251, 240)},
    {"clMedGray", Rgb(160, 160, 164)},
    {"clActiveBorder", System(10)},
    {"clActiveCaption", System(2)},
    {"clAppWorkSpace", System(12)},
    {"clBackground", System(1)},
    {"clBtnFace", System(15)},
    {"clBtnHighlight", System(20)},
    {"clBtnShadow", System(16)},
    {"clBtnText", System(18)},
    {"clCaptionText", System(9)},
    {"clGradientActiveCaption", System(27)},
    {"clGradientInactiveCaption", System(28)},
    {"clGrayText", System(17)},
    {"clHighlight", System(13)},
    {"clHighlightText", System(14)},
    {"clHotLight", System(26)},
    {"clInactiveBorder", System(11)},
    {"clInactiveCaption", System(3)},
    {"clInactiveCaptionText", System(19)},
    {"clInfoBk", System(24)},
    {"clInfoText", System(23)},
    {"clMenu", System(4)},
    {"clMenuBar", System(30)},
    {"clMenuHighlight", System(29)},
    {"clMenuText", System(7)},
    {"clScrollBar", System(0)},
    {"cl3DDkShadow", System(21)},
    {"cl3DLight", System(22)},
    {"clWindow", System(5)},
    {"clWindowFrame", System(6)},
    {"clWindowText", System(8)},
    {"clDefault", 0x20000000u},
    {"clNone", 0x1FFFFFFFu},
};
static_assert(sizeof kColorNames / sizeof kColorNames[0] == 52);

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads the number form of a colour name; see ColorFromName.
std::optional<ColorValue> ParseNumber(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
    negative = s[i] == '-';
    ++i;
  }
  std::string_view digits = s.substr(i);
  bool hex = false;
  if (digits.starts_with("0x") || digits.starts_with("0X")) {
    hex = true;
    digits.remove_prefix(2);
  } else if (digits.starts_with("$") || digits.starts_with("x") || digits.starts_with("X")) {
    hex = true;
    digits.remove_prefix(1);
  }
  // "$", "0x", "-" alone and the empty name are no numbers.
  if (digits.empty()) return std::nullopt;

  if (hex) {
    uint32_t pattern = 0;
    int significant = 0;
    for (char c : digits) {
      const int d = HexDigit(c);
      if (d < 0) return std::nullopt;
      if (significant > 0 || d != 0) ++significant;
      // Leading zeros do not count: "$000000FF" is as good as "$FF"; a ninth significant
      // digit no longer fits the 32-bit pattern.
      if (significant > 8) return std::nullopt;
      pattern = (pattern << 4) | static_cast<uint32_t>(d);
    }
    // "-$1" is -1; "-$80000000" wraps to itself, as the 32-bit negation does.
    if (negative) pattern = 0u - pattern;
    return static_cast<ColorValue>(pattern);
  }

  // Decimal: the magnitude may reach 2^31 only for a negative number.
  uint64_t magnitude = 0;
  const uint64_t limit = negative ? 0x80000000ull : 0x7FFFFFFFull;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
    if (magnitude > limit) return std::nullopt;
  }
  const auto pattern = static_cast<uint32_t>(magnitude);
  return static_cast<ColorValue>(negative ? 0u - pattern : pattern);
}

}  // namespace

// The names of each length, by their place in kColorNames, in its order: a name is compared
// only with those of its own length, the renderer asks for one at every colour tag.
constexpr size_t kLongestName = 25;
constexpr size_t kMostOfOneLength = 8;
struct NamesOfLength {
  std::array<uint8_t, kMostOfOneLength> places{};
  size_t count = 0;
};
constexpr std::array<NamesOfLength, kLongestName + 1> kNamesByLength = [] {
  std::array<NamesOfLength, kLongestName + 1> by_length{};
  for (size_t i = 0; i < std::size(kColorNames); ++i) {
    NamesOfLength& same = by_length[kColorNames[i].name.size()];
    same.places[same.count++] = static_cast<uint8_t>(i);
  }
  return by_length;
}();

std::optional<ColorValue> ColorFromName(std::string_view name) {
  if (name.size() <= kLongestName) {
    const NamesOfLength& same = kNamesByLength[name.size()];
    for (size_t k = 0; k < same.count; ++k) {
      const NamedColor& color = kColorNames[same.places[k]];
      // Every name begins with "cl": its last byte tells most of them apart at once.
      if (LowerLatin(name.back()) != LowerLatin(color.name.back())) continue;
      if (EqualLatinFolded(name, color.name)) return static_cast<ColorValue>(color.value);
    }
  }
  return ParseNumber(name);
}

}  // namespace tolkar
