// The ranking of a search: the recorded matches ordered by match position (card order within a
// position), each formatted as markup and tagged with where its match lies. A ResultList lives
// for one search; a search started while another writes has its own.
#ifndef TOLKAR_SEARCH_RANK_H_
#define TOLKAR_SEARCH_RANK_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dictionary/card_store.h"
#include "search/scan.h"

namespace tolkar {

// The element of the ResultList: (MatchKind, markup of the card).
struct dicCard {
  int32_t kind = 0;
  std::string text;
};

// ResultList: the ranked entries in display order. Room for kWorkListCapacity entries is set
// aside once; it holds as many entries as MatchList, so it never grows past that.
class ResultList {
 public:
  ResultList() {
    entries_.reserve(kWorkListCapacity);
    cards_.reserve(kWorkListCapacity);
  }
  int32_t count() const { return static_cast<int32_t>(entries_.size()); }
  // REQUIRES: 0 <= i < count().
  const dicCard& entry(int32_t i) const { return entries_[i]; }
  // The number of the entry's card in the store. REQUIRES: 0 <= i < count().
  int32_t card(int32_t i) const { return cards_[i]; }
  // REQUIRES: count() < kWorkListCapacity.
  void Append(int32_t kind, std::string markup, int32_t card) {
    entries_.push_back({kind, std::move(markup)});
    cards_.push_back(card);
  }

 private:
  std::vector<dicCard> entries_;
  std::vector<int32_t> cards_;
};

// Returns the indices of `matches` in display order: ascending position, card order within a
// position. Example: positions 5, 1, 5, 0 give 3, 1, 0, 2.
std::vector<int32_t> RankOrder(const MatchList& matches);

// Returns the ResultList of `matches`: every entry once, in RankOrder, each the FormatCard
// markup of its card and `query` with its MatchKind. REQUIRES: !query.empty(), the cards of
// `matches` within `store`.
ResultList RankMatches(const CardStore& store, const MatchList& matches, std::string_view query);

}  // namespace tolkar

#endif  // TOLKAR_SEARCH_RANK_H_
