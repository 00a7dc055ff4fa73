/*
 * Looks a headword up by reading cards one after another from the lowest number, over a stretch
 * that the letter index narrows when it can. The word is folded once before the scan.
 */
#include "forms/headword_lookup.h"

#include <cstring>
#include <string>

#include "dictionary/headword.h"
#include "text/fold.h"

namespace tolkar {
namespace {

// The separator must follow the word at once, so "cat" does not match a card that begins "cats".
// The size test comes first and keeps memcmp inside the card.
bool Begins(std::string_view card, std::string_view word) {
  return card.size() >= word.size() + kHeadwordSeparator.size() &&
         std::memcmp(card.data(), word.data(), word.size()) == 0 &&
         card.substr(word.size(), kHeadwordSeparator.size()) == kHeadwordSeparator;
}

}  // namespace

int32_t FindHeadword(const Dictionary& dictionary, std::string_view word, bool fold) {
  if (word.empty() || word.find(kHeadwordSeparator) != std::string_view::npos ||
      word.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
    return -1;
  }
  const CardStore& store = dictionary.cards;
  const LetterIndex& index = dictionary.index;
  const std::string wanted = fold ? FoldCase(word) : std::string(word);
  int32_t first = 0;
  int32_t last = store.count() - 1;
  int runs = 0;
  int32_t run_first = 0;
  int32_t run_last = last;
  const auto letter = static_cast<uint8_t>(FoldChar(word[0]));
  for (int32_t k = 0; k < index.count(); ++k) {
    if (index.entry(k).letter != letter) continue;
    ++runs;
    run_first = index.entry(k).first_card;
    // A run ends one card before the next index entry begins, whatever letter that entry has; the
    // last run ends with the store.
    run_last = k + 1 < index.count() ? index.entry(k + 1).first_card - 1 : store.count() - 1;
  }
  if (runs == 1) {
    first = run_first;
    last = run_last;
  }
  for (int32_t n = first; n <= last; ++n) {
    const std::string_view card = fold ? store.folded_card(n) : store.card(n);
    if (!card.empty() && card[0] == wanted[0] && Begins(card, wanted)) return n;
  }
  return -1;
}

}  // namespace tolkar
