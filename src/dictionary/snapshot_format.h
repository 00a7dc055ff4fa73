// The load snapshot's file format: the inflated text of one dictionary file and its card table,
// with the key of the file it was made from (snapshot_key.h), the format's version, the rules
// that decide the card table and what is made from it, and the machine's byte order. Encoding,
// decoding and the reads of a snapshot file open in the cache (DictionaryCache's, in
// dictionary_cache.h). A snapshot is read whole into the process's own memory before its checks,
// so nothing checked can change afterwards. The checks:
// its header (magic, version, rules, byte order, header checksum), a checksum of everything
// behind it but the text, every section inside the file, the Adler-32 of the text against the
// dictionary file's, and the card table against the text (CardStore::TableFits). The folded copy
// and the letter index are made anew from them. A snapshot that fails any check is ignored; the
// load then inflates as without one and replaces it. A snapshot is made only of a file that is one
// zlib stream and nothing behind it, whose text holds no NUL and at least one card.
//
// Layout (the machine's own byte order; every section starts at a multiple of 64):
//   SnapshotHeader | resolved path | text | card starts (uint32 each) | card lengths (uint32 each)
//   | letter runs (SnapshotRun each)
// The letter runs are the letter index with what a look-up of one letter needs to check the
// piece it reads: each run's cards, and CRC-32s of its text and its part of the card table
// (DictionaryCache::LoadLetterRun).
#ifndef TOLKAR_DICTIONARY_SNAPSHOT_FORMAT_H_
#define TOLKAR_DICTIONARY_SNAPSHOT_FORMAT_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dictionary/cache_folder.h"
#include "dictionary/checked_file.h"
#include "dictionary/load_dictionary.h"
#include "dictionary/snapshot_key.h"
#include "text/fold.h"

namespace tolkar {

// The file format.
inline constexpr char kSnapshotMagic[8] = {'T', 'O', 'L', 'K', 'S', 'N', 'A', 'P'};
// Raised whenever the layout or the meaning of a section changes.
inline constexpr uint32_t kSnapshotVersion = 3;
// Raised whenever the split into cards changes (what ends a line, what a card holds).
inline constexpr uint32_t kSnapshotSplitVersion = 1;
// What decides the card table and what the load makes of it (the folded copy and the letter
// index), so a snapshot of other rules is refused:
// FNV-1a (64 bits) over the 256 bytes of the fold map, then the split version's four bytes
// (low byte first). A test pins its value, so a change of either is seen.
inline constexpr uint64_t kSnapshotRules = [] {
  Fnv1a hash;
  for (const unsigned char folded : kFoldMap) hash.Add(folded);
  for (int shift = 0; shift < 32; shift += 8) hash.Add((kSnapshotSplitVersion >> shift) & 0xFF);
  return hash.value();
}();
// Reads 0x01020304 only on a machine of the writer's byte order.
inline constexpr uint32_t kSnapshotByteOrderMark = 0x01020304;
// Every section starts at a multiple of this, so the uint32 tables are aligned in memory.
inline constexpr uint64_t kSnapshotSectionAlign = 64;
// The longest resolved path a snapshot names.
inline constexpr uint32_t kSnapshotMaxPathSize = 4096;
struct SnapshotHeader {
  char magic[8];
  uint32_t version;
  uint32_t byte_order;
  uint32_t header_size;  // sizeof(SnapshotHeader)
  uint32_t path_size;
  uint64_t file_size;  // of the snapshot
  uint64_t rules;      // kSnapshotRules
  // The key of the dictionary file.
  uint64_t dic_size;
  int64_t dic_mtime_ns;
  uint64_t dic_device;
  uint64_t dic_inode;
  uint32_t dic_check;  // its stream's Adler-32, which is the Adler-32 of the text
  // The store.
  uint32_t card_count;
  uint32_t body_crc;  // CRC-32 of the bytes behind the header but the text (dic_check has it)
  uint32_t run_count;
  uint64_t text_size;
  uint64_t path_offset;
  uint64_t text_offset;
  uint64_t starts_offset;   // card_count uint32
  uint64_t lengths_offset;  // card_count uint32
  uint64_t runs_offset;     // run_count SnapshotRun
  uint32_t header_crc;      // CRC-32 of the header with this field 0
  uint32_t runs_crc;        // CRC-32 of the letter runs
};
static_assert(sizeof(SnapshotHeader) == 144);

// One entry of the letter index and the cards of its run: from its first card up to the next
// entry's, or to the last card.
struct SnapshotRun {
  uint32_t letter;      // as LetterIndexEntry::letter
  uint32_t first_card;  // as LetterIndexEntry::first_card
  uint32_t card_count;  // of the run; at least one
  uint32_t text_crc;    // CRC-32 of the text from the run's first card to the end of its last
  uint32_t table_crc;   // CRC-32 of the run's card starts, then of its card lengths
  uint32_t reserved;
};
static_assert(sizeof(SnapshotRun) == 24);

// A snapshot as three pieces that follow each other in the file: the header, the path and the
// padding up to the text; the text itself (a view into the store, so writing it copies nothing);
// the padding and the card table.
struct EncodedSnapshot {
  std::string head;
  std::string_view text;
  std::string tail;
};

// The cards of one letter's run, read alone from a snapshot (DictionaryCache::LoadLetterRun).
struct LetterRun {
  // The run's cards as a dictionary of their own: card k is card first_card + k of the whole
  // one, and its index holds the one entry (letter, 0).
  Dictionary cards;
  int32_t first_card = 0;
  int32_t card_count = 0;  // of the whole dictionary
};

// Who makes the folded copy of cards read from a snapshot: the load, as it reads the text, or
// nobody ahead, the caller getting a store without it (CardStore::has_folded() false) that makes
// it at the first read of a folded card (or is given it with SetFolded). A load that inflates
// always makes it.
enum class Folding { kWithTheLoad, kLeftToCaller };

// Returns the bytes of the snapshot of `dictionary`, loaded from the file `key` names.
// REQUIRES: the dictionary has cards.
std::string EncodeSnapshot(const Dictionary& dictionary, const SnapshotKey& key);

// Returns the key the snapshot in `bytes` claims, or nullopt when its header fails a check.
std::optional<SnapshotKey> SnapshotKeyOf(std::string_view bytes);

// Returns the dictionary held by the snapshot in `bytes`, or nullopt when it fails any check or
// is not the snapshot of `expected`. The cards are views into `bytes`, which `owner` keeps
// alive for as long as the dictionary lives; the bytes must not change meanwhile (the cache
// reads them into memory of its own). A snapshot without cards is refused.
std::optional<Dictionary> DecodeSnapshot(std::string_view bytes, const SnapshotKey& expected,
                                         std::shared_ptr<const void> owner);

// Returns the run of `letter` held by the snapshot in `bytes`, read and checked as
// DictionaryCache::LoadLetterRun reads it from the cache, or nullopt. The run's cards are
// copies of their own. For the tests and the fuzz target.
std::optional<LetterRun> DecodeLetterRun(std::string_view bytes, const SnapshotKey& expected,
                                         unsigned char letter);

// Writes both checksums of the snapshot in `bytes` anew, after its sections were filled. The
// encoder's last step; tests and the fuzz target use it to make a snapshot whose checksums
// hold but whose sections are hostile.
void SealSnapshot(std::string& bytes);

// The size in bytes of the snapshot of `dictionary` loaded from the file `key` names.
uint64_t SnapshotFileSize(const Dictionary& dictionary, const SnapshotKey& key);

// The snapshot of `dictionary`, as EncodeSnapshot makes it, in pieces to write one after another.
// REQUIRES: the dictionary has cards.
EncodedSnapshot EncodeSnapshotInPieces(const Dictionary& dictionary, const SnapshotKey& key);

// Returns the dictionary of the open snapshot `file` when it is the sound snapshot of `key`.
// The file is read whole into memory of the process's own, a piece at a time, and each piece of
// the text is summed (and folded, unless `folding` leaves that to the caller) as soon as it is
// in. The checks are DecodeSnapshot's, on the bytes read; nullopt when one fails or memory is
// short.
std::optional<Dictionary> ReadSnapshot(const CacheFile& file, const SnapshotKey& key,
                                       Folding folding);

// Returns the run of `letter` in the open snapshot `file` when it is the snapshot of `key` and
// every piece read passes its check (see DictionaryCache::LoadLetterRun). Throws
// std::bad_alloc.
std::optional<LetterRun> ReadLetterRun(const CacheFile& file, const SnapshotKey& key,
                                       unsigned char letter);

// Returns the key the header of the open snapshot `file` claims, or nullopt when the header
// fails a check of its own.
std::optional<SnapshotKey> SnapshotKeyOf(const CacheFile& file);

// Returns the number of cards the header of the open snapshot `file` gives when the header
// passes its own checks and is the header of `key`'s snapshot, or nullopt; nothing behind the
// header and the path is read, so the rest may still fail ReadSnapshot's checks.
std::optional<int32_t> SnapshotCardCount(const CacheFile& file, const SnapshotKey& key);

}  // namespace tolkar

#endif  // TOLKAR_DICTIONARY_SNAPSHOT_FORMAT_H_
