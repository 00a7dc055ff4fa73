#include "forms/russian_lookup.h"

#include <algorithm>
#include <string>

#include "dictionary/headword.h"
#include "text/find.h"
#include "text/fold.h"

namespace tolkar {
namespace {

bool IsLatin(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsCyrillic(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b >= 0xC0 || b == 0xA8 || b == 0xB8;  // А..я, Ё, ё
}
bool IsWordByte(char c) { return IsLatin(c) || IsDigit(c) || IsCyrillic(c) || c == '-'; }

// Where the sense holding offset `at` begins: just after the nearest ";", ":", ">" (1>, а>) or
// "N." before it, or at the article's start.
size_t SenseStart(std::string_view card, size_t article, size_t at) {
  for (size_t k = at; k > article; --k) {
    const char c = card[k - 1];
    if (c == ';' || c == ':' || c == '>') return k;
    if (c == '.' && k >= 2 && IsDigit(card[k - 2])) return k;
  }
  return article;
}

// What may follow a whole sense item: the card's end, "," or ";", or a blank and then the next
// sense ("2>", "2.") or a label or homonym ("_перен.", "_II").
bool EndsItem(std::string_view card, size_t end) {
  if (end >= card.size()) return true;
  const char c = card[end];
  if (c == ',' || c == ';') return true;
  if (c != ' ' || end + 1 >= card.size()) return c == ' ';
  const char next = card[end + 1];
  if (next == '_') return true;
  size_t i = end + 1;
  while (i < card.size() && IsDigit(card[i])) ++i;
  return i > end + 1 && i < card.size() && (card[i] == '>' || card[i] == '.');
}

struct Found {
  int32_t card;
  WordPlace place;
  size_t length;
};

}  // namespace

WordPlace PlaceOf(std::string_view card, size_t at, size_t word_length) {
  const size_t article =
      HasHeadword(card) ? HeadwordOf(card).size() + kHeadwordSeparator.size() : 0;
  const size_t start = SenseStart(card, std::min(article, at), at);
  // Read the sense up to the word: labels (_n.), transcriptions and remarks in brackets are no
  // English text of an example.
  int round = 0;
  int square = 0;
  char last = '\0';  // the last byte outside brackets and labels, blanks passed over
  for (size_t k = start; k < at; ++k) {
    const char c = card[k];
    if (c == '[') ++square;
    if (c == ']' && square > 0) --square;
    if (c == '(') ++round;
    if (c == ')' && round > 0) {
      --round;
      continue;
    }
    if (square > 0 || round > 0 || c == ']' || c == '(' || c == '[') continue;
    if (c == '_') {
      while (k + 1 < at && card[k + 1] != ' ') ++k;  // a label
      continue;
    }
    if (IsLatin(c)) return WordPlace::kExample;
    if (c != ' ') last = c;
  }
  if (round > 0) return WordPlace::kPhrase;
  const bool item_end = EndsItem(card, at + word_length);
  if (last == '\0' && item_end) return WordPlace::kSense;
  if (last == ',' && item_end) return WordPlace::kListItem;
  return WordPlace::kPhrase;
}

std::vector<int32_t> CardsHoldingWord(const CardStore& store, std::string_view word, size_t limit) {
  std::vector<int32_t> cards;
  if (word.empty() ||
      word.find_first_of(std::string_view(" \r\n\0", 4)) != std::string_view::npos) {
    return cards;
  }
  const std::string pattern = FoldCase(word);
  const std::string_view folded = store.folded_text();
  std::vector<Found> found;
  size_t from = 0;
  while (from < folded.size()) {
    const size_t hit = FindBytes(pattern, folded.substr(from));
    if (hit == std::string_view::npos) break;
    const size_t at = from + hit;
    from = at + 1;
    const int32_t n = store.CardAt(static_cast<uint32_t>(at));
    const size_t start = store.start(n);
    const std::string_view card = store.card(n);
    const size_t offset = at - start;
    if (offset + pattern.size() > card.size()) continue;
    const std::string_view folded_card = store.folded_card(n);
    const bool whole = (offset == 0 || !IsWordByte(folded_card[offset - 1])) &&
                       (offset + pattern.size() == card.size() ||
                        !IsWordByte(folded_card[offset + pattern.size()]));
    const size_t article = HasHeadword(card) ? HeadwordOf(card).size() : 0;
    if (!whole || offset < article) continue;
    const WordPlace place = PlaceOf(card, offset, pattern.size());
    if (!found.empty() && found.back().card == n) {
      found.back().place = std::min(found.back().place, place);
    } else {
      found.push_back({n, place, card.size()});
    }
  }
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    if (a.place != b.place) return a.place < b.place;
    return a.length < b.length;
  });
  for (const Found& f : found) {
    if (cards.size() >= limit) break;
    cards.push_back(f.card);
  }
  return cards;
}

}  // namespace tolkar
