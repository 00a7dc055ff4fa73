// Where a card's headword ends: every card is the headword, two spaces, then the article. The one
// home of that rule for the search, the formatter, the tools and the server.
#ifndef TOLKAR_DICTIONARY_HEADWORD_H_
#define TOLKAR_DICTIONARY_HEADWORD_H_

#include <string_view>

namespace tolkar {

// What ends a card's headword: "rambler  _n. ..." has the headword "rambler".
inline constexpr std::string_view kHeadwordSeparator = "  ";

// Returns the headword of `card`: the bytes before its first kHeadwordSeparator, or the whole
// card when it has none ("rambler  _n. ..." gives "rambler", "oddline" gives "oddline").
constexpr std::string_view HeadwordOf(std::string_view card) {
  return card.substr(0, card.find(kHeadwordSeparator));
}

// True when `card` holds a kHeadwordSeparator, i.e. has a headword and an article at all.
constexpr bool HasHeadword(std::string_view card) {
  return card.find(kHeadwordSeparator) != std::string_view::npos;
}

}  // namespace tolkar

#endif  // TOLKAR_DICTIONARY_HEADWORD_H_
