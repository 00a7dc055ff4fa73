/*
 * Finds the first place where a byte pattern occurs in a text, byte for byte or with case folded,
 * and can wrap such places in markers. The range searches take a width that picks how many starts
 * are tested per step; WidestFind tells which width the running processor supports. The vector
 * loops here compare only the pattern's first and last byte at many starts at once, check the
 * middle where both agree, and leave the last starts of the range to a narrower search. The
 * whole-text functions use memmem instead, on folded copies when case is ignored.
 */
#include "text/find.h"

#include <string.h>  // memmem

#include "text/fold.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Set for x86 targets whatever the build flags are: the AVX2 functions carry their own target
// attribute, and whether they may run is decided at run time by WidestFind.
#define TOLKAR_FIND_AVX2 1
#endif

namespace tolkar {
namespace {

// The starts from..end-n of one range compared a start at a time.
size_t FindFoldedOneByOne(const char* data, size_t from, size_t end, const char* pattern,
                          size_t n) noexcept {
  // The last start tried is end - n: with n = 3 and end = 5, starts 0, 1 and 2. A range shorter
  // than the pattern gives npos without a read. The vector loops rely on both when they hand over
  // their remainder.
  for (; from + n <= end; ++from) {
    // Only the text is folded here, so the pattern must arrive folded and hold at least one byte.
    // The first-byte test spares most starts the full comparison.
    if (FoldChar(data[from]) == pattern[0] && EqualsFolded(data + from, pattern, n)) return from;
  }
  return std::string_view::npos;
}

#if defined(__SSE2__)
// Sixteen starts at a time; `kWide` when an end byte has four preimages (е), else two.
template <bool kWide>
size_t FindFoldedSixteen(const char* data, size_t from, size_t end, const char* pattern,
                         size_t n) noexcept {
  // A row of kUnfoldMap holds the raw bytes that fold to one folded byte. Comparing the text with
  // these avoids folding the whole block.
  const auto& first = kUnfoldMap[static_cast<unsigned char>(pattern[0])];
  const auto& last = kUnfoldMap[static_cast<unsigned char>(pattern[n - 1])];
  const auto set = [](unsigned char b) { return _mm_set1_epi8(static_cast<char>(b)); };
  const __m128i f0 = set(first[0]), f1 = set(first[1]), f2 = set(first[2]), f3 = set(first[3]);
  const __m128i l0 = set(last[0]), l1 = set(last[1]), l2 = set(last[2]), l3 = set(last[3]);
  const auto in = [](__m128i x, __m128i v0, __m128i v1, __m128i v2, __m128i v3) {
    __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(x, v0), _mm_cmpeq_epi8(x, v1));
    if constexpr (kWide) {
      hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(x, v2), _mm_cmpeq_epi8(x, v3)));
    }
    return hit;
  };
  // As in FindBytesIn: the block at `from` holds the starts from..from+15, whose last bytes lie
  // up to from+14+n, before `end`.
  for (; from + n + 15 <= end; from += 16) {
    const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + from));
    const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + from + n - 1));
    auto mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(in(starts, f0, f1, f2, f3), in(ends, l0, l1, l2, l3))));
    // Bit k of the mask stands for start from + k. Taking the lowest set bit and then clearing it
    // visits candidates left to right, so the first one confirmed is the leftmost match.
    for (; mask != 0; mask &= mask - 1) {
      const size_t at = from + static_cast<size_t>(__builtin_ctz(mask));
      // Both end bytes are already matched, so only the n - 2 between them are left. For n = 1
      // that subtraction would wrap around, and for n = 2 there is nothing between; both are
      // complete matches here.
      if (n <= 2 || EqualsFolded(data + at + 1, pattern + 1, n - 2)) return at;
    }
  }
  return FindFoldedOneByOne(data, from, end, pattern, n);
}
#endif

#if defined(TOLKAR_FIND_AVX2)
// The same, thirty-two starts at a time.
template <bool kWide>
__attribute__((target("avx2"))) size_t FindFoldedThirtyTwo(const char* data, size_t from,
                                                           size_t end, const char* pattern,
                                                           size_t n) noexcept {
  const auto& first = kUnfoldMap[static_cast<unsigned char>(pattern[0])];
  const auto& last = kUnfoldMap[static_cast<unsigned char>(pattern[n - 1])];
  const auto broadcast = [](unsigned char b) { return static_cast<char>(b); };
  const __m256i f0 = _mm256_set1_epi8(broadcast(first[0]));
  const __m256i f1 = _mm256_set1_epi8(broadcast(first[1]));
  const __m256i f2 = _mm256_set1_epi8(broadcast(first[2]));
  const __m256i f3 = _mm256_set1_epi8(broadcast(first[3]));
  const __m256i l0 = _mm256_set1_epi8(broadcast(last[0]));
  const __m256i l1 = _mm256_set1_epi8(broadcast(last[1]));
  const __m256i l2 = _mm256_set1_epi8(broadcast(last[2]));
  const __m256i l3 = _mm256_set1_epi8(broadcast(last[3]));
  // With n = 3 and from = 0 the range must hold at least 34 bytes: the second load covers bytes 2
  // to 33.
  for (; from + n + 31 <= end; from += 32) {
    const __m256i starts = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + from));
    const __m256i ends = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + from + n - 1));
    __m256i at_start =
        _mm256_or_si256(_mm256_cmpeq_epi8(starts, f0), _mm256_cmpeq_epi8(starts, f1));
    __m256i at_end = _mm256_or_si256(_mm256_cmpeq_epi8(ends, l0), _mm256_cmpeq_epi8(ends, l1));
    if constexpr (kWide) {
      at_start = _mm256_or_si256(
          at_start, _mm256_or_si256(_mm256_cmpeq_epi8(starts, f2), _mm256_cmpeq_epi8(starts, f3)));
      at_end = _mm256_or_si256(
          at_end, _mm256_or_si256(_mm256_cmpeq_epi8(ends, l2), _mm256_cmpeq_epi8(ends, l3)));
    }
    // Start 31 sets the top bit, which makes the int result negative; as unsigned, the bit steps
    // below stay well defined.
    auto mask = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_and_si256(at_start, at_end)));
    for (; mask != 0; mask &= mask - 1) {
      const size_t at = from + static_cast<size_t>(__builtin_ctz(mask));
      if (n <= 2 || EqualsFolded(data + at + 1, pattern + 1, n - 2)) return at;
    }
  }
  return FindFoldedOneByOne(data, from, end, pattern, n);
}
#endif

#if defined(TOLKAR_FIND_AVX2)
// FindBytesIn thirty-two starts at a time; the rest of the range goes to FindBytesIn.
__attribute__((target("avx2"))) size_t FindBytesThirtyTwo(std::string_view buffer, size_t from,
                                                          size_t end,
                                                          std::string_view pattern) noexcept {
  const char* const data = buffer.data();
  const size_t n = pattern.size();
  // One-byte patterns skip the loop, since n - 2 below would wrap around. At n = 2 memcmp compares
  // zero bytes and reports equality, which is right because both bytes have matched.
  if (n >= 2) {
    const __m256i first = _mm256_set1_epi8(pattern[0]);
    const __m256i last = _mm256_set1_epi8(pattern[n - 1]);
    for (; from + n + 31 <= end; from += 32) {
      const __m256i starts = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + from));
      const __m256i ends =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + from + n - 1));
      auto mask = static_cast<unsigned>(_mm256_movemask_epi8(
          _mm256_and_si256(_mm256_cmpeq_epi8(starts, first), _mm256_cmpeq_epi8(ends, last))));
      for (; mask != 0; mask &= mask - 1) {
        const size_t at = from + static_cast<size_t>(__builtin_ctz(mask));
        if (std::memcmp(data + at + 1, pattern.data() + 1, n - 2) == 0) return at;
      }
    }
  }
  // `from` now stands at the first start not yet tested, so nothing is skipped or searched twice.
  return FindBytesIn(buffer, from, end, pattern);
}
#endif

}  // namespace

// Offsets count from the start of `buffer`, not from `from`. `from` must not exceed `end`, as
// their difference is unsigned. Pass kThirtyTwo only when WidestFind returned it, because the AVX2
// code runs without a further check.
size_t FindBytesWide(std::string_view buffer, size_t from, size_t end, std::string_view pattern,
                     FindWidth width) noexcept {
#if defined(TOLKAR_FIND_AVX2)
  if (width == FindWidth::kThirtyTwo) return FindBytesThirtyTwo(buffer, from, end, pattern);
#endif
  if (width == FindWidth::kOne) {
    if (end - from < pattern.size()) return std::string_view::npos;
    const void* hit = memmem(buffer.data() + from, end - from, pattern.data(), pattern.size());
    return hit == nullptr ? std::string_view::npos
                          : static_cast<size_t>(static_cast<const char*>(hit) - buffer.data());
  }
  return FindBytesIn(buffer, from, end, pattern);
}

FindWidth WidestFind() noexcept {
#if defined(TOLKAR_FIND_AVX2)
  // The processor is asked once, on the first call; later calls reuse the answer.
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return FindWidth::kThirtyTwo;
#endif
#if defined(__SSE2__)
  return FindWidth::kSixteen;
#else
  return FindWidth::kOne;
#endif
}

// The pattern must be folded and not empty: its first and last bytes are read before any length
// check. The result is an offset into `buffer`, or npos.
size_t FindFoldedIn(std::string_view buffer, size_t from, size_t end,
                    std::string_view folded_pattern, FindWidth width) noexcept {
  const char* const data = buffer.data();
  const char* const pattern = folded_pattern.data();
  const size_t n = folded_pattern.size();
  // Whether an end byte has four preimages (е) or at most two; most take the cheaper test.
  const bool wide = kUnfoldMap[static_cast<unsigned char>(pattern[0])][2] !=
                        kUnfoldMap[static_cast<unsigned char>(pattern[0])][1] ||
                    kUnfoldMap[static_cast<unsigned char>(pattern[n - 1])][2] !=
                        kUnfoldMap[static_cast<unsigned char>(pattern[n - 1])][1];
  switch (width) {
#if defined(TOLKAR_FIND_AVX2)
    case FindWidth::kThirtyTwo:
      return wide ? FindFoldedThirtyTwo<true>(data, from, end, pattern, n)
                  : FindFoldedThirtyTwo<false>(data, from, end, pattern, n);
#endif
#if defined(__SSE2__)
    case FindWidth::kSixteen:
      return wide ? FindFoldedSixteen<true>(data, from, end, pattern, n)
                  : FindFoldedSixteen<false>(data, from, end, pattern, n);
#endif
    // Takes kOne, and also a width whose loop was not compiled for this target.
    default:
      return FindFoldedOneByOne(data, from, end, pattern, n);
  }
}

// The pattern comes first, unlike in the range searches. An empty pattern is never found, although
// memmem by itself would report a match at 0.
size_t FindBytes(std::string_view pattern, std::string_view text) noexcept {
  if (pattern.empty() || pattern.size() > text.size()) return std::string_view::npos;
  const void* hit = memmem(text.data(), text.size(), pattern.data(), pattern.size());
  if (hit == nullptr) return std::string_view::npos;
  return static_cast<size_t>(static_cast<const char*>(hit) - text.data());
}

// Returns a position counted from 1, with 0 for no match or empty input: "b" in "abc" gives 2. A
// nonzero `fold` ignores case; the position then holds for the original text because folding
// replaces bytes one for one.
int FindFolded(std::string_view pattern, std::string_view text, int fold) {
  if (pattern.empty() || text.empty() || pattern.size() > text.size()) return 0;
  size_t at;
  if (fold != 0) {
    at = FindBytes(FoldCase(pattern), FoldCase(text));
  } else {
    at = FindBytes(pattern, text);
  }
  return at == std::string_view::npos ? 0 : static_cast<int>(at + 1);
}

// Keeps each occurrence in its original case and puts `before` and `after` around it. With pattern
// "cat" and the markers "[" and "]", "Cat cat" becomes "[Cat] [cat]". Occurrences do not overlap:
// "aa" in "aaa" gives "[aa]a".
std::string ReplaceAllFolded(std::string_view text, std::string_view pattern,
                             std::string_view before, std::string_view after) {
  std::string result;
  if (pattern.empty()) return std::string(text);
  const std::string folded_pattern = FoldCase(pattern);
  // Must outlive the loop and stay unchanged, since `rest_fold` is a view into it.
  std::string rest_folded = FoldCase(text);
  std::string_view rest = text;
  std::string_view rest_fold = rest_folded;
  const size_t n = pattern.size();
  for (;;) {
    size_t at = FindBytes(folded_pattern, rest_fold);
    if (at == std::string_view::npos) break;
    result.append(rest.substr(0, at));
    result.append(before);
    result.append(rest.substr(at, n));
    result.append(after);
    // The rest behind an occurrence is cut to the carry limit.
    rest = rest.substr(at + n).substr(0, kCarryLimit);
    // Both views are cut alike, so an offset found in the folded text fits the original. After the
    // first match, text beyond kCarryLimit bytes is missing from the result; a text without a
    // match is returned whole.
    rest_fold = rest_fold.substr(at + n).substr(0, kCarryLimit);
  }
  result.append(rest);
  return result;
}

}  // namespace tolkar
