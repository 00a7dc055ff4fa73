/*
 * Splits a view without copying: the returned part and the shortened text both point into the
 * caller's buffer.
 */
#include "text/take.h"

namespace tolkar {
std::string_view TakeUntil(std::string_view& text, std::string_view delimiter,
                           WhenMissing when_missing, Removal removal) {
  const size_t at = text.find(delimiter);
  if (at == std::string_view::npos) {
    if (when_missing == WhenMissing::kNothing) return {};
    const std::string_view all = text;
    if (removal == Removal::kRemove) text = text.substr(text.size());
    return all;
  }
  // An empty delimiter is found at 0, so nothing is taken.
  const std::string_view before = text.substr(0, at);
  if (removal == Removal::kRemove) text.remove_prefix(at);
  return before;
}

}  // namespace tolkar
