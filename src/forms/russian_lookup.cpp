#include "forms/russian_lookup.h"

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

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
// "N." before it outside a transcription, or at the article's start.
size_t SenseStart(std::string_view card, size_t article, size_t at) {
  for (size_t k = at; k > article; --k) {
    const char c = card[k - 1];
    if (c == ']') {  // a transcription's ":" is no sense's end
      while (k > article + 1 && card[k - 2] != '[') --k;
      continue;
    }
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
  // A register label or a homonym ("_перен.", "_II") ends the item; a grammar label goes on
  // with it ("_p. и _p-p. от read").
  if (next == '_') return end + 2 >= card.size() || !(card[end + 2] >= 'a' && card[end + 2] <= 'z');
  size_t i = end + 1;
  while (i < card.size() && IsDigit(card[i])) ++i;
  return i > end + 1 && i < card.size() && (card[i] == '>' || card[i] == '.');
}

// Whether a register or field label ("_уст.", "_поэт.", "_тех.") begins at `k`: an underscore
// and a Cyrillic letter. The grammar labels ("_n.", "_pl.") are Latin.
bool IsRegisterLabel(std::string_view card, size_t k) {
  return card[k] == '_' && k + 1 < card.size() && IsCyrillic(card[k + 1]);
}

// How one place of the word in a card ranks, best first: a whole item of a sense before the
// word in a phrase before the word in an example; a sense without a register label before one
// with; the earlier sense of its part of speech ("1>" before "5>"); the first item of a sense
// before a later one. The part of speech itself ("1." before "2.") is no signal: a Russian verb
// stands in the verb's part of the card, wherever that comes.
struct Standing {
  int tier = 0;  // 0 a whole item, 1 in a phrase or a remark, 2 in an example
  bool labelled = false;
  int sense = 1;
  int item = 0;  // 0 the first item of its sense, 1 a later one

  auto Key() const { return std::make_tuple(tier, labelled, sense, item); }
};

struct Location {
  WordPlace place;
  bool labelled;
};

Location Locate(std::string_view card, size_t at, size_t word_length) {
  const size_t article =
      HasHeadword(card) ? HeadwordOf(card).size() + kHeadwordSeparator.size() : 0;
  const size_t start = SenseStart(card, std::min(article, at), at);
  // Read the sense up to the word: labels (_n.), transcriptions and remarks in brackets are no
  // English text of an example.
  int round = 0;
  int square = 0;
  bool labelled = false;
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
      labelled = labelled || IsRegisterLabel(card, k);
      while (k + 1 < at && card[k + 1] != ' ') ++k;  // a label
      continue;
    }
    if (IsLatin(c)) return {WordPlace::kExample, labelled};
    if (c != ' ') last = c;
  }
  if (round > 0) return {WordPlace::kPhrase, labelled};
  const bool item_end = EndsItem(card, at + word_length);
  if (last == '\0' && item_end) return {WordPlace::kSense, labelled};
  if (last == ',' && item_end) return {WordPlace::kListItem, labelled};
  return {WordPlace::kPhrase, labelled};
}

// Follows the sense markers of one card from its start: " 3>" is the third sense of its part of
// speech, and " 2." opens the next part, whose senses count from 1 again. The places asked come
// in text order.
class MarkerCursor {
 public:
  explicit MarkerCursor(std::string_view card) : card_(card) {}

  // Moves to offset `at` (not before the last one asked) and returns the sense there.
  int At(size_t at) {
    for (; next_ < at && next_ < card_.size(); ++next_) {
      if (card_[next_] != ' ') continue;
      size_t i = next_ + 1;
      int number = 0;
      while (i < card_.size() && i < next_ + 3 && IsDigit(card_[i])) {
        number = number * 10 + (card_[i] - '0');
        ++i;
      }
      if (i == next_ + 1 || i >= card_.size() || number == 0) continue;
      if (i + 1 < card_.size() && card_[i + 1] != ' ') continue;
      if (card_[i] == '.') sense_ = 1;
      if (card_[i] == '>') sense_ = number;
    }
    return sense_;
  }

 private:
  std::string_view card_;
  size_t next_ = 0;
  int sense_ = 1;
};

Standing StandingOf(std::string_view card, size_t at, size_t word_length, MarkerCursor& cursor) {
  const Location location = Locate(card, at, word_length);
  Standing s;
  s.tier = location.place <= WordPlace::kListItem ? 0
           : location.place == WordPlace::kPhrase ? 1
                                                  : 2;
  s.labelled = location.labelled;
  s.sense = cursor.At(at);
  s.item = location.place == WordPlace::kListItem ? 1 : 0;
  return s;
}

struct Found {
  int32_t card;
  Standing standing;
  size_t length;
};

// Orders the cards found: by the best standing of the word in the card, then the longer card
// first (a common English word has a long card, a rare one a short card), then card order.
void RankFound(std::vector<Found>& list) {
  std::stable_sort(list.begin(), list.end(), [](const Found& a, const Found& b) {
    if (a.standing.Key() != b.standing.Key()) return a.standing.Key() < b.standing.Key();
    return a.length > b.length;
  });
}

}  // namespace

WordPlace PlaceOf(std::string_view card, size_t at, size_t word_length) {
  return Locate(card, at, word_length).place;
}

std::vector<HeldWord> RankedCardsHoldingWords(const CardStore& store,
                                              const std::vector<std::string>& words, size_t limit) {
  std::vector<HeldWord> cards(words.size());
  std::vector<std::string> patterns;
  std::vector<size_t> asked;  // the index in `words` of each pattern
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string_view word = words[i];
    if (word.empty() ||
        word.find_first_of(std::string_view(" \r\n\0", 4)) != std::string_view::npos) {
      continue;
    }
    patterns.push_back(FoldCase(word));
    asked.push_back(i);
  }
  if (patterns.empty()) return cards;
  // One pass over the buffer for all the words when they share a beginning long enough to be
  // rare (домами and дом share дом); otherwise one pass for each.
  std::string_view common = patterns[0];
  for (const std::string& p : patterns) {
    size_t n = 0;
    while (n < common.size() && n < p.size() && common[n] == p[n]) ++n;
    common = common.substr(0, n);
  }
  std::vector<std::string_view> passes;
  if (common.size() >= 3 || patterns.size() == 1) {
    passes.push_back(common);
  } else {
    for (const std::string& p : patterns) passes.push_back(p);
  }

  const std::string_view folded = store.folded_text();
  std::vector<std::vector<Found>> found(patterns.size());
  std::vector<int32_t> cursor_card(patterns.size(), -1);
  std::vector<MarkerCursor> cursors(patterns.size(), MarkerCursor(std::string_view()));
  for (const std::string_view pass : passes) {
    size_t from = 0;
    while (from < folded.size()) {
      const size_t at = FindBytesIn(folded, from, folded.size(), pass);
      if (at == std::string_view::npos) break;
      from = at + 1;
      const int32_t n = store.CardAt(static_cast<uint32_t>(at));
      const size_t offset = at - store.start(n);
      const std::string_view card = store.card(n);
      const std::string_view folded_card = store.folded_card(n);
      const size_t article = HasHeadword(card) ? HeadwordOf(card).size() : 0;
      if (offset < article || (offset > 0 && IsWordByte(folded_card[offset - 1]))) continue;
      for (size_t k = 0; k < patterns.size(); ++k) {
        const std::string& pattern = patterns[k];
        if (passes.size() > 1 && pass != pattern) continue;
        const size_t end = offset + pattern.size();
        if (end > card.size() || folded_card.substr(offset, pattern.size()) != pattern) continue;
        if (end < card.size() && IsWordByte(folded_card[end])) continue;
        if (cursor_card[k] != n) {
          cursor_card[k] = n;
          cursors[k] = MarkerCursor(card);
        }
        const Standing standing = StandingOf(card, offset, pattern.size(), cursors[k]);
        std::vector<Found>& list = found[k];
        if (!list.empty() && list.back().card == n) {
          if (standing.Key() < list.back().standing.Key()) list.back().standing = standing;
        } else {
          list.push_back({n, standing, card.size()});
        }
      }
    }
  }
  for (size_t k = 0; k < patterns.size(); ++k) {
    std::vector<Found>& list = found[k];
    RankFound(list);
    HeldWord& out = cards[asked[k]];
    out.total = list.size();
    if (!list.empty())
      out.best = static_cast<WordPlace>(std::min(list.front().standing.tier + 1, 3));
    if (!list.empty() && list.front().standing.tier == 0 && list.front().standing.item == 0) {
      out.best = WordPlace::kSense;
    }
    for (const Found& f : list) {
      if (out.cards.size() >= limit) break;
      out.cards.push_back(f.card);
    }
  }
  return cards;
}

std::vector<std::vector<int32_t>> CardsHoldingWords(const CardStore& store,
                                                    const std::vector<std::string>& words,
                                                    size_t limit) {
  std::vector<std::vector<int32_t>> cards;
  for (HeldWord& held : RankedCardsHoldingWords(store, words, limit)) {
    cards.push_back(std::move(held.cards));
  }
  return cards;
}

std::vector<int32_t> CardsHoldingWord(const CardStore& store, std::string_view word, size_t limit) {
  return CardsHoldingWords(store, {std::string(word)}, limit).front();
}

}  // namespace tolkar
