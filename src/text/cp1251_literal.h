// The program's own texts written as UTF-8 in the source and turned into Windows-1251 by the
// compiler: "слово точно"_cp1251 is a constexpr std::string_view of the Windows-1251 bytes
// (0xF1 0xEB 0xEE ...), held in static storage and followed by a NUL. The program's bytes are
// the same as if they had been written as hex escapes. A character that Windows-1251 lacks, a
// decomposed accent or bytes that are not UTF-8 fail to compile (the error names
// NotWindows1251Text); the runtime codec (cp1251.h) would instead drop or replace them.
#ifndef TOLKAR_TEXT_CP1251_LITERAL_H_
#define TOLKAR_TEXT_CP1251_LITERAL_H_

#include <array>
#include <cstddef>
#include <string_view>

#include "text/cp1251_parts.h"

namespace tolkar {
namespace cp1251_literal_internal {

// A UTF-8 string literal as a template argument, with its terminating NUL.
template <size_t N>
struct Utf8Literal {
  char bytes[N] = {};
  // Not explicit: the compiler makes the literal operator's argument from the string.
  consteval Utf8Literal(const char (&text)[N]) {
    for (size_t i = 0; i < N; ++i) bytes[i] = text[i];
  }
  constexpr std::string_view View() const { return {bytes, N - 1}; }
};

// Returns the Windows-1251 byte of `c`, or -1 when Windows-1251 lacks it.
constexpr int Cp1251ByteOf(char32_t c) {
  if (c < 0x80) return static_cast<int>(c);
  if (c == 0xFFFD) return -1;  // the stand-in for 0x98, no character of its own
  for (int i = 0; i < 128; ++i) {
    if (kCp1251HighHalf[i] == c) return 0x80 + i;
  }
  return -1;
}

inline constexpr size_t kNotWindows1251 = static_cast<size_t>(-1);

// Writes the Windows-1251 bytes of `utf8` to `out` (when not null) and returns how many there
// are, or kNotWindows1251 when `utf8` is not UTF-8 or holds a character Windows-1251 lacks.
// Runs at compile time for the literals, and at run time in the tests.
constexpr size_t EncodeUtf8Text(std::string_view utf8, char* out) {
  size_t count = 0;
  for (size_t i = 0; i < utf8.size();) {
    char32_t c = 0;
    const size_t length = DecodeUtf8At(utf8, i, c);
    const int byte = length == 0 ? -1 : Cp1251ByteOf(c);
    if (byte < 0) return kNotWindows1251;
    if (out != nullptr) out[count] = static_cast<char>(byte);
    ++count;
    i += length;
  }
  return count;
}

// Not constexpr: reaching it while converting a literal is the compile error.
inline void NotWindows1251Text() {}

consteval size_t Cp1251SizeOf(std::string_view utf8) {
  const size_t size = EncodeUtf8Text(utf8, nullptr);
  if (size == kNotWindows1251) NotWindows1251Text();
  return size;
}

template <Utf8Literal kText>
struct Cp1251Text {
  static constexpr size_t kSize = Cp1251SizeOf(kText.View());
  static constexpr std::array<char, kSize + 1> kBytes = [] {
    std::array<char, kSize + 1> bytes{};
    EncodeUtf8Text(kText.View(), bytes.data());
    return bytes;
  }();
};

}  // namespace cp1251_literal_internal

// "текст"_cp1251: the Windows-1251 bytes of a UTF-8 literal, converted by the compiler.
template <cp1251_literal_internal::Utf8Literal kText>
consteval std::string_view operator""_cp1251() {
  using Text = cp1251_literal_internal::Cp1251Text<kText>;
  return {Text::kBytes.data(), Text::kSize};
}

}  // namespace tolkar

#endif  // TOLKAR_TEXT_CP1251_LITERAL_H_
