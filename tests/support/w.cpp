/*
 * Short names for the codec's two directions between UTF-8 and Windows-1251.
 */
#include "support/w.h"

#include "text/cp1251.h"

namespace tolkar {

std::string W(std::string_view utf8) { return Utf8ToCp1251(utf8); }
std::string U(std::string_view cp1251) { return Cp1251ToUtf8(cp1251); }

}  // namespace tolkar
