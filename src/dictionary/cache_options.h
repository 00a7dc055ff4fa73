// Where the program's cache lives, whether it is used (the environment, a program's --no-cache)
// and the load snapshots' bounds in it.
#ifndef TOLKAR_DICTIONARY_CACHE_OPTIONS_H_
#define TOLKAR_DICTIONARY_CACHE_OPTIONS_H_

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace tolkar {

// The cache's bounds: a snapshot unused for this long goes, and the snapshots together take at
// most this many bytes (the least recently used go first; the one just written stays, unless it
// alone is larger, and such a snapshot is not written at all). The Mueller dictionary's snapshot
// takes 6.1 MB, so about twenty such dictionaries fit.
inline constexpr std::chrono::seconds kSnapshotMaxUnused = std::chrono::hours(24 * 30);
inline constexpr uint64_t kSnapshotCacheBudget = uint64_t{128} << 20;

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

}  // namespace tolkar

#endif  // TOLKAR_DICTIONARY_CACHE_OPTIONS_H_
