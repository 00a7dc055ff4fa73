// Turns one dictionary card and the query into markup: the headword in bold italic, the sense
// markers in bold colours, and every occurrence of the query in red.
#ifndef TOLKAR_PRESENTATION_CARD_FORMATTER_H_
#define TOLKAR_PRESENTATION_CARD_FORMATTER_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace tolkar {

// The article part of a card is taken up to this many characters.
inline constexpr size_t kArticleLimit = 99'999;

// Returns the markup of `card` with `query` highlighted. The head (up to and including the first
// of two spaces) comes in "<b><i>" .. "= </b></i>", then the rest of the card, at most
// kArticleLimit characters; the sense markers " 1." .. " 25." (maroon), " 1>" .. " 25>" (green)
// and " а>" .. " ш>" (blue) are wrapped in bold colour tags; then every occurrence of the query,
// compared folded, is wrapped in "<color=clRed>" .. "</color>", but only in the text between
// the tags RenderMarkup takes, never inside a tag. An empty query highlights nothing.
// Example: FormatCard("rambler  _n. 1> бродяга", "ram") ==
//   "<b><i><color=clRed>ram</color>bler = </b></i> _n.<b><color=clgreen> 1></color></b> бродяга"
std::string FormatCard(std::string_view card, std::string_view query);

// Where FormatCard marks the query.
enum class QueryHighlight {
  kEverywhere,  // every occurrence, as FormatCard(card, query)
  kWholeWords,  // only where neither side touches a letter, a digit or a hyphen: "дом" in
                // "дом; здание", not in "домашний" or "дом-музей"
};

// FormatCard with the query marked as `highlight` says.
std::string FormatCard(std::string_view card, std::string_view query, QueryHighlight highlight);

}  // namespace tolkar

#endif  // TOLKAR_PRESENTATION_CARD_FORMATTER_H_
