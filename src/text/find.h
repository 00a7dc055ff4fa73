// Finding and wrapping a pattern in Windows-1251 text, optionally without regard to case.
// Positions are 1-based; 0 means "not found". The finders take the pattern first, the wrapper
// the text first, each as its callers have always written it.
#ifndef TOLKAR_TEXT_FIND_H_
#define TOLKAR_TEXT_FIND_H_

#include <cstddef>
#include <string>
#include <string_view>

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
size_t FindBytesIn(std::string_view buffer, size_t from, size_t end,
                   std::string_view pattern) noexcept;

}  // namespace tolkar

#endif  // TOLKAR_TEXT_FIND_H_
