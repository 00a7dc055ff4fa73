// Colour names and numbers of the markup's colour tag.
#ifndef TOLKAR_PRESENTATION_COLORS_H_
#define TOLKAR_PRESENTATION_COLORS_H_

#include <optional>
#include <string_view>

#include "presentation/color_value.h"

namespace tolkar {

// System colours are 0xFF000000 + a Windows system-colour index.
inline constexpr ColorValue kSystemColorBase = static_cast<ColorValue>(0xFF000000u);
// The system window-text colour (index 8): the view's automatic text colour.
inline constexpr ColorValue kWindowTextColor = static_cast<ColorValue>(0xFF000008u);
inline constexpr ColorValue kDefaultColor = 0x20000000;  // "clDefault"
inline constexpr ColorValue kNoColor = 0x1FFFFFFF;       // "clNone"

// Returns the value a colour name denotes, or nullopt when it denotes none.
// First the 52 names of the table (compared with a..z equal to A..Z: "clgreen" is "clGreen"),
// then a number: leading spaces, one optional sign, then decimal digits within 32-bit signed,
// or up to eight hex digits after "$", "x", "X", "0x" or "0X" taken as a 32-bit pattern
// (a "-" negates it); nothing may follow the digits.
// Examples: "clRed" -> 0x0000FF; "255" -> 255; "$FF0000" -> 0xFF0000 (blue); " clRed" -> none.
std::optional<ColorValue> ColorFromName(std::string_view name);

}  // namespace tolkar

#endif  // TOLKAR_PRESENTATION_COLORS_H_
