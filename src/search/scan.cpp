#include "search/scan.h"

#include <cstring>
#include <string>

#include "dictionary/headword.h"
#include "search/search_modes.h"
#include "text/find.h"
#include "text/fold.h"

namespace tolkar {
namespace {

constexpr char kEmDash = '\x97';  // 151

bool AcceptedBefore(char c) { return c == ' ' || c == '\'' || c == '-' || c == kEmDash; }

bool AcceptedAfter(char c) {
  return c == ' ' || c == '!' || c == '\'' || c == ',' || c == '-' || c == '.' || c == ';';
}

// Cards never hold a line end or a NUL, so a query with one of them occurs in no card.
bool CanOccurInCard(std::string_view query) {
  return query.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// The whole-word filter for a card whose first occurrence of the query is at `position`.
// `card` is the card as stored (the two characters are taken unfolded); `spaced` is " query "
// as the comparisons see it (folded when `fold`). Returns false when the card is dropped;
// otherwise sets `recorded` to the position of " query " (0 if none).
bool WholeWord(std::string_view card, bool fold, size_t query_length, int32_t position,
               std::string_view spaced, int32_t& recorded) {
  const size_t p = static_cast<size_t>(position);
  // At the start of the card the occurrence's own first character stands for the one before.
  const char before = p == 1 ? card[0] : card[p - 2];
  // The card is read with one space appended, so an occurrence that ends it is followed by one.
  const size_t after_index = p - 1 + query_length;
  const char after = after_index < card.size() ? card[after_index] : ' ';
  if (!AcceptedBefore(before) || !AcceptedAfter(after)) return false;
  const size_t at = card.size() < spaced.size() ? std::string_view::npos
                    : fold                      ? FindFoldedIn(card, 0, card.size(), spaced)
                                                : FindBytes(spaced, card);
  recorded = at == std::string_view::npos ? 0 : static_cast<int32_t>(at + 1);
  return true;
}

// True when `card` begins with `query` and two spaces, compared folded when `fold` (then
// `query` is folded already).
bool IsExact(std::string_view card, std::string_view query, bool fold) {
  if (card.size() < query.size() + kHeadwordSeparator.size() ||
      std::memcmp(card.data() + query.size(), kHeadwordSeparator.data(),
                  kHeadwordSeparator.size()) != 0) {
    return false;
  }
  return fold ? EqualsFolded(card.data(), query.data(), query.size())
              : std::memcmp(card.data(), query.data(), query.size()) == 0;
}

// Records card `n` at `recorded` while MatchList has room; past the limit only counts it.
void Count(ScanResult& result, std::string_view card, int32_t recorded, int32_t n) {
  if (!result.matches.full()) {
    result.matches.Record(recorded, n);
    return;
  }
  ++result.passed_over;
  if (MatchKindOf(card, recorded) == kHeadwordMatch) ++result.passed_over_in_headword;
}

}  // namespace

int32_t MatchKindOf(std::string_view card, int32_t position) {
  const size_t pair = FindBytes(kHeadwordSeparator, card);
  const int32_t pair_position = pair == std::string_view::npos ? 0 : static_cast<int32_t>(pair + 1);
  return pair_position < position ? kArticleMatch : kHeadwordMatch;
}

bool NoCardBeginsWith(const LetterIndex& index, std::string_view query) {
  const auto letter = static_cast<uint8_t>(FoldChar(query[0]));
  if (letter == 39 || letter == 45 || letter == 151 || letter == 149) return false;
  for (int32_t k = 0; k < index.count(); ++k) {
    if (index.entry(k).letter == letter) return false;
  }
  return true;
}

CardRange ScanRange(const CardStore& store, const LetterIndex& index, std::string_view query,
                    SearchMode mode) {
  const CardRange whole{0, store.count() - 1};
  if (!RuleOf(mode).letter_run) return whole;
  const auto letter = static_cast<uint8_t>(FoldChar(query[0]));
  CardRange range = whole;
  int entries_of_letter = 0;
  for (int32_t k = 0; k < index.count(); ++k) {
    if (index.entry(k).letter != letter) continue;
    ++entries_of_letter;
    range.first = index.entry(k).first_card;
    if (k + 1 < index.count()) range.last = index.entry(k + 1).first_card - 1;
  }
  // A letter with several runs (cards not grouped by first letter): taking the last run's start
  // and some run's end can give an empty or wrong range and miss a card that is there, so the
  // whole store is scanned instead.
  if (entries_of_letter > 1) return whole;
  return range;
}

ScanResult Scan(const CardStore& store, std::string_view query, CardRange range,
                const ScanOptions& options, const ExactCardSink& on_exact) {
  ScanResult result;
  if (range.last < range.first || !CanOccurInCard(query)) return result;

  // The whole text answers for every card at once; folding, each byte is folded as it is
  // compared (FindFoldedIn), so no folded copy of the text is read or needed.
  const bool fold = options.fold;
  const std::string pattern = fold ? FoldCase(query) : std::string(query);
  const std::string_view buffer = store.text();

  if (options.stop_on_exact) {
    // Mode Exact ends on the first exact card and reads nothing recorded before it, so the
    // card starts alone decide it; the full scan below runs only when there is none.
    for (int32_t n = range.first; n <= range.last; ++n) {
      const std::string_view card = store.card(n);
      if (!card.empty() && (fold ? FoldChar(card[0]) : card[0]) == pattern[0] &&
          IsExact(card, pattern, fold)) {
        result.exact_card = n;
        result.stopped_on_exact = true;
        on_exact(n);
        return result;
      }
    }
  }

  const std::string spaced = options.whole_word ? " " + pattern + " " : std::string();
  const size_t end = store.start(range.last) + store.card(range.last).size();
  size_t at = store.start(range.first);
  while (at < end) {
    const size_t found =
        fold ? FindFoldedIn(buffer, at, end, pattern) : FindBytesWide(buffer, at, end, pattern);
    if (found == std::string_view::npos) break;
    const auto offset = static_cast<uint32_t>(found);
    // The query holds no line end, so a hit lies inside one card.
    const int32_t n = store.CardAt(offset);
    const std::string_view card = store.card(n);
    const auto position = static_cast<int32_t>(offset - store.start(n) + 1);
    // Only the first occurrence in a card counts: go on behind the card and its line end.
    at = store.start(n) + card.size() + 1;

    if (position == 1 && IsExact(card, pattern, fold)) {
      result.exact_card = n;
      if (options.stop_on_exact) {
        result.stopped_on_exact = true;
        on_exact(n);
        return result;
      }
      on_exact(n);
      continue;
    }
    // Past the limit a card is only counted; later exact cards are still found.
    int32_t recorded = position;
    if (options.whole_word && !WholeWord(card, fold, pattern.size(), position, spaced, recorded)) {
      continue;
    }
    Count(result, store.card(n), recorded, n);
    // No exact card is left to find: the first pass of stop_on_exact found none.
    if (options.first_match_only) return result;
  }
  return result;
}

ScanResult ScanPlain(const CardStore& store, std::string_view query, CardRange range,
                     const ScanOptions& options, const ExactCardSink& on_exact) {
  ScanResult result;
  const int fold = options.fold ? kFold : kNoFold;
  const std::string exact_pattern = std::string(query) + std::string(kHeadwordSeparator);
  const std::string spaced = " " + std::string(query) + " ";
  for (int32_t n = range.first; n <= range.last; ++n) {
    const std::string_view card = store.card(n);
    const int position = FindFolded(query, card, fold);
    if (position == 0) continue;
    if (FindFolded(exact_pattern, card, fold) == 1) {
      result.exact_card = n;
      on_exact(n);
      if (options.stop_on_exact) {
        result.matches.Clear();
        result.passed_over = result.passed_over_in_headword = 0;
        result.stopped_on_exact = true;
        return result;
      }
      continue;
    }
    // The one match kept, the exact cards are still looked for.
    if (options.first_match_only && result.matches.count() > 0) continue;
    if (!options.whole_word) {
      Count(result, card, position, n);
      continue;
    }
    const std::string padded = std::string(card) + " ";
    const char before = position == 1 ? card[0] : card[position - 2];
    const char after = padded[position - 1 + query.size()];
    if (!AcceptedBefore(before) || !AcceptedAfter(after)) continue;
    Count(result, card, FindFolded(spaced, card, fold), n);
  }
  return result;
}

}  // namespace tolkar
