// Reading a text from its front, as the markup reader does: comparing a prefix with the Latin
// letters A..Z counted equal to a..z (no other byte is folded, Cyrillic included), and taking
// a prefix or the text up to a delimiter off the front of a string_view.
#ifndef TOLKAR_TEXT_TAKE_H_
#define TOLKAR_TEXT_TAKE_H_

#include <string_view>

namespace tolkar {

// Whether a prefix is compared byte for byte or with A..Z equal to a..z.
enum class MatchCase { kExact, kLatinFolded };
// Whether what TakeUntil found is taken off the front of the text or left there.
enum class Removal { kKeep, kRemove };
// What TakeUntil gives when the text holds no delimiter.
enum class WhenMissing { kNothing, kAll };

// Returns `c` with A..Z made a..z; every other byte as it is.
constexpr char LowerLatin(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

// Returns true when `a` and `b` have the same length and bytes, A..Z counted equal to a..z.
// Example: EqualLatinFolded("clgreen", "clGreen") is true.
// Inline, as the renderer asks it for every tag it tries on every "<" of every card.
inline bool EqualLatinFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerLatin(a[i]) != LowerLatin(b[i])) return false;
  }
  return true;
}

// Returns true when `text` begins with `prefix`, compared as `match_case` says. A text shorter
// than the prefix never does. Example: StartsWith("<B>x", "<b>", MatchCase::kLatinFolded) is
// true, and false with MatchCase::kExact.
inline bool StartsWith(std::string_view text, std::string_view prefix, MatchCase match_case) {
  if (text.size() < prefix.size()) return false;
  const std::string_view front = text.substr(0, prefix.size());
  return match_case == MatchCase::kLatinFolded ? EqualLatinFolded(front, prefix) : front == prefix;
}

// Returns StartsWith(text, prefix, match_case); when true, the prefix is also taken off the
// front of `text`. Example: with text "<B>x", TakePrefix(text, "<b>", MatchCase::kLatinFolded)
// is true and leaves "x".
inline bool TakePrefix(std::string_view& text, std::string_view prefix, MatchCase match_case) {
  if (!StartsWith(text, prefix, match_case)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

// Returns the part of `text` before the first `delimiter`; with Removal::kRemove that part is
// taken off `text`, which then begins with the delimiter. Without a delimiter it returns all
// of `text` (which kRemove empties) for WhenMissing::kAll, and "" leaving `text` alone for
// WhenMissing::kNothing. Example: with text "ab>cd", TakeUntil(text, ">", WhenMissing::kNothing,
// Removal::kRemove) is "ab" and leaves ">cd".
std::string_view TakeUntil(std::string_view& text, std::string_view delimiter,
                           WhenMissing when_missing, Removal removal);

}  // namespace tolkar

#endif  // TOLKAR_TEXT_TAKE_H_
