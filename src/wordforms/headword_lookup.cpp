/*
 * Finds a card by scanning the store in card order for the first one that opens with the wanted
 * word followed by the headword separator. Both lookups first turn away words that can be no
 * headword, then fold the word if asked, narrow the scan to one letter's run and test each card
 * there. They differ only in that test: exact, or with hyphens and single blanks skipped. Nothing
 * is kept between calls.
 */
#include "wordforms/headword_lookup.h"

#include <cstring>
#include <string>
#include <utility>

#include "dictionary/headword.h"
#include "text/fold.h"

namespace tolkar {
namespace {

bool Begins(std::string_view card, std::string_view word) {
  // The size test comes first, since memcmp would otherwise read past the end of a short card.
  return card.size() >= word.size() + kHeadwordSeparator.size() &&
         std::memcmp(card.data(), word.data(), word.size()) == 0 &&
         card.substr(word.size(), kHeadwordSeparator.size()) == kHeadwordSeparator;
}

// True when `card`'s headword, read without its hyphens and single blanks, is `word` and holds
// at least one of them.
bool BeginsJoined(std::string_view card, std::string_view word) {
  size_t at = 0;
  bool joined = false;
  for (const char c : word) {
    // A blank followed by another blank is not skipped: it opens the separator, so a match cannot
    // run on into the card's text.
    while (at < card.size() && (card[at] == '-' || (card[at] == ' ' && at + 1 < card.size() &&
                                                    card[at + 1] != ' ' && at > 0))) {
      joined = true;
      ++at;
    }
    if (at >= card.size() || card[at] != c) return false;
    ++at;
  }
  // For "birthmark" and "birth-mark  ", the hyphen at 5 is skipped and `at` ends at 10, on the
  // separator. A plain "birthmark" card leaves `joined` false.
  return joined && card.substr(at).starts_with(kHeadwordSeparator);
}

// The cards [first, last] in which a headword beginning with `c` can stand: the run of its
// folded letter when the index has one run of it, else the whole store.
std::pair<int32_t, int32_t> RunOf(const Dictionary& dictionary, char c) {
  const CardStore& store = dictionary.cards;
  const LetterIndex& index = dictionary.index;
  int runs = 0;
  int32_t run_first = 0;
  int32_t run_last = store.count() - 1;
  const auto letter = static_cast<uint8_t>(FoldChar(c));
  for (int32_t k = 0; k < index.count(); ++k) {
    if (index.entry(k).letter != letter) continue;
    ++runs;
    run_first = index.entry(k).first_card;
    run_last = k + 1 < index.count() ? index.entry(k + 1).first_card - 1 : store.count() - 1;
  }
  // With no run, or several, one range could miss cards, so the whole store is read.
  if (runs == 1) return {run_first, run_last};
  return {0, store.count() - 1};
}

bool NoHeadword(std::string_view word) {
  // The explicit length 3 keeps the NUL in the set.
  return word.empty() || word.find(kHeadwordSeparator) != std::string_view::npos ||
         word.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

int32_t FindHeadword(const Dictionary& dictionary, std::string_view word, bool fold) {
  if (NoHeadword(word)) return -1;
  const CardStore& store = dictionary.cards;
  const std::string wanted = fold ? FoldCase(word) : std::string(word);
  const auto [first, last] = RunOf(dictionary, word[0]);
  for (int32_t n = first; n <= last; ++n) {
    const std::string_view card = fold ? store.folded_card(n) : store.card(n);
    if (!card.empty() && card[0] == wanted[0] && Begins(card, wanted)) return n;
  }
  return -1;
}

int32_t FindJoinedHeadword(const Dictionary& dictionary, std::string_view word, bool fold) {
  if (NoHeadword(word) || word.find_first_of("- ") != std::string_view::npos) return -1;
  const CardStore& store = dictionary.cards;
  const std::string wanted = fold ? FoldCase(word) : std::string(word);
  const auto [first, last] = RunOf(dictionary, word[0]);
  for (int32_t n = first; n <= last; ++n) {
    const std::string_view card = fold ? store.folded_card(n) : store.card(n);
    // The first-letter test also passes over headwords that open with a hyphen, which BeginsJoined
    // alone would skip.
    if (!card.empty() && card[0] == wanted[0] && BeginsJoined(card, wanted)) return n;
  }
  return -1;
}

}  // namespace tolkar
