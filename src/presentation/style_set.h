// The set of font styles of a piece of text: bold, italic, underline, strike-out.
#ifndef TOLKAR_PRESENTATION_STYLE_SET_H_
#define TOLKAR_PRESENTATION_STYLE_SET_H_

#include <cstdint>

namespace tolkar {

// One byte, one bit per style. Adding a style already there, or removing one that is not,
// changes nothing.
class StyleSet {
 public:
  enum Style : uint8_t {
    kBold = 1 << 0,
    kItalic = 1 << 1,
    kUnderline = 1 << 2,
    kStrikeOut = 1 << 3
  };

  constexpr StyleSet() = default;
  constexpr explicit StyleSet(uint8_t bits) : bits_(bits) {}

  constexpr bool Has(Style s) const { return (bits_ & s) != 0; }
  constexpr void Add(Style s) { bits_ = static_cast<uint8_t>(bits_ | s); }
  constexpr void Remove(Style s) { bits_ = static_cast<uint8_t>(bits_ & ~s); }
  constexpr uint8_t bits() const { return bits_; }

  friend constexpr bool operator==(StyleSet a, StyleSet b) = default;

 private:
  uint8_t bits_ = 0;
};

}  // namespace tolkar

#endif  // TOLKAR_PRESENTATION_STYLE_SET_H_
