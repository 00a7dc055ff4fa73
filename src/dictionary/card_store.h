// All dictionary cards in file order, held as views into one inflated buffer, plus a folded copy
// of that buffer for case-insensitive search. Filled once by LoadDictionary, then only read (a
// store over a snapshot may get its folded copy a little later, see FromSnapshotUnfolded).
// The text and the card table are either the store's own or lie in the bytes of a load
// snapshot, which the store keeps alive; the two read the same. The folded copy is always its own.
#ifndef TOLKAR_DICTIONARY_CARD_STORE_H_
#define TOLKAR_DICTIONARY_CARD_STORE_H_

#include <cassert>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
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

  // Returns true when `starts` and `lengths` can be the card table of `text` as the split
  // makes it: as many starts as lengths, cards exactly when the text is not empty, the first
  // card at 0, and between two cards, and behind the last, exactly one line end as the split
  // reads one (CR LF, a CR not followed by LF, or an LF not preceded by CR; nothing behind the
  // last card is allowed too). So every byte outside the cards is a CR or an LF, which a search
  // for a query without line ends never finds; and no card begins or ends with a CR or an LF.
  // Line ends inside a card are not looked for: that needs a pass over the whole text, and the
  // bounds of every read hold without it.
  // Example: "ab\r\ncd" fits {0, 4} with {2, 2}; {0, 3} with {2, 2} (an LF behind a CR that the
  // card holds) and {0, 4} with {1, 2} (a "b" between the cards) do not.
  // With `first_bytes` (as many as the cards), the pass that checks also writes each card's
  // first byte there, an apostrophe for an empty card (which starts no index entry either), for
  // LetterIndex to be made without reading the text again.
  static bool TableFits(std::string_view text, std::span<const uint32_t> starts,
                        std::span<const uint32_t> lengths, char* first_bytes = nullptr);

  // A store over a text and a card table that `owner` keeps alive (a load snapshot read into
  // memory); the folded copy is made anew, as the split makes it. REQUIRES: TableFits(text,
  // starts, lengths). Throws std::bad_alloc.
  static CardStore FromSnapshot(std::shared_ptr<const void> owner, std::string_view text,
                                std::span<const uint32_t> starts,
                                std::span<const uint32_t> lengths);
  // The same with the folded copy made already, by Fold over the text piece by piece (a reader
  // that folds each piece as it arrives). REQUIRES: TableFits(text, starts, lengths), and
  // `folded` holds Fold of the text, as long.
  static CardStore FromSnapshot(std::shared_ptr<const void> owner, std::string_view text,
                                std::span<const uint32_t> starts, std::span<const uint32_t> lengths,
                                ByteBuffer folded);
  // The same without the folded copy: has_folded() is false until SetFolded gives it; the first
  // read of the folded cards makes it, once, whichever thread reads first. REQUIRES:
  // TableFits(text, starts, lengths).
  static CardStore FromSnapshotUnfolded(std::shared_ptr<const void> owner, std::string_view text,
                                        std::span<const uint32_t> starts,
                                        std::span<const uint32_t> lengths);
  // Writes FoldCase of `text` to `to` (text.size() bytes), as the store folds its copy, sixteen
  // bytes at a time.
  static void Fold(std::string_view text, char* to) noexcept;

  // Returns the folded copy of `text`, as a store makes it: text.size() bytes of FoldCase of
  // `text`. Reads only `text`, so it may run on another thread while a store over the same text
  // is used. Throws std::bad_alloc.
  static ByteBuffer MakeFolded(std::string_view text);

  // False only for a store of cards made by FromSnapshotUnfolded that SetFolded has not
  // completed yet (a store of no text needs no copy). Such a store makes the copy at the first
  // read of a folded card (folded_card, folded_text), so reading it is always allowed.
  bool has_folded() const { return folded_.size() == text_.size(); }
  // Gives a store made without its folded copy that copy. REQUIRES: `folded` is
  // MakeFolded(text()), and no other thread reads the store meanwhile.
  void SetFolded(ByteBuffer folded);

  CardStore(CardStore&& other) noexcept { *this = std::move(other); }
  CardStore& operator=(CardStore&& other) noexcept;
  CardStore(const CardStore&) = delete;
  CardStore& operator=(const CardStore&) = delete;

  // Returns the number of cards.
  int32_t count() const { return static_cast<int32_t>(starts_.size()); }

  // REQUIRES: 0 <= n < count(). Returns card n as the file holds it, without its line end.
  std::string_view card(int32_t n) const {
    assert(0 <= n && n < count());
    return std::string_view(text_.data() + starts_[n], lengths_[n]);
  }
  // REQUIRES: 0 <= n < count(). Returns FoldCase of card n (same length, same positions).
  // Throws std::bad_alloc when the copy is still to be made and memory runs out.
  std::string_view folded_card(int32_t n) const {
    assert(0 <= n && n < count());
    return folded_text().substr(starts_[n], lengths_[n]);
  }

  // The whole kept text (card i at offset start(i)) and its folded copy (made now when it is
  // still to be made). Cards are separated by CR and LF bytes, which no card holds.
  std::string_view text() const { return text_; }
  std::string_view folded_text() const {
    return folded_.size() == text_.size() ? folded_ : LateFolded();
  }
  // REQUIRES: 0 <= n < count(). Returns the offset of card n in text().
  uint32_t start(int32_t n) const {
    assert(0 <= n && n < count());
    return starts_[n];
  }
  // The card table: starts()[n] is start(n), lengths()[n] the size of card(n).
  std::span<const uint32_t> starts() const { return starts_; }
  std::span<const uint32_t> lengths() const { return lengths_; }

  // Returns the number of the card that holds text() offset `offset`, or of the card that
  // follows it when `offset` falls on a line end; count() for a line end behind the last card.
  // REQUIRES: offset < text().size() (so count() > 0).
  // Example: "ab\r\n\ncd" holds "ab", "" (at offset 4) and "cd"; offsets 0 and 1 give card 0,
  // 2 and 3 (the CR LF) give card 1, and 4 (the empty card's LF) to 6 give card 2.
  int32_t CardAt(uint32_t offset) const;

  // Returns the bytes the store holds in memory (text, folded copy and the card table): about
  // 2 x the text plus 8 bytes per card. A store over a snapshot counts the snapshot's bytes it
  // reads; a folded copy made at a first read is not counted.
  size_t MemoryUsage() const;

 private:
  // The folded copy of a store made without it, made at the first read of it.
  struct LateFold {
    std::once_flag once;
    ByteBuffer folded;
  };
  std::string_view LateFolded() const;

  // The store's own bytes and table; only the folded copy in a store over a snapshot.
  ByteBuffer own_text_;    // the inflated text up to its first NUL
  ByteBuffer own_folded_;  // FoldCase of the text, byte for byte
  std::vector<uint32_t> own_starts_;
  std::vector<uint32_t> own_lengths_;
  std::shared_ptr<const void> mapping_;  // keeps the bytes of a store over a snapshot alive
  std::unique_ptr<LateFold> late_;       // only in a store made without its folded copy
  // What the accessors read: the store's own bytes or the mapping.
  std::string_view text_;
  std::string_view folded_;
  std::span<const uint32_t> starts_;
  std::span<const uint32_t> lengths_;
};

}  // namespace tolkar

#endif  // TOLKAR_DICTIONARY_CARD_STORE_H_
