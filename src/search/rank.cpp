#include "search/rank.h"

#include <algorithm>
#include <numeric>

#include "presentation/card_formatter.h"

namespace tolkar {

std::vector<int32_t> RankOrder(const MatchList& matches) {
  // One pass per position value, each in card order, is a stable sort by position.
  std::vector<int32_t> order(static_cast<size_t>(matches.count()));
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
    return matches.entry(a).position < matches.entry(b).position;
  });
  return order;
}

ResultList RankMatches(const CardStore& store, const MatchList& matches, std::string_view query) {
  ResultList results;
  for (int32_t i : RankOrder(matches)) {
    const MatchEntry& match = matches.entry(i);
    const std::string_view card = store.card(match.card);
    results.Append(MatchKindOf(card, match.position), FormatCard(card, query), match.card);
  }
  return results;
}

}  // namespace tolkar
