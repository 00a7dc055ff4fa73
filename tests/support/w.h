// W("кот"): Windows-1251 bytes of a UTF-8 literal, through the program's own codec.
#ifndef TOLKAR_TESTS_SUPPORT_W_H_
#define TOLKAR_TESTS_SUPPORT_W_H_

#include <string>
#include <string_view>

namespace tolkar {

std::string W(std::string_view utf8);
// The UTF-8 form of Windows-1251 bytes, for readable assertions.
std::string U(std::string_view cp1251);

}  // namespace tolkar

#endif  // TOLKAR_TESTS_SUPPORT_W_H_
