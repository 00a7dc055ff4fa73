#include "presentation/card_formatter.h"

#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dictionary/headword.h"
#include "presentation/markup_tags.h"
#include "text/find.h"
#include "text/fold.h"

namespace tolkar {
namespace {

constexpr std::string_view kHeadOpen = "<b><i>";
constexpr std::string_view kHeadClose = "= </b></i>";
constexpr std::string_view kHighlightOpen = "<color=clRed>";
constexpr std::string_view kHighlightClose = "</color>";

// Sense markers, in the order of their passes: row 0 " N." and row 1 " N>" for N = 1..25,
// row 2 " L>" for the 25 letters L = а (0xE0) .. ш (0xF8). Row 1 spells its colour "clgreen".
constexpr int kMaxSenseNumber = 25;
constexpr unsigned char kFirstSenseLetter = 0xE0;  // а
constexpr unsigned char kLastSenseLetter = 0xF8;   // ш; щ (0xF9) and after are no markers
constexpr std::array<std::string_view, 3> kMarkOpen = {"<b><color=clMaroon>", "<b><color=clgreen>",
                                                       "<b><color=clBlue>"};
constexpr std::string_view kMarkClose = "</color></b>";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Returns the length of the sense marker that starts at markup[i], 0 when none does, and sets
// `row`. A marker is a space, then 1..25 without a leading zero and "." (row 0) or ">" (row 1),
// or a letter that folds into а..ш and ">" (row 2). Example: " 10." is one marker of length 4;
// " 1" followed by "0." is none for the pass of 1, and " 26." and " 0." are none at all.
size_t MarkerAt(std::string_view markup, size_t i, int& row) {
  if (markup[i] != ' ' || i + 2 >= markup.size()) return 0;
  // Every marker has a digit, "." or ">" two bytes on, which most blanks of a card have not.
  const char third = markup[i + 2];
  if (third != '.' && third != '>' && !IsDigit(third)) return 0;
  const char c = markup[i + 1];
  if (c >= '1' && c <= '9') {
    size_t end = i + 2;
    int number = c - '0';
    if (IsDigit(markup[end])) {
      number = number * 10 + (markup[end] - '0');
      ++end;
      if (number > kMaxSenseNumber || end >= markup.size()) return 0;
    }
    if (markup[end] == '.') {
      row = 0;
    } else if (markup[end] == '>') {
      row = 1;
    } else {
      return 0;
    }
    return end + 1 - i;
  }
  const auto folded = static_cast<unsigned char>(FoldChar(c));
  if (folded >= kFirstSenseLetter && folded <= kLastSenseLetter && markup[i + 2] == '>') {
    row = 2;
    return 3;
  }
  return 0;
}

// Colours the sense markers by 75 ReplaceAllFolded passes, one per marker in the order of the
// rows.
std::string MarkSensesByPasses(std::string markup) {
  for (int row = 0; row < 2; ++row) {
    for (int n = 1; n <= kMaxSenseNumber; ++n) {
      const std::string marker = " " + std::to_string(n) + (row == 0 ? "." : ">");
      markup = ReplaceAllFolded(markup, marker, kMarkOpen[row], kMarkClose);
    }
  }
  for (int letter = kFirstSenseLetter; letter <= kLastSenseLetter; ++letter) {
    const char marker[] = {' ', static_cast<char>(letter), '>'};
    markup = ReplaceAllFolded(markup, std::string_view(marker, 3), kMarkOpen[2], kMarkClose);
  }
  return markup;
}

// Calls on_blank(i) for each i where text[i] is a blank, in order. A blank is every few bytes of
// a card, so sixteen bytes are compared at a time rather than a find call made per blank.
template <typename OnBlank>
void ForEachBlank(std::string_view text, OnBlank on_blank) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i blank = _mm_set1_epi8(' ');
  for (; i + 16 <= text.size(); i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, blank)));
    while (mask != 0) {
      on_blank(i + static_cast<size_t>(__builtin_ctz(mask)));
      mask &= mask - 1;
    }
  }
#endif
  for (; i < text.size(); ++i) {
    if (text[i] == ' ') on_blank(i);
  }
}

// Colours the sense markers in one left-to-right scan. The passes give the same text: every marker
// starts with a space and holds no other, so two occurrences never overlap, and the tags a pass
// inserts hold no space, so no pass finds a marker the scan would not. Only the carry limit of
// ReplaceAllFolded can make the passes differ; the caller falls back to them when it could.
std::string MarkSensesInOneScan(std::string_view markup) {
  std::string out;
  out.reserve(markup.size() + markup.size() / 4);
  size_t copied = 0;
  size_t next = 0;  // markers end here; a blank before it lies inside the last one
  ForEachBlank(markup, [&](size_t at) {
    if (at < next) return;
    int row = 0;
    const size_t length = MarkerAt(markup, at, row);
    if (length == 0) return;
    out.append(markup.substr(copied, at - copied));
    out.append(kMarkOpen[row]);
    out.append(markup.substr(at, length));
    out.append(kMarkClose);
    copied = next = at + length;
  });
  out.append(markup.substr(copied));
  return out;
}

// Calls on_text(begin, end) for each stretch of text between tags and on_tag(begin, end) for
// each tag, in order.
template <typename OnText, typename OnTag>
void SplitAtTags(std::string_view markup, OnText on_text, OnTag on_tag) {
  size_t text_start = 0;
  size_t at = markup.find('<');
  while (at != std::string_view::npos) {
    const size_t length = TagLength(markup.substr(at));
    if (length == 0) {  // a "<" that begins no tag is text
      at = markup.find('<', at + 1);
      continue;
    }
    if (at > text_start) on_text(text_start, at);
    on_tag(at, at + length);
    text_start = at + length;
    at = markup.find('<', text_start);
  }
  if (text_start < markup.size()) on_text(text_start, markup.size());
}

// Appends markup[begin, end) to `out` with every occurrence of `folded_query` (FoldCase of the
// query) that `wanted(at)` accepts wrapped in red, found left to right as ReplaceAllFolded finds
// them: after a wrapped one the search goes on behind it, after a refused one a byte further.
// Folds each byte as it compares it (FindFoldedIn). REQUIRES: !folded_query.empty().
template <typename Wanted>
void HighlightStretch(std::string_view markup, size_t begin, size_t end,
                      std::string_view folded_query, Wanted wanted, std::string& out) {
  size_t copied = begin;
  size_t at = begin;
  while (end - at >= folded_query.size()) {
    const size_t found = FindFoldedIn(markup, at, end, folded_query);
    if (found == std::string_view::npos) break;
    if (!wanted(found)) {
      at = found + 1;
      continue;
    }
    out.append(markup.substr(copied, found - copied));
    out.append(kHighlightOpen);
    out.append(markup.substr(found, folded_query.size()));
    out.append(kHighlightClose);
    copied = at = found + folded_query.size();
  }
  out.append(markup.substr(copied, end - copied));
}

// The query highlight, kept out of the tags: wraps every occurrence of the query, folded, in each
// stretch of text between two tags, as ReplaceAllFolded of that stretch does.
// REQUIRES: markup.size() <= kCarryLimit, so the carry limit never cuts a stretch.
std::string HighlightBetweenTags(std::string_view markup, std::string_view query) {
  const std::string folded_query = FoldCase(query);
  std::string out;
  out.reserve(markup.size() + 64);
  SplitAtTags(
      markup,
      [&](size_t begin, size_t end) {
        HighlightStretch(
            markup, begin, end, folded_query, [](size_t) { return true; }, out);
      },
      [&](size_t begin, size_t end) { out.append(markup.substr(begin, end - begin)); });
  return out;
}

// The query highlight through ReplaceAllFolded on each stretch, for markups past the carry limit.
std::string HighlightBetweenTagsByReplace(std::string_view markup, std::string_view query) {
  std::string out;
  SplitAtTags(
      markup,
      [&](size_t begin, size_t end) {
        out.append(ReplaceAllFolded(markup.substr(begin, end - begin), query, kHighlightOpen,
                                    kHighlightClose));
      },
      [&](size_t begin, size_t end) { out.append(markup.substr(begin, end - begin)); });
  return out;
}

bool IsWordByte(char c) {
  const auto b = static_cast<unsigned char>(c);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) || c == '-' || b >= 0xC0 ||
         b == 0xA8 || b == 0xB8;  // А..я, Ё, ё
}

// The query highlight where it stands as a whole word: neither side of it touches a letter, a
// digit or a hyphen of the same stretch of text between tags.
std::string HighlightWholeWordsBetweenTags(std::string_view markup, std::string_view query) {
  const std::string folded_query = FoldCase(query);
  std::string out;
  out.reserve(markup.size() + 64);
  SplitAtTags(
      markup,
      [&](size_t begin, size_t end) {
        const auto whole = [&](size_t at) {
          const size_t after = at + folded_query.size();
          return !(at > begin && IsWordByte(FoldChar(markup[at - 1]))) &&
                 !(after < end && IsWordByte(FoldChar(markup[after])));
        };
        HighlightStretch(markup, begin, end, folded_query, whole, out);
      },
      [&](size_t begin, size_t end) { out.append(markup.substr(begin, end - begin)); });
  return out;
}

}  // namespace

std::string FormatCard(std::string_view card, std::string_view query, QueryHighlight highlight) {
  std::string marked = FormatCard(card, std::string_view());
  if (query.empty()) return marked;
  if (highlight == QueryHighlight::kWholeWords) {
    return HighlightWholeWordsBetweenTags(marked, query);
  }
  if (marked.size() > kCarryLimit) return HighlightBetweenTagsByReplace(marked, query);
  return HighlightBetweenTags(marked, query);
}

std::string FormatCard(std::string_view card, std::string_view query) {
  // The head is the headword and the first blank of the separator; the rest starts with the
  // second one. A card without a separator (HeadwordOf gives all of it) has an empty head.
  const size_t headword = HeadwordOf(card).size();
  const std::string_view head =
      headword == card.size() ? std::string_view() : card.substr(0, headword + 1);
  const std::string_view rest = card.substr(head.size()).substr(0, kArticleLimit);

  // The head in bold italic, closed by "= ", then the article.
  std::string markup;
  markup.reserve(kHeadOpen.size() + head.size() + kHeadClose.size() + rest.size());
  markup.append(kHeadOpen).append(head).append(kHeadClose).append(rest);

  // The sense markers. Markers only add text, so a marked markup within the carry limit means no
  // pass was cut by it and the one scan gave the text of the passes.
  std::string marked = MarkSensesInOneScan(markup);
  if (marked.size() > kCarryLimit) marked = MarkSensesByPasses(std::move(markup));

  // The query in red. An empty query wraps nothing, as with ReplaceAllFolded.
  if (query.empty()) return marked;
  if (marked.size() > kCarryLimit) return HighlightBetweenTagsByReplace(marked, query);
  return HighlightBetweenTags(marked, query);
}

}  // namespace tolkar
