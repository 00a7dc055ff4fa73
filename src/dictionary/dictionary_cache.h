// The load snapshot in front of the load: DictionaryCache reads the matching snapshot of a
// dictionary file from the user's cache (cache_folder.h), or loads the file and writes its
// snapshot (snapshot_format.h), and keeps the snapshots within their budget (cache_options.h).
#ifndef TOLKAR_DICTIONARY_DICTIONARY_CACHE_H_
#define TOLKAR_DICTIONARY_DICTIONARY_CACHE_H_

#include <optional>
#include <string>
#include <utility>

#include "dictionary/cache_options.h"
#include "dictionary/load_dictionary.h"
#include "dictionary/snapshot_format.h"
#include "dictionary/snapshot_key.h"
#include "dictionary/snapshot_writer.h"

namespace tolkar {

// Where the cards of a load came from.
enum class LoadSource { kDictionaryFile, kSnapshot };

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

  // Returns the number of cards of the matching snapshot of `path` when the cache is enabled
  // and trusted and the snapshot's header is that of `path` as it is now, reading only the
  // header and the path; otherwise nullopt. What Load(path) then reads may still fail its
  // checks (and inflate the file). Throws nothing.
  std::optional<int32_t> SnapshotCardCount(const std::string& path) const;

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
  SnapshotWriter writer_;
};

// What `tolkar-mkdic info` tells about the snapshot of the dictionary file at `path`.
struct SnapshotStatus {
  std::string snapshot_path;  // empty when the file has no key or the cache has no folder
  bool exists = false;        // a snapshot file is there
  // It passes every check, is the snapshot of the file as it is and fits the budget alone.
  bool matches = false;
  std::string untrusted;  // why the folder or the snapshot is not used; "" when it is
};
SnapshotStatus SnapshotStatusOf(const std::string& path, const CacheOptions& options);

}  // namespace tolkar

#endif  // TOLKAR_DICTIONARY_DICTIONARY_CACHE_H_
