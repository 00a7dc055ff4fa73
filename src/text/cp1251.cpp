#include "text/cp1251.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "text/cp1251_parts.h"

namespace tolkar {
namespace {

// The table of these pairs must be sorted by base, then by mark, because Compose finds a pair by
// binary search.
struct ComposePair {
  char32_t base;
  char32_t mark;
  char32_t composed;
};

#include "text/compose_table.inc"

struct Reverse {
  char16_t code_point;
  unsigned char byte;
};

// kCp1251HighHalf inverted and sorted by code point, for the encoder's binary search.
constexpr std::array<Reverse, 127> kReverse = [] {
  std::array<Reverse, 127> table{};
  size_t n = 0;
  for (int i = 0; i < 128; ++i) {
    if (kCp1251HighHalf[i] == 0xFFFD) continue;
    table[n++] = Reverse{kCp1251HighHalf[i], static_cast<unsigned char>(0x80 + i)};
  }
  std::sort(table.begin(), table.end(),
            [](const Reverse& a, const Reverse& b) { return a.code_point < b.code_point; });
  return table;
}();

bool IsAccent(char32_t c) { return c >= 0x300 && c <= 0x36F; }

// Returns the composition of `base` with `mark`, or 0 when they do not compose.
char32_t Compose(char32_t base, char32_t mark) {
  const ComposePair* end = std::end(kComposePairs);
  const ComposePair* it =
      std::lower_bound(std::begin(kComposePairs), end, ComposePair{base, mark, 0},
                       [](const ComposePair& a, const ComposePair& b) {
                         return a.base != b.base ? a.base < b.base : a.mark < b.mark;
                       });
  // lower_bound gives the first pair not below the one sought, which may be a different pair or
  // the end, so both keys are checked again.
  return it != end && it->base == base && it->mark == mark ? it->composed : 0;
}

char EncodeChar(char32_t c) {
  if (c < 0x80) return static_cast<char>(c);
  const auto* it = std::lower_bound(kReverse.begin(), kReverse.end(), c,
                                    [](const Reverse& r, char32_t v) { return r.code_point < v; });
  if (it != kReverse.end() && it->code_point == c) return static_cast<char>(it->byte);
  return kUnmappable;
}

}  // namespace

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

char32_t Cp1251ToUnicode(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b < 0x80 ? b : kCp1251HighHalf[b - 0x80];
}

std::string CodePointsToUtf8(std::u32string_view code_points) {
  std::string out;
  out.reserve(code_points.size() * 2);
  for (char32_t c : code_points) AppendUtf8(out, c);
  return out;
}

std::string Cp1251ToUtf8(std::string_view cp1251) {
  std::string out;
  out.reserve(cp1251.size() * 2);
  for (char c : cp1251) AppendUtf8(out, Cp1251ToUnicode(c));
  return out;
}

std::string EncodeCp1251(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    char32_t c = text[i++];
    // Only accents at the very start of the text get here; those behind a character are consumed
    // together with it below.
    if (IsAccent(c)) continue;  // an accent with nothing to compose with
    // The accents behind this character, in canonical order (stable by combining class).
    size_t run_end = i;
    while (run_end < text.size() && IsAccent(text[run_end])) ++run_end;
    if (run_end > i) {
      std::u32string marks(text.substr(i, run_end - i));
      std::stable_sort(marks.begin(), marks.end(), [](char32_t a, char32_t b) {
        return kAccentClass[a - 0x300] < kAccentClass[b - 0x300];
      });
      // Compose as NFC does: a mark composes unless an earlier uncomposed mark of the same or a
      // higher class stands between it and the base (it is then blocked).
      int blocking_class = -1;  // the highest class of a mark left uncomposed so far
      for (char32_t mark : marks) {
        const int cls = kAccentClass[mark - 0x300];
        // The comparison is strict, so an uncomposed mark also blocks later marks of its own
        // class. Example: U+0301 and U+0308 share a class, so in "е" U+0301 U+0308 the first does
        // not compose, the second is blocked, and the result is "е", not "ё".
        const char32_t composed = blocking_class < cls ? Compose(c, mark) : 0;
        if (composed != 0) {
          // The composed character is the base for the next mark, so several marks can be absorbed
          // one after another.
          c = composed;
        } else {
          blocking_class = std::max(blocking_class, cls);
        }
      }
      i = run_end;  // accents left over are dropped
    }
    // The lookup comes after composing, so a letter whose composed form Windows-1251 lacks becomes
    // kUnmappable instead of its bare base.
    out += EncodeChar(c);
  }
  return out;
}

std::optional<std::u32string> DecodeUtf8(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    char32_t c;
    const size_t length = DecodeUtf8At(utf8, i, c);
    if (length == 0) return std::nullopt;
    out += c;
    i += length;
  }
  return out;
}

std::string Utf8ToCp1251(std::string_view utf8) {
  std::u32string code_points;
  code_points.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    char32_t c;
    const size_t length = DecodeUtf8At(utf8, i, c);
    if (length == 0) {
      code_points += U'\uFFFD';
      ++i;
    } else {
      code_points += c;
      i += length;
    }
  }
  return EncodeCp1251(code_points);
}

}  // namespace tolkar
