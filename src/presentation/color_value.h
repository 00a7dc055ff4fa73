// The colour value of the markup and the view: one type that the colour names, the view
// interface and its implementations share.
#ifndef TOLKAR_PRESENTATION_COLOR_VALUE_H_
#define TOLKAR_PRESENTATION_COLOR_VALUE_H_

#include <cstdint>

namespace tolkar {

// A colour value as the markup denotes it (see colors.h): 0..0xFFFFFF is RGB with red in the
// lowest byte; a negative value is a system colour whose lowest byte is the system-colour
// index, kWindowTextColor being the view's automatic text colour; anything else is passed on.
// Examples: 0x0000FF is red; 0xFF00000D is the system's highlight colour (index 13).
using ColorValue = int32_t;

}  // namespace tolkar

#endif  // TOLKAR_PRESENTATION_COLOR_VALUE_H_
