// Finding and wrapping a pattern in Windows-1251 text, optionally without regard to case.
// Positions are 1-based; 0 means "not found". The finders take the pattern first, the wrapper
// the text first, each as its callers have always written it.
#ifndef TOLKAR_TEXT_FIND_H_
#define TOLKAR_TEXT_FIND_H_

#include <string.h>  // memmem

#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/fold.h"

namespace tolkar {

// ReplaceAllFolded carries on at most this many characters of the text behind each occurrence;
// the rest is dropped. Example: with a 1,500,000-character text holding the pattern only at
// position 1, the result keeps the pattern plus the next 999,999 characters.
inline constexpr size_t kCarryLimit = 999'999;

// Fold flag values the callers pass to FindFolded.
inline constexpr int kFold = -1;
inline constexpr int kNoFold = 0;

// Returns the 1-based position of the leftmost occurrence of `pattern` in `text`, or 0.
// Any non-zero `fold` compares the FoldCase copies of both. An empty pattern, an empty text
// and a pattern longer than the text all give 0.
// Example: FindFolded("ЁЛКА", "ёлка", kFold) == 1; FindFolded("ЁЛКА", "ёлка", kNoFold) == 0.
int FindFolded(std::string_view pattern, std::string_view text, int fold);

// Returns `text` with each occurrence of `pattern` (compared folded, never overlapping, left to
// right) replaced by `before` + the occurrence in its own case + `after`. The inserted texts are
// never searched again. An empty pattern gives `text` unchanged.
// Example: ReplaceAllFolded("Cat cat CAT", "cat", "[", "]") == "[Cat] [cat] [CAT]".
std::string ReplaceAllFolded(std::string_view text, std::string_view pattern,
                             std::string_view before, std::string_view after);

// Returns the 0-based offset of the leftmost occurrence of `pattern` in `text`, both compared
// byte for byte, or npos. An empty pattern gives npos.
size_t FindBytes(std::string_view pattern, std::string_view text) noexcept;

// Returns the 0-based offset of the first occurrence of `pattern` in buffer[from, end), or npos;
// the same answer as FindBytes on that piece, found faster in a long buffer: sixteen candidate
// starts at a time are kept when both their first and their last byte match, and only those are
// compared in full; the rest of the range goes to memmem.
// REQUIRES: !pattern.empty(), from <= end <= buffer.size().
// Defined here so that the scan's loop inlines it.
inline size_t FindBytesIn(std::string_view buffer, size_t from, size_t end,
                          std::string_view pattern) noexcept {
  const char* const data = buffer.data();
  const size_t n = pattern.size();
#if defined(__SSE2__)
  if (n >= 2) {
    const __m128i first = _mm_set1_epi8(pattern[0]);
    const __m128i last = _mm_set1_epi8(pattern[n - 1]);
    // The block at `from` holds the starts from..from+15; the last bytes of those occurrences
    // lie up to from+14+n, which must stay before `end`.
    for (; from + n + 15 <= end; from += 16) {
      const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + from));
      const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + from + n - 1));
      auto mask = static_cast<unsigned>(_mm_movemask_epi8(
          _mm_and_si128(_mm_cmpeq_epi8(starts, first), _mm_cmpeq_epi8(ends, last))));
      for (; mask != 0; mask &= mask - 1) {
        const size_t at = from + static_cast<size_t>(__builtin_ctz(mask));
        if (std::memcmp(data + at + 1, pattern.data() + 1, n - 2) == 0) return at;
      }
    }
  }
#endif
  if (end - from < n) return std::string_view::npos;
  const void* hit = memmem(data + from, end - from, pattern.data(), n);
  return hit == nullptr ? std::string_view::npos
                        : static_cast<size_t>(static_cast<const char*>(hit) - data);
}

// Returns the offset of the first byte of text[from, ...) that is `a` or `b`, or npos; sixteen
// bytes are compared at a time. Example: FindEitherByte("ab\r\n", 0, '\r', '\n') == 2.
// REQUIRES: from <= text.size().
inline size_t FindEitherByte(std::string_view text, size_t from, char a, char b) noexcept {
  const char* const data = text.data();
  size_t i = from;
#if defined(__SSE2__)
  const __m128i want_a = _mm_set1_epi8(a);
  const __m128i want_b = _mm_set1_epi8(b);
  for (; i + 16 <= text.size(); i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(block, want_a), _mm_cmpeq_epi8(block, want_b))));
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(mask));
  }
#endif
  for (; i < text.size(); ++i) {
    if (data[i] == a || data[i] == b) return i;
  }
  return std::string_view::npos;
}

// The bytes that fold to each byte (kFoldMap's preimage), four to a byte: a byte no other
// folds to is repeated. Example: 'a' gives a A a a; 'е' (0xE5) gives е Е Ё ё; 'A' gives A A A A
// (nothing folds to a capital, so a folded pattern never holds one).
inline constexpr std::array<std::array<unsigned char, 4>, 256> kUnfoldMap = [] {
  std::array<std::array<unsigned char, 4>, 256> map{};
  std::array<int, 256> filled{};
  for (int b = 0; b < 256; ++b) map[b].fill(static_cast<unsigned char>(b));
  for (int b = 0; b < 256; ++b) {
    const unsigned char folded = kFoldMap[b];
    if (folded == b) continue;
    map[folded][++filled[folded]] = static_cast<unsigned char>(b);
  }
  for (int b = 0; b < 256; ++b) {
    for (int k = filled[b] + 1; k < 4; ++k) map[b][k] = map[b][k - 1];
  }
  return map;
}();

// True when FoldCase(text[0, size)) equals folded[0, size).
inline bool EqualsFolded(const char* text, const char* folded, size_t size) noexcept {
  for (size_t i = 0; i < size; ++i) {
    if (FoldChar(text[i]) != folded[i]) return false;
  }
  return true;
}

// The ways FindFoldedIn can compare: a start at a time, sixteen (SSE2) or thirty-two (AVX2).
enum class FindWidth { kOne, kSixteen, kThirtyTwo };
// The widest this processor has.
FindWidth WidestFind() noexcept;

// Returns the 0-based offset of the first occurrence of `folded_pattern` in the FoldCase of
// buffer[from, end), or npos: the answer of FindBytesIn over a folded copy of the buffer,
// without one. With a width above one, a block of candidate starts at a time is kept when their
// first and last bytes are among the bytes that fold to the pattern's first and last byte
// (kUnfoldMap), and only those are compared in full, folded; the rest of the range is compared
// a start at a time. `width` must be one the processor has (WidestFind() or below); every width
// gives the same answer.
// REQUIRES: !folded_pattern.empty(), folded_pattern == FoldCase(folded_pattern),
// from <= end <= buffer.size().
size_t FindFoldedIn(std::string_view buffer, size_t from, size_t end,
                    std::string_view folded_pattern, FindWidth width = WidestFind()) noexcept;

// FindBytesIn with a block of candidate starts as wide as `width`: the same answer, thirty-two
// starts at a time where the processor has AVX2. REQUIRES: as FindBytesIn, and `width` one the
// processor has.
size_t FindBytesWide(std::string_view buffer, size_t from, size_t end, std::string_view pattern,
                     FindWidth width = WidestFind()) noexcept;

}  // namespace tolkar

#endif  // TOLKAR_TEXT_FIND_H_
