/*
 * Works on views into the caller's characters, without copying text. TakePrefix relies on
 * StartsWith, which settles the length before it compares, so a prefix is removed only when it is
 * wholly there. The taking functions move the front of the caller's view forward, so successive
 * calls read on through the same text.
 */
#include "text/take.h"

namespace tolkar {
namespace {

// Returns `c` with A..Z made a..z; every other byte as it is.
constexpr char LowerLatin(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

}  // namespace

bool EqualLatinFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerLatin(a[i]) != LowerLatin(b[i])) return false;
  }
  return true;
}

bool StartsWith(std::string_view text, std::string_view prefix, MatchCase match_case) {
  if (text.size() < prefix.size()) return false;
  const std::string_view front = text.substr(0, prefix.size());
  return match_case == MatchCase::kLatinFolded ? EqualLatinFolded(front, prefix) : front == prefix;
}

bool TakePrefix(std::string_view& text, std::string_view prefix, MatchCase match_case) {
  if (!StartsWith(text, prefix, match_case)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

std::string_view TakeUntil(std::string_view& text, std::string_view delimiter,
                           WhenMissing when_missing, Removal removal) {
  // An empty delimiter is found at 0, so the result is empty and nothing is removed.
  const size_t at = text.find(delimiter);
  if (at == std::string_view::npos) {
    if (when_missing == WhenMissing::kNothing) return {};
    const std::string_view all = text;
    // This gives an empty view at the end of the old text, not a default-made one.
    if (removal == Removal::kRemove) text = text.substr(text.size());
    return all;
  }
  const std::string_view before = text.substr(0, at);
  if (removal == Removal::kRemove) text.remove_prefix(at);
  return before;
}

}  // namespace tolkar
