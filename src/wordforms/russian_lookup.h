// The Russian-English look-up: the cards whose translation holds a Russian word as a whole
// word, in our order: the word as a whole item of a sense ("1> дом;" in house) before the word
// in a phrase or a remark, and those before the word in an example; then a sense without a
// register label ("_уст.") before one with, the earlier sense ("1>" before "5>"), the first
// item before a later one, and a long card (a common English word) before a short one.
// All text Windows-1251; reads the store only.
#ifndef TOLKAR_WORDFORMS_RUSSIAN_LOOKUP_H_
#define TOLKAR_WORDFORMS_RUSSIAN_LOOKUP_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dictionary/card_store.h"
#include "dictionary/load_dictionary.h"

namespace tolkar {

// How a card holds a word, best first.
enum class WordPlace {
  kSense = 0,     // the first item of a sense: "1> дом; здание"
  kListItem = 1,  // a later item of a sense: "1> жилище, дом", "1> жилище; дом"
  kPhrase = 2,  // inside a phrase or a remark in brackets: "загородный дом", "(дом, комнату)"
  kExample = 3,  // in the translation of an English example: "to keep house вести дом"
};

// Returns how the article of `card` holds `word` at byte offset `at` (0-based, within the
// card). REQUIRES: at + word_length <= card.size().
WordPlace PlaceOf(std::string_view card, size_t at, size_t word_length);

// Returns the cards of `store` whose article holds `word` (compared folded) as a whole word:
// neither side touches a letter (Latin or Cyrillic), a digit or a hyphen. Every card is ranked
// by the best place of the word in it (as above), then card order, before the first `limit`
// cards are kept.
// An empty word, or one with a blank, CR, LF or NUL, finds nothing.
// Example: "дом" finds "house  1. _n. 1> дом; здание" before "cottage  загородный дом" before
// "keep  to keep house вести дом", and not "home  1> домашний очаг".
std::vector<int32_t> CardsHoldingWord(const CardStore& store, std::string_view word, size_t limit);

// The cards that hold one word, best first, and the best place of the word among them
// (kExample also when there are none).
struct HeldWord {
  std::vector<int32_t> cards;
  WordPlace best = WordPlace::kExample;
  size_t total = 0;  // how many cards hold the word, also past the limit
};

// The Russian words of a store's cards, each with the cards that hold it as a whole word in
// CardsHoldingWord's order: a look-up of a word is then one find, however common the word ("а",
// "в"). Made from the folded copy (which the store makes if it has none yet); only read
// afterwards, so it is safe to share between threads. Depends on the store: kept beside it
// (RussianWordIndexOf).
class RussianWordIndex {
 public:
  explicit RussianWordIndex(const CardStore& store);

  // The cards holding `folded` (a word through FoldCase), the first `limit` of them.
  // REQUIRES: the word holds a Cyrillic letter and only letters, digits and hyphens.
  HeldWord Find(std::string_view folded, size_t limit) const;
  size_t MemoryUse() const;

 private:
  struct Word {
    uint32_t begin, end;  // its cards in cards_
    uint32_t best_key;
  };
  std::unordered_map<std::string, Word> words_;
  std::vector<int32_t> cards_;
};

// Returns, for each of `words` in their order, the cards CardsHoldingWord gives and the best
// place of the word in them; from `index` (made over `store`) for each word it can answer,
// otherwise by one pass over the cards, with the same answer.
std::vector<HeldWord> RankedCardsHoldingWords(const CardStore& store,
                                              const std::vector<std::string>& words, size_t limit,
                                              const RussianWordIndex* index);

// The index of the Russian words of `dictionary`'s cards, kept beside them: null at the first
// call for a dictionary (a program that looks up one word never makes it), made at the second
// and returned from then on. Safe to call from several threads at once.
const RussianWordIndex* RussianWordIndexOf(const Dictionary& dictionary);

// Returns CardsHoldingWord for each of `words`, in their order, reading the store's buffer once
// when the words share their first three bytes or more.
std::vector<std::vector<int32_t>> CardsHoldingWords(const CardStore& store,
                                                    const std::vector<std::string>& words,
                                                    size_t limit);

}  // namespace tolkar

#endif  // TOLKAR_WORDFORMS_RUSSIAN_LOOKUP_H_
