// The program's folder in the user's cache and the files in it. A cache file decides what a
// program shows, so only the user's own are trusted: the folder and each file must belong to
// the effective user and must not be writable by group or others, and a file must be a regular
// file reached without a symbolic link. Everything here works on an open folder descriptor, so
// a folder renamed or replaced after its check is never the one read or written.
// Shared by every cache file of the program (the load snapshot among them).
#ifndef TOLKAR_DICTIONARY_CACHE_FOLDER_H_
#define TOLKAR_DICTIONARY_CACHE_FOLDER_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "dictionary/byte_buffer.h"

namespace tolkar {

// An open file descriptor, closed when it goes. -1 when none.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The system calls of the cache files whose failures the cache must survive: opening a file in
// the folder, its status, reading and writing it, renaming the written file into place. Every
// function below makes them through `CurrentCacheCalls()`, which calls the system; a test puts
// calls of its own in place (`ScopedCacheCalls`) to make one fail as a full disk, an unreadable
// file or another user's file would, whoever runs the test (root reads and writes every file).
class CacheCalls {
 public:
  virtual ~CacheCalls() = default;
  virtual int OpenAt(int folder_fd, const char* name, int flags, mode_t mode);
  virtual int Fstat(int fd, struct stat* st);
  virtual ssize_t Pread(int fd, void* bytes, size_t size, off_t offset);
  virtual ssize_t Write(int fd, const void* bytes, size_t size);
  virtual int RenameAt(int folder_fd, const char* from, const char* to);
};
CacheCalls& CurrentCacheCalls();

// Makes `calls` the cache's calls until it goes (then the ones before are back). Not while
// another thread uses the cache.
class ScopedCacheCalls {
 public:
  explicit ScopedCacheCalls(CacheCalls& calls);
  ScopedCacheCalls(const ScopedCacheCalls&) = delete;
  ScopedCacheCalls& operator=(const ScopedCacheCalls&) = delete;
  ~ScopedCacheCalls();

 private:
  CacheCalls* before_;
};

// Returns why a file or folder of status `st` is not to be trusted by user `owner`, or "" when
// it is: "it belongs to another user" or "it is writable by other users" (group or others).
std::string UntrustedBecause(const struct stat& st, uid_t owner);

// The cache folder, opened when it can be trusted.
struct CacheFolder {
  UniqueFd fd;          // the open folder; invalid when it is missing or not trusted
  bool exists = false;  // something is at the path
  // Why the folder is not used, e.g. "it belongs to another user"; "" when it is trusted or
  // missing. Such a folder is neither read nor written.
  std::string untrusted;
  // The system's error when the folder could not be made or opened (ENOENT when missing and
  // not made); 0 otherwise.
  int error = 0;
};

// Opens the folder at `path` (absolute) without following a symbolic link at its last part.
// With `create`, a missing folder is made first, 0700, with its missing parents (each 0700).
// The folder is trusted when it is a directory of `owner` that group and others cannot write.
// Examples: a folder of user 1000 with mode 0755 opened for 1000 is trusted; the same folder
// opened for 1001 gives untrusted "it belongs to another user"; mode 0775 gives "it is
// writable by other users"; a regular file at the path gives "it is not a folder".
CacheFolder OpenCacheFolder(const std::string& path, bool create, uid_t owner);

// A cache file opened for reading.
struct CacheFile {
  UniqueFd fd;  // invalid when the file is missing, not trusted or cannot be opened
  struct stat st {};
  bool exists = false;    // something is at the name
  std::string untrusted;  // as CacheFolder::untrusted, or "it is not a regular file"
};

// Opens `name` in the open folder `folder_fd` for reading: O_NOFOLLOW (a symbolic link is not
// followed), O_NONBLOCK (a FIFO or a device at the name does not block the open; only a regular
// file is taken), O_CLOEXEC. The file is trusted on the same terms as the folder.
CacheFile OpenCacheFile(int folder_fd, const std::string& name, uid_t owner);

// Reads exactly `size` bytes from the start of `fd` into a buffer of the process's own, so that
// a later change of the file changes nothing read. Returns nullopt when the file holds fewer
// (it was cut meanwhile) or the read fails. Throws std::bad_alloc.
std::optional<ByteBuffer> ReadCacheFile(int fd, size_t size);

// Writes the concatenation of `pieces` as `name` in the open folder: a new temporary file
// "<name>.tmp-<random>" (0600, never following a link) written and renamed over `name`, so a
// reader sees the old file or the new one and never a part. Not synced: every cache file is checked
// before use, and one cut by a crash is refused and written again. Returns 0 or the system's error;
// the temporary file never stays.
int WriteCacheFile(int folder_fd, const std::string& name,
                   std::span<const std::string_view> pieces);

// Marks a file that was just used, for PruneCacheFolder: its modification time is set to now
// when it is older than a day (so a cache used at every start is written to at most once a
// day). Best effort: a failure changes nothing.
void MarkCacheFileUsed(const CacheFile& file);

// What PruneCacheFolder removes among the files whose names end in `suffix`:
//   - a file `orphaned` says has lost what it was made from (it gets the open file);
//   - a file unused (see MarkCacheFileUsed) for longer than `max_unused`;
//   - then the least recently used, until the files of the suffix take at most
//     `max_total_bytes`; `keep` (a name, e.g. the file just written) is removed only when it
//     alone takes more than `max_total_bytes`.
// It also removes the temporary files of WriteCacheFile ("<anything><suffix>.tmp-...") older
// than an hour, left by a writer that died. Files of other suffixes are left alone, and so is
// any file that is not trusted (it is not this user's to remove).
struct PruneRules {
  std::string suffix;
  std::chrono::seconds max_unused{};
  uint64_t max_total_bytes = 0;
  std::string keep;
  std::function<bool(const CacheFile&)> orphaned;
};
// Returns the number of files removed.
int PruneCacheFolder(int folder_fd, const PruneRules& rules, uid_t owner);

}  // namespace tolkar

#endif  // TOLKAR_DICTIONARY_CACHE_FOLDER_H_
