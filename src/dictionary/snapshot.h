// The load snapshot: the inflated text of one dictionary file and its card table, written to a
// cache file, so that the next start reads them instead of inflating and splitting again. One
// snapshot per dictionary file, in
//   $XDG_CACHE_HOME/tolkar/   (by default ~/.cache/tolkar/)
// keyed by what identifies the dictionary file cheaply: its resolved path, size, modification
// time, device, inode and its stream's Adler-32, plus the format's version, the rules that
// decide the card table and what is made from it, and the machine's byte order.
// Only the user's own cache is used (see cache_folder.h), and a snapshot is read whole into the
// process's own memory before its checks, so nothing checked can change afterwards. The checks:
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
#ifndef TOLKAR_DICTIONARY_SNAPSHOT_H_
#define TOLKAR_DICTIONARY_SNAPSHOT_H_

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "dictionary/checked_file.h"
#include "dictionary/load_dictionary.h"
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
// How the name of every snapshot file ends.
inline constexpr char kSnapshotSuffix[] = ".snapshot";
// The longest resolved path a snapshot names.
inline constexpr uint32_t kSnapshotMaxPathSize = 4096;
// The cache's bounds: a snapshot unused for this long goes, and the snapshots together take at
// most this many bytes (the least recently used go first; the one just written stays, unless it
// alone is larger, and such a snapshot is not written at all). The Mueller dictionary's snapshot
// takes 6.1 MB, so about twenty such dictionaries fit.
inline constexpr std::chrono::seconds kSnapshotMaxUnused = std::chrono::hours(24 * 30);
inline constexpr uint64_t kSnapshotCacheBudget = uint64_t{128} << 20;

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

// What identifies one state of a dictionary file.
struct SnapshotKey {
  std::string path;  // resolved: absolute, no symbolic links
  uint64_t size = 0;
  int64_t mtime_ns = 0;
  uint64_t device = 0;
  uint64_t inode = 0;
  // The file's last four bytes. A snapshot is only made of a file whose zlib stream ends at
  // its end, so they are the stream's Adler-32, and the snapshot's text must have it.
  uint32_t check_value = 0;

  bool operator==(const SnapshotKey&) const = default;
};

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

struct LetterRun;
// Returns the run of `letter` held by the snapshot in `bytes`, read and checked as
// DictionaryCache::LoadLetterRun reads it from the cache, or nullopt. The run's cards are
// copies of their own. For the tests and the fuzz target.
std::optional<LetterRun> DecodeLetterRun(std::string_view bytes, const SnapshotKey& expected,
                                         unsigned char letter);

// Writes both checksums of the snapshot in `bytes` anew, after its sections were filled. The
// encoder's last step; tests and the fuzz target use it to make a snapshot whose checksums
// hold but whose sections are hostile.
void SealSnapshot(std::string& bytes);

// Where the snapshots live and whether they are used.
struct CacheOptions {
  bool enabled = false;
  std::string folder;         // the tolkar folder of the cache; empty when none can be found
  uid_t owner = ::geteuid();  // the user whose folder and files are trusted
  // The bytes the snapshots take together; a snapshot larger than this alone is neither written
  // nor read.
  uint64_t budget = kSnapshotCacheBudget;

  // $XDG_CACHE_HOME/tolkar (when it is an absolute path), else $HOME/.cache/tolkar; disabled
  // when `no_cache` is true, a NoCacheScope lives, or TOLKAR_NO_CACHE is set to anything but ""
  // or "0".
  static CacheOptions FromEnvironment(bool no_cache = false);
};

// While one lives, CacheOptions::FromEnvironment says disabled whatever the environment says: a
// program's --no-cache, so that every cache file of the process (the lemmatizer's table too)
// stays unread and unwritten. Scopes nest; make them on one thread.
class NoCacheScope {
 public:
  NoCacheScope();
  ~NoCacheScope();
  NoCacheScope(const NoCacheScope&) = delete;
  NoCacheScope& operator=(const NoCacheScope&) = delete;
};

// Returns the snapshot file of the dictionary at `resolved_path` in `folder`: its base name, a
// dash and a hash of the path, e.g. "dic.dat-3f2a9c0d1e4b5a67.snapshot".
std::string SnapshotPath(const std::string& folder, const std::string& resolved_path);

// Where the cards of a load came from.
enum class LoadSource { kDictionaryFile, kSnapshot };

// The cards of one letter's run, read alone from a snapshot (DictionaryCache::LoadLetterRun).
struct LetterRun {
  // The run's cards as a dictionary of their own: card k is card first_card + k of the whole
  // one, and its index holds the one entry (letter, 0).
  Dictionary cards;
  int32_t first_card = 0;
  int32_t card_count = 0;  // of the whole dictionary
};

// Who makes the folded copy of cards read from a snapshot: the load, as it reads the text, or
// the caller, who gets a store without it (CardStore::has_folded() false) and completes it with
// CardStore::MakeFolded and SetFolded when it likes. A load that inflates always makes it.
enum class Folding { kWithTheLoad, kLeftToCaller };

// Loads dictionary files through the snapshot cache, and writes the snapshot of a load that had
// to inflate. Example, as tolkar-lookup does it:
//   DictionaryCache cache(CacheOptions::FromEnvironment());
//   Dictionary dictionary = cache.Load("dic.dat");
//   ... use it ...
//   if (!cache.SaveSnapshot(dictionary)) std::cerr << cache.save_error() << '\n';
class DictionaryCache {
 public:
  explicit DictionaryCache(CacheOptions options) : options_(std::move(options)) {}
  DictionaryCache(const DictionaryCache&) = delete;
  DictionaryCache& operator=(const DictionaryCache&) = delete;
  // Waits for a write that SaveSnapshotInBackground started.
  ~DictionaryCache();

  // Returns what LoadDictionaryFile(path) returns and throws what it throws; from the matching
  // snapshot when there is one, the cache is enabled and it is trusted (the folder and the
  // snapshot are the owner's and not writable by others; the snapshot a regular file). From a
  // snapshot, with its folded copy made or left to the caller as `folding` says.
  Dictionary Load(const std::string& path, Folding folding = Folding::kWithTheLoad);
  // Where the cards of the last Load came from.
  LoadSource source() const { return source_; }

  // Returns the run of the cards whose folded first letter is `letter`, read alone from the
  // matching snapshot, when the cache is enabled and trusted, the snapshot matches the file
  // and the letter has exactly one entry in the dictionary's letter index (the run that mode
  // Exact scans). Only the header and the path, the letter runs, the run's part of the card
  // table and its text are read, into memory of the process's own, and each piece is checked
  // against its CRC-32 in the piece that names it, back to the header's checksum; the run's
  // cards must fit its text (CardStore::TableFits) and make the one index entry (letter, 0).
  // Otherwise nullopt, with nothing else changed: the caller then loads the whole dictionary
  // with Load, which reports what Load reports. The cards come without their folded copy (see
  // CardStore::FromSnapshotUnfolded). Throws nothing.
  std::optional<LetterRun> LoadLetterRun(const std::string& path, unsigned char letter);

  // Writes the snapshot of `dictionary`, the result of the last Load, when that load inflated
  // the file and the cache is enabled; the file must not have changed since, and its snapshot
  // must fit CacheOptions::budget alone (a larger one is not written: the load inflates at
  // every start). Then removes the snapshots of dictionaries that are gone, unused for
  // kSnapshotMaxUnused, or past the budget. Returns false when writing failed, or when the cache is
  // not trusted, which changes nothing else (save_error() says why). Atomic: a temporary file in
  // the same folder, written and renamed; the file is 0600, a folder it makes 0700.
  bool SaveSnapshot(const Dictionary& dictionary);
  // The same on a thread of its own, silently; `dictionary` must live until this cache is
  // destroyed, which waits for the write.
  void SaveSnapshotInBackground(const Dictionary& dictionary);
  // What the last failed SaveSnapshot met, e.g.
  //   cannot write the load snapshot /srv/cache/tolkar: Read-only file system
  //   not using the load cache /tmp/tolkar: it belongs to another user
  const std::string& save_error() const { return save_error_; }

 private:
  CacheOptions options_;
  LoadSource source_ = LoadSource::kDictionaryFile;
  std::optional<SnapshotKey> key_;  // of the last Load that inflated; none after a snapshot
  std::string untrusted_;           // why the last Load did not use the cache; "" when it did
  std::string save_error_;
  std::thread writer_;
};

// What `tolkar-mkdic info` tells about the snapshot of the dictionary file at `path`.
struct SnapshotStatus {
  std::string snapshot_path;  // empty when the file has no key or the cache has no folder
  bool exists = false;        // a snapshot file is there
  bool matches = false;       // it passes every check and is the snapshot of the file as it is
  std::string untrusted;      // why the folder or the snapshot is not used; "" when it is
};
SnapshotStatus SnapshotStatusOf(const std::string& path, const CacheOptions& options);

}  // namespace tolkar

#endif  // TOLKAR_DICTIONARY_SNAPSHOT_H_
