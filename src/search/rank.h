// The ranking of a search: the recorded matches ordered by match position (card order within a
// position), each formatted as markup and tagged with where its match lies. A ResultList lives
// for one search; a search started while another writes has its own.
#ifndef TOLKAR_SEARCH_RANK_H_
#define TOLKAR_SEARCH_RANK_H_

#include <cstdint>
#include <memory>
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
//
// RankMatches may leave the markups of a long list to threads that format them while the first
// entries are already read: entry(i) then waits for entry i's markup (and throws what formatting
// it threw). A list is read by one thread. Destroying it stops the formatting that has not
// begun and waits for what has.
class ResultList {
 public:
  ResultList();
  ResultList(ResultList&&) noexcept;
  ResultList& operator=(ResultList&&) = delete;
  ~ResultList();

  int32_t count() const { return static_cast<int32_t>(entries_.size()); }
  // REQUIRES: 0 <= i < count().
  const dicCard& entry(int32_t i) const;
  // The number of the entry's card in the store. REQUIRES: 0 <= i < count().
  int32_t card(int32_t i) const { return cards_[i]; }
  // REQUIRES: count() < kWorkListCapacity, no formatting under way.
  void Append(int32_t kind, std::string markup, int32_t card) {
    entries_.push_back({kind, std::move(markup)});
    cards_.push_back(card);
  }

 private:
  friend ResultList RankMatches(const CardStore& store, const MatchList& matches,
                                std::string_view query);
  struct Formatting;

  std::vector<dicCard> entries_;
  std::vector<int32_t> cards_;
  std::unique_ptr<Formatting> formatting_;  // the threads formatting entries_' markups, if any
};

// Returns the indices of `matches` in display order: ascending position, card order within a
// position. Example: positions 5, 1, 5, 0 give 3, 1, 0, 2.
std::vector<int32_t> RankOrder(const MatchList& matches);

// Returns the ResultList of `matches`: every entry once, in RankOrder, each the FormatCard
// markup of its card and `query` with its MatchKind. A long list is formatted by a few threads
// while it is read (see ResultList). REQUIRES: !query.empty(), the cards of `matches` within
// `store`, and `store` outliving the list.
ResultList RankMatches(const CardStore& store, const MatchList& matches, std::string_view query);

}  // namespace tolkar

#endif  // TOLKAR_SEARCH_RANK_H_
