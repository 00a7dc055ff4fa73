#include "text/find.h"

#include <string.h>  // memmem

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/fold.h"

namespace tolkar {

size_t FindBytes(std::string_view pattern, std::string_view text) noexcept {
  if (pattern.empty() || pattern.size() > text.size()) return std::string_view::npos;
  const void* hit = memmem(text.data(), text.size(), pattern.data(), pattern.size());
  if (hit == nullptr) return std::string_view::npos;
  return static_cast<size_t>(static_cast<const char*>(hit) - text.data());
}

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

std::string ReplaceAllFolded(std::string_view text, std::string_view pattern,
                             std::string_view before, std::string_view after) {
  std::string result;
  if (pattern.empty()) return std::string(text);
  const std::string folded_pattern = FoldCase(pattern);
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
    rest_fold = rest_fold.substr(at + n).substr(0, kCarryLimit);
  }
  result.append(rest);
  return result;
}

size_t FindBytesIn(std::string_view buffer, size_t from, size_t end,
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

}  // namespace tolkar
