// All dictionary cards in file order, held as views into one inflated buffer, plus a folded copy
// of that buffer for case-insensitive search. Filled once by LoadDictionary, then only read.
#ifndef TOLKAR_DICTIONARY_CARD_STORE_H_
#define TOLKAR_DICTIONARY_CARD_STORE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolkar {

class CardStore {
 public:
  CardStore() = default;
  // Takes the inflated text and splits it into cards. Bytes from the first NUL on are dropped.
  // Lines end at CR LF, LF or CR; "LF CR" and "CR CR" end two lines with an empty one between.
  // Empty lines are kept as empty cards, so card n is always line n. A line end at the very end
  // adds no empty card; an empty text gives no cards.
  explicit CardStore(std::string text);

  CardStore(CardStore&&) = default;
  CardStore& operator=(CardStore&&) = default;
  CardStore(const CardStore&) = delete;
  CardStore& operator=(const CardStore&) = delete;

  // Returns the number of cards.
  int32_t count() const { return static_cast<int32_t>(starts_.size()); }

  // REQUIRES: 0 <= n < count(). Returns card n as the file holds it, without its line end.
  std::string_view card(int32_t n) const {
    return std::string_view(text_).substr(starts_[n], lengths_[n]);
  }
  // REQUIRES: 0 <= n < count(). Returns FoldCase of card n (same length, same positions).
  std::string_view folded_card(int32_t n) const {
    return std::string_view(folded_).substr(starts_[n], lengths_[n]);
  }

  // The whole kept text (card i at offset start(i)) and its folded copy. Cards are separated by
  // CR and LF bytes, which no card holds.
  std::string_view text() const { return text_; }
  std::string_view folded_text() const { return folded_; }
  // REQUIRES: 0 <= n < count(). Returns the offset of card n in text().
  uint32_t start(int32_t n) const { return starts_[n]; }

  // Returns the number of the card that holds text() offset `offset`, or of the card that
  // follows it when `offset` falls on a line end. REQUIRES: count() > 0.
  int32_t CardAt(uint32_t offset) const;

  // Returns the bytes the store holds in memory (text, folded copy and the card table).
  size_t MemoryUsage() const;

 private:
  std::string text_;
  std::string folded_;
  std::vector<uint32_t> starts_;
  std::vector<uint32_t> lengths_;
};

}  // namespace tolkar

#endif  // TOLKAR_DICTIONARY_CARD_STORE_H_
