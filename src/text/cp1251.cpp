/*
 * Converts between Windows-1251 bytes and Unicode through one table for the high half and its
 * sorted inverse. Text going out passes byte by byte through Cp1251ToUnicode and AppendUtf8. Text
 * coming in is split into code points by DecodeOne; EncodeCp1251 then sorts and composes the
 * accents behind each character, drops those left over and looks the result up. The two UTF-8
 * readers differ in how they take an invalid sequence: DecodeUtf8 gives up the whole text, while
 * Utf8ToCp1251 marks the byte and goes on.
 */
#include "text/cp1251.h"

#include <algorithm>
#include <array>
#include <cstdint>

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

// Bytes 0x80..0xFF; 0x00..0x7F are ASCII.
constexpr char16_t kHighHalf[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // C0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // C8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // D0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // D8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // E0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // E8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // F0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  // F8
};

struct Reverse {
  char16_t code_point;
  unsigned char byte;
};

// kHighHalf inverted and sorted by code point, for the encoder's binary search.
constexpr std::array<Reverse, 127> kReverse = [] {
  // One slot fewer than the 128 high bytes, because 0x98 is skipped below. The size must match the
  // number of mapped bytes: an unfilled slot would stay zero and sort to the front. U+FFFD
  // therefore has no entry, and the encoder turns it into kUnmappable.
  std::array<Reverse, 127> table{};
  size_t n = 0;
  for (int i = 0; i < 128; ++i) {
    if (kHighHalf[i] == 0xFFFD) continue;
    table[n++] = Reverse{kHighHalf[i], static_cast<unsigned char>(0x80 + i)};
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

// Decodes one UTF-8 sequence at text[i]; returns its length, or 0 when it is invalid.
size_t DecodeOne(std::string_view text, size_t i, char32_t& out) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) {
    out = b0;
    return 1;
  }
  size_t length;
  char32_t value;
  // The smallest value that needs a sequence of this length. It exposes overlong forms: C0 AF
  // decodes to 0x2F, which is below 0x80 and is refused.
  char32_t minimum;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, value = b0 & 0x1F, minimum = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, value = b0 & 0x0F, minimum = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, value = b0 & 0x07, minimum = 0x10000;
  } else {
    // A continuation byte (0x80..0xBF) or a byte from 0xF8 up cannot begin a sequence.
    return 0;
  }
  // Checked before the loop, which would otherwise read past the end of a text cut off inside a
  // sequence.
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits. Example: D0 96 starts with 0x10, and (0x10 << 6) |
    // 0x16 gives 0x416, "Ж".
    value = (value << 6) | (b & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  out = value;
  return length;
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
  return b < 0x80 ? b : kHighHalf[b - 0x80];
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
    const size_t length = DecodeOne(utf8, i, c);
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
    const size_t length = DecodeOne(utf8, i, c);
    if (length == 0) {
      code_points += U'\uFFFD';
      // Skipping a single byte lets decoding resume at the next valid start. Example: E2 82 61
      // fails at E2 and again at 82, then reads "a", giving two kUnmappable and "a".
      ++i;
    } else {
      code_points += c;
      i += length;
    }
  }
  return EncodeCp1251(code_points);
}

}  // namespace tolkar
