#include "dictionary/letter_index.h"

#include "text/fold.h"

namespace tolkar {
namespace {

// The previous letter before the first card: the bullet of Windows-1251, so a first card that
// begins with a bullet starts no entry.
constexpr unsigned char kInitialLetter = 149;  // '\x95' •

// First letters that start no entry and leave the previous letter as it is, so "-bee" between
// "bee" and "bed" does not split the run of b.
constexpr bool StartsNoEntry(unsigned char letter) {
  return letter == 39       // apostrophe, as in 'about
         || letter == 45    // hyphen-minus, as in -bee
         || letter == 151;  // em dash '\x97'
}

}  // namespace

LetterIndex::LetterIndex(const CardStore& store) {
  unsigned char previous = kInitialLetter;
  const int32_t count = store.count();
  for (int32_t i = 0; i < count; ++i) {
    const std::string_view card = store.card(i);
    // An empty card has no first character; it starts no entry and keeps the previous letter.
    if (card.empty()) continue;
    Add(card[0], i, previous);
  }
}

LetterIndex::LetterIndex(std::string_view first_bytes) {
  unsigned char previous = kInitialLetter;
  for (size_t i = 0; i < first_bytes.size(); ++i) {
    Add(first_bytes[i], static_cast<int32_t>(i), previous);
  }
}

void LetterIndex::Add(char first_byte, int32_t card, unsigned char& previous) {
  const auto letter = static_cast<unsigned char>(FoldChar(first_byte));
  if (StartsNoEntry(letter) || letter == previous) return;
  entries_.push_back(LetterIndexEntry{letter, card});
  previous = letter;
}

}  // namespace tolkar
