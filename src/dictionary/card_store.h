// All dictionary cards in file order, held as views into one inflated buffer, plus a folded copy
// of that buffer for case-insensitive search. Filled once by LoadDictionary, then only read.
#ifndef TOLKAR_DICTIONARY_CARD_STORE_H_
#define TOLKAR_DICTIONARY_CARD_STORE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dictionary/byte_buffer.h"

namespace tolkar {

class CardStore {
 public:
  CardStore() = default;
  // Takes the inflated text and splits it into cards. Bytes from the first NUL on are dropped.
  // Lines end at CR LF, LF or CR; "LF CR" and "CR CR" end two lines with an empty one between.
  // Empty lines are kept as empty cards, so card n is always line n. A line end at the very end
  // adds no empty card; an empty text gives no cards.
  // Throws EDictionaryTooLarge when the text up to its first NUL is longer than
  // kMaxInflatedSize, std::bad_alloc when memory runs out.
  explicit CardStore(std::string text);
  // The same, taking the inflated bytes as DecompressToBuffer gives them, without a copy.
  explicit CardStore(ByteBuffer text);

  CardStore(CardStore&&) = default;
  CardStore& operator=(CardStore&&) = default;
  CardStore(const CardStore&) = delete;
  CardStore& operator=(const CardStore&) = delete;

  // Returns the number of cards.
  int32_t count() const { return static_cast<int32_t>(starts_.size()); }

  // REQUIRES: 0 <= n < count(). Returns card n as the file holds it, without its line end.
  std::string_view card(int32_t n) const {
    return std::string_view(text_.data() + starts_[n], lengths_[n]);
  }
  // REQUIRES: 0 <= n < count(). Returns FoldCase of card n (same length, same positions).
  std::string_view folded_card(int32_t n) const {
    return std::string_view(folded_.data() + starts_[n], lengths_[n]);
  }

  // The whole kept text (card i at offset start(i)) and its folded copy. Cards are separated by
  // CR and LF bytes, which no card holds.
  std::string_view text() const { return text_.view(); }
  std::string_view folded_text() const { return folded_.view(); }
  // REQUIRES: 0 <= n < count(). Returns the offset of card n in text().
  uint32_t start(int32_t n) const { return starts_[n]; }

  // Returns the number of the card that holds text() offset `offset`, or of the card that
  // follows it when `offset` falls on a line end; count() for a line end behind the last card.
  // REQUIRES: offset < text().size() (so count() > 0).
  // Example: "ab\r\n\ncd" holds "ab", "" (at offset 4) and "cd"; offsets 0 and 1 give card 0,
  // 2 and 3 (the CR LF) give card 1, and 4 (the empty card's LF) to 6 give card 2.
  int32_t CardAt(uint32_t offset) const;

  // Returns the bytes the store holds in memory (text, folded copy and the card table): about
  // 2 x the text plus 8 bytes per card.
  size_t MemoryUsage() const;

 private:
  ByteBuffer text_;    // the inflated text up to its first NUL
  ByteBuffer folded_;  // FoldCase of text_, byte for byte
  std::vector<uint32_t> starts_;
  std::vector<uint32_t> lengths_;
};

}  // namespace tolkar

#endif  // TOLKAR_DICTIONARY_CARD_STORE_H_
