// The first-letter index: where each run of cards with the same folded first letter begins.
// Mode "exact" scans only the run of the query's first letter.
#ifndef TOLKAR_DICTIONARY_LETTER_INDEX_H_
#define TOLKAR_DICTIONARY_LETTER_INDEX_H_

#include <cassert>
#include <cstdint>
#include <string_view>
#include <vector>

#include "dictionary/card_store.h"

namespace tolkar {

struct LetterIndexEntry {
  uint8_t letter;      // FoldCase of the first byte of the card that starts the run
  int32_t first_card;  // number of that card in the CardStore
};

// The entries stand in card order; neighbours never hold the same letter; no entry holds an
// apostrophe (39), a hyphen-minus (45) or an em dash (151), and every letter is folded.
// Example: cards apple, Apple, 'about, bee, -bee, Ёлка, ель, ant give a/0, b/3, е/5, a/7.
// The index has no fixed capacity: a file whose first letters change more than 256 times keeps
// every entry, so every run can still be found.
class LetterIndex {
 public:
  LetterIndex() = default;
  // Builds the index of `store`. The previous letter starts as 149 (the bullet), so a first card
  // beginning with it starts no entry. Empty cards start no entry.
  explicit LetterIndex(const CardStore& store);
  // The same from the first byte of each card, in card order, an empty card given as an
  // apostrophe (CardStore::TableFits writes them so).
  explicit LetterIndex(std::string_view first_bytes);

  int32_t count() const { return static_cast<int32_t>(entries_.size()); }
  // REQUIRES: 0 <= k < count().
  const LetterIndexEntry& entry(int32_t k) const {
    assert(0 <= k && k < count());
    return entries_[k];
  }

 private:
  // Appends the entry of a card that begins with `first_byte`, when it starts one.
  void Add(char first_byte, int32_t card, unsigned char& previous);

  std::vector<LetterIndexEntry> entries_;
};

}  // namespace tolkar

#endif  // TOLKAR_DICTIONARY_LETTER_INDEX_H_
