#include "wordforms/russian_lookup.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <unordered_map>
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
    if (c == ')') {  // nor a remark's ";": "(употр. атрибутивно; ср. hers) её"
      while (k > article + 1 && card[k - 2] != '(') --k;
      continue;
    }
    // A lettered part ("а>", "б>") translates the phrase before it: "every time а> всегда".
    if (c == '>' && k >= 2 && IsCyrillic(card[k - 2])) continue;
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
  // An ending in brackets belongs to the word: "продолжать(ся);".
  if (c == '(') {
    const size_t close = card.find(')', end + 1);
    return close != std::string_view::npos && EndsItem(card, close + 1);
  }
  if (c != ' ' || end + 1 >= card.size()) return c == ' ';
  const char next = card[end + 1];
  // A remark in brackets after the word belongs to it: "1> имя (тж. Christian name); фамилия".
  if (next == '(') {
    const size_t close = card.find(')', end + 2);
    return close != std::string_view::npos && EndsItem(card, close + 1);
  }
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

// Whether a register label stands in the head of the card, before its first sense marker and
// before `sense_start`: it holds for every sense ("limn  _v. _уст. 1> писать").
bool HeadIsLabelled(std::string_view card, size_t article, size_t sense_start) {
  for (size_t k = article; k < sense_start && k < card.size(); ++k) {
    if (card[k] == '>' || (card[k] == '.' && k > 0 && IsDigit(card[k - 1]))) return false;
    if (IsRegisterLabel(card, k)) return true;
  }
  return false;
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
  bool labelled = HeadIsLabelled(card, std::min(article, at), start);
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
    if (IsLatin(c)) {
      // The headword a grammar remark points to is no example: "_obj. от she её".
      const bool pointed = k >= 3 && card.substr(k - 3, 3) == "\xEE\xF2 ";  // "от "
      if (!pointed) return {WordPlace::kExample, labelled};
      while (k + 1 < at && IsLatin(card[k + 1])) ++k;
      last = '\0';  // "от she" reads as a label
      continue;
    }
    if (c != ' ') last = c;
  }
  if (round > 0) return {WordPlace::kPhrase, labelled};
  const bool item_end = EndsItem(card, at + word_length);
  // After a ";" the word begins a later group of the sense: a whole item, not its first.
  const bool after_semicolon = start > 0 && card[start - 1] == ';';
  if (last == '\0' && item_end) {
    return {after_semicolon ? WordPlace::kListItem : WordPlace::kSense, labelled};
  }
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

// The place a standing stands for in HeldWord::best.
WordPlace PlaceOfStanding(const Standing& s) {
  if (s.tier == 0) return s.item == 0 ? WordPlace::kSense : WordPlace::kListItem;
  return s.tier == 1 ? WordPlace::kPhrase : WordPlace::kExample;
}

// A standing in one number that orders as Standing::Key does (senses past 9999 count as 9999).
uint32_t PackedKey(const Standing& s) {
  return static_cast<uint32_t>(s.tier) << 16 | static_cast<uint32_t>(s.labelled) << 15 |
         static_cast<uint32_t>(std::min(s.sense, 9999)) << 1 | static_cast<uint32_t>(s.item);
}

Standing UnpackedKey(uint32_t key) {
  Standing s;
  s.tier = static_cast<int>(key >> 16);
  s.labelled = (key >> 15 & 1) != 0;
  s.sense = static_cast<int>(key >> 1 & 0x3FFF);
  s.item = static_cast<int>(key & 1);
  return s;
}

// Whether the index can answer for a folded word: one that holds a Cyrillic letter and
// only bytes that words are made of, so that its whole-word places are the index's tokens.
bool IndexAnswers(std::string_view folded) {
  return !folded.empty() && std::all_of(folded.begin(), folded.end(), IsWordByte) &&
         std::any_of(folded.begin(), folded.end(), IsCyrillic);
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
                                              const std::vector<std::string>& words, size_t limit,
                                              const RussianWordIndex* index) {
  std::vector<HeldWord> cards(words.size());
  std::vector<std::string> patterns;
  std::vector<size_t> asked;  // the index in `words` of each pattern
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string_view word = words[i];
    if (word.empty() ||
        word.find_first_of(std::string_view(" \r\n\0", 4)) != std::string_view::npos) {
      continue;
    }
    std::string folded = FoldCase(word);
    if (index != nullptr && IndexAnswers(folded)) {
      cards[i] = index->Find(folded, limit);
      continue;
    }
    patterns.push_back(std::move(folded));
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
      // Cards are separated by line ends, so the bytes around a place in the buffer are those
      // around it in its card: a place inside a word is passed over before its card is sought.
      if (at > 0 && IsWordByte(folded[at - 1])) continue;
      if (patterns.size() == 1 && at + pass.size() < folded.size() &&
          IsWordByte(folded[at + pass.size()])) {
        continue;
      }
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
    if (!list.empty()) out.best = PlaceOfStanding(list.front().standing);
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
  for (HeldWord& held : RankedCardsHoldingWords(store, words, limit, nullptr)) {
    cards.push_back(std::move(held.cards));
  }
  return cards;
}

RussianWordIndex::RussianWordIndex(const CardStore& store) {
  struct Entry {
    uint32_t token;
    int32_t card;
    uint32_t key;
  };
  std::unordered_map<std::string_view, uint32_t> ids;
  std::vector<std::string_view> names;
  std::vector<Entry> entries;
  for (int32_t n = 0; n < store.count(); ++n) {
    const std::string_view card = store.card(n);
    const std::string_view folded = store.folded_card(n);
    MarkerCursor cursor(card);
    size_t i = HasHeadword(card) ? HeadwordOf(card).size() : 0;
    while (i < folded.size()) {
      if (!IsWordByte(folded[i])) {
        ++i;
        continue;
      }
      size_t j = i;
      bool cyrillic = false;
      for (; j < folded.size() && IsWordByte(folded[j]); ++j)
        cyrillic = cyrillic || IsCyrillic(folded[j]);
      if (cyrillic) {
        const std::string_view token = folded.substr(i, j - i);
        const auto [it, added] = ids.try_emplace(token, static_cast<uint32_t>(names.size()));
        if (added) names.push_back(token);
        entries.push_back({it->second, n, PackedKey(StandingOf(card, i, j - i, cursor))});
      }
      i = j;
    }
  }
  // Each word's cards once, at the best place in each, in our order (RankFound's).
  std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
    if (a.token != b.token) return a.token < b.token;
    if (a.card != b.card) return a.card < b.card;
    return a.key < b.key;
  });
  entries.erase(std::unique(entries.begin(), entries.end(),
                            [](const Entry& a, const Entry& b) {
                              return a.token == b.token && a.card == b.card;
                            }),
                entries.end());
  std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
    if (a.token != b.token) return a.token < b.token;
    if (a.key != b.key) return a.key < b.key;
    const size_t la = store.card(a.card).size();
    const size_t lb = store.card(b.card).size();
    if (la != lb) return la > lb;
    return a.card < b.card;
  });
  cards_.reserve(entries.size());
  words_.reserve(names.size());
  for (size_t e = 0; e < entries.size();) {
    const uint32_t token = entries[e].token;
    Word word{static_cast<uint32_t>(cards_.size()), 0, entries[e].key};
    for (; e < entries.size() && entries[e].token == token; ++e) cards_.push_back(entries[e].card);
    word.end = static_cast<uint32_t>(cards_.size());
    words_.emplace(std::string(names[token]), word);
  }
}

HeldWord RussianWordIndex::Find(std::string_view folded, size_t limit) const {
  HeldWord held;
  const auto it = words_.find(std::string(folded));
  if (it == words_.end()) return held;
  const Word& word = it->second;
  held.total = word.end - word.begin;
  held.best = PlaceOfStanding(UnpackedKey(word.best_key));
  const size_t count = std::min<size_t>(held.total, limit);
  held.cards.assign(cards_.begin() + word.begin, cards_.begin() + word.begin + count);
  return held;
}

size_t RussianWordIndex::MemoryUse() const {
  size_t bytes = cards_.capacity() * sizeof(int32_t);
  for (const auto& [name, word] : words_) bytes += name.capacity() + sizeof(word) + 32;
  return bytes;
}

const RussianWordIndex* RussianWordIndexOf(const Dictionary& dictionary) {
  DerivedParts& parts = *dictionary.derived;
  std::lock_guard<std::mutex> lock(parts.mutex);
  if (parts.russian_words == nullptr && ++parts.russian_asks >= 2) {
    parts.russian_words = std::make_shared<RussianWordIndex>(dictionary.cards);
  }
  return static_cast<const RussianWordIndex*>(parts.russian_words.get());
}

std::vector<int32_t> CardsHoldingWord(const CardStore& store, std::string_view word, size_t limit) {
  return CardsHoldingWords(store, {std::string(word)}, limit).front();
}

}  // namespace tolkar
