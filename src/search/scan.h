// The first half of a search: the range of cards a mode scans, and the scan that writes exact
// cards at once and records every other card holding the query in MatchList (at most 999).
// Everything here reads the store only; a ScanResult lives for one search.
#ifndef TOLKAR_SEARCH_SCAN_H_
#define TOLKAR_SEARCH_SCAN_H_

#include <array>
#include <cassert>
#include <cstdint>
#include <functional>
#include <string_view>

#include "dictionary/card_store.h"
#include "dictionary/letter_index.h"
#include "search/search_window.h"

namespace tolkar {

// Both work lists have room for 1001 entries, and the scan records at most 999 matches.
// Example: with 1,500 cards holding the query, cards 0..998 of them (in card order) are
// recorded, the remaining 501 are only counted (ScanResult::passed_over), and exact cards among
// them are still written.
inline constexpr int32_t kWorkListCapacity = 1001;
inline constexpr int32_t kMatchLimit = 999;

// MatchKind: where in the card the match lies.
inline constexpr int32_t kHeadwordMatch = 2;
inline constexpr int32_t kArticleMatch = 3;

// Returns kArticleMatch when the card's first pair of spaces stands before `position`, and
// kHeadwordMatch otherwise. A card without two spaces in a row counts its pair as position 0,
// so any match in it is kArticleMatch, except position 0 (whole word), which is kHeadwordMatch.
// Example: MatchKindOf("ram  баран", 1) == 2; MatchKindOf("ram  баран", 6) == 3.
int32_t MatchKindOf(std::string_view card, int32_t position);

// One recorded match. The card is kept by its number in the store, which outlives every search.
struct MatchEntry {
  int32_t position = 0;  // 1-based position of the match in the card; 0 only from the whole-word
                         // filter
  int32_t card = 0;      // number of the card in the CardStore
};

// MatchList: the matches in scan order (ascending card number).
class MatchList {
 public:
  // Returns the number of filled entries, 0..kMatchLimit.
  int32_t count() const { return count_; }
  bool full() const { return count_ >= kMatchLimit; }
  // REQUIRES: 0 <= i < count().
  const MatchEntry& entry(int32_t i) const {
    assert(0 <= i && i < count_);
    return entries_[i];
  }
  // REQUIRES: !full(). Appends (position, card).
  void Record(int32_t position, int32_t card) {
    assert(!full());
    entries_[count_++] = MatchEntry{position, card};
  }
  void Clear() { count_ = 0; }

 private:
  std::array<MatchEntry, kWorkListCapacity> entries_{};
  int32_t count_ = 0;
};

// The first and the last card number to scan, both inclusive; empty when last < first.
struct CardRange {
  int32_t first = 0;
  int32_t last = -1;
  friend bool operator==(const CardRange&, const CardRange&) = default;
};

// What a scan leaves for the ranking.
struct ScanResult {
  MatchList matches;
  int32_t exact_card = -1;  // number of the last exact card found; -1 when there is none
  // True when the scan stopped on the first exact card (mode Exact). Then `matches` is left
  // empty and the counts below 0: the search ends there and reads them not.
  bool stopped_on_exact = false;
  // The cards the limit left out: those MatchList would also hold if it had no limit, and how
  // many of them would be kHeadwordMatch at the position they would be recorded with.
  int32_t passed_over = 0;
  int32_t passed_over_in_headword = 0;
};

struct ScanOptions {
  bool fold = false;           // compare through FoldCase ("ignore case" checked)
  bool whole_word = false;     // the whole-word filter applies
  bool stop_on_exact = false;  // mode Exact: the first exact card ends the scan
  // Only whether some card holds the query is read (a mode that writes none of its entries):
  // one match is recorded and nothing is counted past it; the exact cards are the same.
  // REQUIRES: stop_on_exact (whose first pass finds any exact card of the range).
  bool first_match_only = false;
};

// Called with the number of each exact card, in card order, as the scan finds it.
using ExactCardSink = std::function<void(int32_t card)>;

// Whether no card of the store begins with the folded first letter of `query`, so that none can
// be exact for it: `index` has no entry of that letter, and the letter is one that starts an
// entry (not an apostrophe, a hyphen-minus, an em dash or the bullet). REQUIRES: !query.empty().
bool NoCardBeginsWith(const LetterIndex& index, std::string_view query);

// Returns the range that `mode` scans for `query`. REQUIRES: !query.empty().
// Modes PartOfWord and InTranslation: the whole store. Mode Exact: the run of cards of the
// query's folded first letter in `index`, running to the last card when that run is the last
// entry; the whole store when the letter has no entry. When the letter has several entries (a
// store not grouped by first letter) the whole store is scanned too, so that every card of the
// letter is found.
// Example: index a/0, b/3, е/5 over 8 cards: "bee" gives 3..4, "ель" 5..7, "7up" 0..7.
CardRange ScanRange(const CardStore& store, const LetterIndex& index, std::string_view query,
                    SearchMode mode);

// Scans cards range.first..range.last of `store` for `query` and returns what it found.
// A card holds the query when FindFolded(query, card, fold) > 0. A card is exact when it begins
// with the query and two spaces (compared folded when folding): each exact card is passed to
// `on_exact` at once and never recorded; with stop_on_exact the first one ends the scan. Every
// other card holding the query is recorded with the position of its first occurrence (or what
// the whole-word filter decides) while MatchList has room, and counted in `passed_over` after.
// The whole-word filter looks at the first occurrence only: the character before it (the
// occurrence's own first character when it starts the card) must be one of space ' - and em
// dash (151), the character after it (a space past the end of the card) one of space ! ' , - .
// and ;. An accepted card is recorded with the position of " query " in the card, 0 if none.
// A query holding CR, LF or NUL matches no card. REQUIRES: !query.empty(), range within store.
// Searches the store's whole text at once, folding each byte as it compares it when folding
// (it reads no folded copy, so the store need not have one), and maps each hit to its card.
ScanResult Scan(const CardStore& store, std::string_view query, CardRange range,
                const ScanOptions& options, const ExactCardSink& on_exact);

// The same scan card by card through FindFolded, as plainly as it can be written: the
// reference the fast Scan is checked against. Gives the same result as Scan, also on a stop,
// where it likewise leaves the matches empty.
ScanResult ScanPlain(const CardStore& store, std::string_view query, CardRange range,
                     const ScanOptions& options, const ExactCardSink& on_exact);

}  // namespace tolkar

#endif  // TOLKAR_SEARCH_SCAN_H_
