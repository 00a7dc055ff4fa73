/*
 * Searches raw bytes or folded copies with memmem, and wraps the occurrences found. Folding keeps
 * every position, so an offset found in a folded copy also cuts the original text.
 */
#include "text/find.h"

#include <string.h>  // memmem

#include "text/fold.h"

namespace tolkar {

size_t FindBytes(std::string_view pattern, std::string_view text) noexcept {
  // memmem would report an empty pattern as found at the start; here it counts as not found.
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
  // The two views advance in step: the folded one is searched, and this one supplies the output in
  // its own case.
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
    // Must be cut exactly as `rest` is, or later offsets would point at the wrong characters
    // there.
    rest_fold = rest_fold.substr(at + n).substr(0, kCarryLimit);
  }
  result.append(rest);
  return result;
}

}  // namespace tolkar
