#include "dictionary/dictionary_cache.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

#include "dictionary/cache_folder.h"
#include "dictionary/decompress.h"

namespace tolkar {
namespace {

// True when the snapshot open as `file` belongs to no dictionary file any more: its header
// names a path where nothing is, or it is no snapshot this program can read at all.
bool SnapshotOrphaned(const CacheFile& file) {
  const std::optional<SnapshotKey> key = SnapshotKeyOf(file);
  if (!key) return true;
  struct stat st {};
  return ::stat(key->path.c_str(), &st) != 0 && errno == ENOENT;
}

// True when the snapshot open as `file` fits the cache's budget alone. One that does not (made
// under a larger budget) is not used, so the save after the load removes it.
bool WithinBudget(const CacheFile& file, const CacheOptions& options) {
  return static_cast<uint64_t>(file.st.st_size) <= options.budget;
}

}  // namespace

DictionaryCache::~DictionaryCache() { writer_.Wait(); }

Dictionary DictionaryCache::Load(const std::string& path, Folding folding) {
  source_ = LoadSource::kDictionaryFile;
  key_.reset();
  untrusted_.clear();
  if (!options_.enabled) return LoadDictionaryFile(path);
  // A file without a key (missing, a directory, too short) loads as without the cache, which
  // also gives its error.
  std::optional<SnapshotKey> key = KeyOfPath(path);
  if (!key) return LoadDictionaryFile(path);
  if (!options_.folder.empty()) {
    const CacheFolder folder = OpenCacheFolder(options_.folder, false, options_.owner);
    if (!folder.untrusted.empty()) {
      untrusted_ = "not using the load cache " + options_.folder + ": " + folder.untrusted;
    } else if (folder.fd.valid()) {
      const std::string name = SnapshotFileName(key->path);
      const CacheFile file = OpenCacheFile(folder.fd.get(), name, options_.owner);
      if (!file.untrusted.empty()) {
        untrusted_ =
            "not using the load snapshot " + options_.folder + "/" + name + ": " + file.untrusted;
      } else if (file.fd.valid() && WithinBudget(file, options_)) {
        if (std::optional<Dictionary> read = ReadSnapshot(file, *key, folding)) {
          MarkCacheFileUsed(file);
          source_ = LoadSource::kSnapshot;
          return std::move(*read);
        }
      }
    }
  }
  StreamFacts facts;
  Dictionary dictionary = LoadDictionaryFile(path, &facts);
  // A snapshot is made only where its checks can tie it to the file: one stream that ends at
  // the file's end (so the key's last four bytes are its Adler-32), a text without a NUL (so
  // the text is all the stream holds) and at least one card. Any other file (trailing bytes,
  // a NUL, nothing inflated, or a file changed between the key and the read) just inflates at
  // every start.
  if (untrusted_.empty() && facts.stream_size == facts.file_size && facts.file_size == key->size &&
      facts.check_value == key->check_value &&
      facts.inflated_size == dictionary.cards.text().size() && dictionary.cards.count() > 0) {
    key_ = std::move(key);
  }
  return dictionary;
}

namespace {

// The trusted snapshot of `path` as it is now, open, with its key; nullopt when the cache is off,
// the file has no key, or the folder or the snapshot is not trusted, missing or over the budget.
// Throws std::bad_alloc.
struct OpenSnapshot {
  CacheFile file;
  SnapshotKey key;
};
std::optional<OpenSnapshot> OpenSnapshotOf(const std::string& path, const CacheOptions& options) {
  if (!options.enabled || options.folder.empty()) return std::nullopt;
  std::optional<SnapshotKey> key = KeyOfPath(path);
  if (!key) return std::nullopt;
  const CacheFolder folder = OpenCacheFolder(options.folder, false, options.owner);
  if (!folder.untrusted.empty() || !folder.fd.valid()) return std::nullopt;
  CacheFile file = OpenCacheFile(folder.fd.get(), SnapshotFileName(key->path), options.owner);
  if (!file.untrusted.empty() || !file.fd.valid() || !WithinBudget(file, options)) {
    return std::nullopt;
  }
  return OpenSnapshot{std::move(file), std::move(*key)};
}

}  // namespace

std::optional<LetterRun> DictionaryCache::LoadLetterRun(const std::string& path,
                                                        unsigned char letter) {
  try {
    const std::optional<OpenSnapshot> snapshot = OpenSnapshotOf(path, options_);
    if (!snapshot) return std::nullopt;
    std::optional<LetterRun> run = ReadLetterRun(snapshot->file, snapshot->key, letter);
    if (run) {
      MarkCacheFileUsed(snapshot->file);
      source_ = LoadSource::kSnapshot;
      key_.reset();
      untrusted_.clear();
    }
    return run;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

std::optional<int32_t> DictionaryCache::SnapshotCardCount(const std::string& path) const {
  try {
    const std::optional<OpenSnapshot> snapshot = OpenSnapshotOf(path, options_);
    return snapshot ? tolkar::SnapshotCardCount(snapshot->file, snapshot->key) : std::nullopt;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

bool DictionaryCache::SaveSnapshot(const Dictionary& dictionary) {
  save_error_.clear();
  if (!options_.enabled) return true;
  if (!untrusted_.empty()) {
    save_error_ = std::exchange(untrusted_, {});
    return false;
  }
  if (!key_) return true;
  const SnapshotKey key = *std::exchange(key_, std::nullopt);
  // A file changed since it was read gets no snapshot: it might hold the old cards.
  if (KeyOfPath(key.path) != key) return true;
  if (options_.folder.empty()) {
    save_error_ = "cannot write the load snapshot: neither XDG_CACHE_HOME nor HOME is set";
    return false;
  }
  const auto fail = [this](const std::string& what, int error) {
    save_error_ = "cannot write the load snapshot " + what + ": " + std::strerror(error);
    return false;
  };
  const CacheFolder folder = OpenCacheFolder(options_.folder, true, options_.owner);
  if (!folder.untrusted.empty()) {
    save_error_ = "not using the load cache " + options_.folder + ": " + folder.untrusted;
    return false;
  }
  if (!folder.fd.valid()) return fail(options_.folder, folder.error);
  const std::string name = SnapshotFileName(key.path);
  // Whatever is at the name and is not this user's own stays as it is.
  if (const CacheFile there = OpenCacheFile(folder.fd.get(), name, options_.owner);
      !there.untrusted.empty()) {
    save_error_ =
        "not using the load snapshot " + options_.folder + "/" + name + ": " + there.untrusted;
    return false;
  }
  const PruneRules prune{.suffix = kSnapshotSuffix,
                         .max_unused = kSnapshotMaxUnused,
                         .max_total_bytes = options_.budget,
                         .keep = name,
                         .orphaned = SnapshotOrphaned};
  // A snapshot that alone takes more than the budget would only be pruned at the next write;
  // it is not written, and an old one at its name goes with the others past the budget.
  if (SnapshotFileSize(dictionary, key) > options_.budget) {
    PruneRules without_keep = prune;
    without_keep.keep.clear();
    PruneCacheFolder(folder.fd.get(), without_keep, options_.owner);
    return true;
  }
  try {
    const EncodedSnapshot encoded = EncodeSnapshotInPieces(dictionary, key);
    const std::string_view pieces[] = {encoded.head, encoded.text, encoded.tail};
    if (const int error = WriteCacheFile(folder.fd.get(), name, pieces); error != 0) {
      return fail(options_.folder + "/" + name, error);
    }
  } catch (const std::bad_alloc&) {
    return fail(options_.folder + "/" + name, ENOMEM);
  }
  PruneCacheFolder(folder.fd.get(), prune, options_.owner);
  return true;
}

void DictionaryCache::SaveSnapshotInBackground(const Dictionary& dictionary) {
  writer_.Wait();
  if (!options_.enabled || !key_) return;
  writer_.Start([this, &dictionary] { SaveSnapshot(dictionary); });
}

SnapshotStatus SnapshotStatusOf(const std::string& path, const CacheOptions& options) {
  SnapshotStatus status;
  const std::optional<SnapshotKey> key = KeyOfPath(path);
  if (!key || options.folder.empty()) return status;
  status.snapshot_path = SnapshotPath(options.folder, key->path);
  const CacheFolder folder = OpenCacheFolder(options.folder, false, options.owner);
  if (!folder.untrusted.empty()) {
    status.untrusted = "the folder: " + folder.untrusted;
    return status;
  }
  if (!folder.fd.valid()) return status;
  const CacheFile file = OpenCacheFile(folder.fd.get(), SnapshotFileName(key->path), options.owner);
  status.exists = file.exists;
  status.untrusted = file.untrusted;
  // One over the budget is not used, whatever it holds.
  status.matches = file.fd.valid() && WithinBudget(file, options) &&
                   ReadSnapshot(file, *key, Folding::kLeftToCaller).has_value();
  return status;
}

}  // namespace tolkar
