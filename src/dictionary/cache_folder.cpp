/*
 * Keeps cache files in a folder: opens the folder and its files, reads and writes them whole, and
 * removes old or surplus ones. OpenCacheFolder gives the descriptor that the other functions take,
 * so files are found relative to that folder even if its path changes later. A folder or file is
 * judged by fstat on the descriptor already open, and that descriptor is handed out only when
 * owner and mode pass. Modification times carry the last use: MarkCacheFileUsed refreshes them,
 * and PruneCacheFolder ranks files by them. Some system calls go through a replaceable CacheCalls
 * object shared by the whole process.
 */
#include "dictionary/cache_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <vector>

#include "dictionary/checked_file.h"

namespace tolkar {
namespace {

constexpr time_t kDay = 24 * 60 * 60;
// A temporary file this old belongs to a writer that died: a write takes milliseconds.
constexpr time_t kStaleTemporary = 60 * 60;

// The size test comes first because s.size() - end.size() would wrap around for a shorter `s`.
bool EndsWith(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// Makes the folders of `path` above its last part that are missing, each 0700.
void MakeParents(const std::string& path) {
  // The search starts at 1 to skip the root slash: "/a/b/c" makes "/a" and "/a/b", and leaves
  // "/a/b/c" to the caller.
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    ::mkdir(path.substr(0, slash).c_str(), 0700);  // an error shows at the open below
  }
}

CacheCalls system_calls;  // the default: each call goes to the system
std::atomic<CacheCalls*> current_calls{&system_calls};

}  // namespace

int CacheCalls::OpenAt(int folder_fd, const char* name, int flags, mode_t mode) {
  return ::openat(folder_fd, name, flags, mode);
}
int CacheCalls::Fstat(int fd, struct stat* st) { return ::fstat(fd, st); }
ssize_t CacheCalls::Pread(int fd, void* bytes, size_t size, off_t offset) {
  return ::pread(fd, bytes, size, offset);
}
ssize_t CacheCalls::Write(int fd, const void* bytes, size_t size) {
  return ::write(fd, bytes, size);
}
int CacheCalls::RenameAt(int folder_fd, const char* from, const char* to) {
  return ::renameat(folder_fd, from, folder_fd, to);
}

CacheCalls& CurrentCacheCalls() { return *current_calls.load(std::memory_order_acquire); }

// Swaps in `calls` for every thread and remembers the one before, so nested scopes must end in
// reverse order. `calls` must outlive the scope, since only its address is kept.
ScopedCacheCalls::ScopedCacheCalls(CacheCalls& calls)
    : before_(current_calls.exchange(&calls, std::memory_order_acq_rel)) {}
ScopedCacheCalls::~ScopedCacheCalls() { current_calls.store(before_, std::memory_order_release); }

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    // Leaves -1 in the source, so its destructor does not close the descriptor a second time.
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

// Returns the reason for refusal, or an empty string when the owner matches and neither group nor
// others may write: 0644 passes, 0664 does not.
std::string UntrustedBecause(const struct stat& st, uid_t owner) {
  if (st.st_uid != owner) return "it belongs to another user";
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "it is writable by other users";
  return "";
}

CacheFolder OpenCacheFolder(const std::string& path, bool create, uid_t owner) {
  CacheFolder folder;
  const auto open_folder = [&path] {
    return UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  };
  UniqueFd fd = open_folder();
  if (!fd.valid() && errno == ENOENT && create) {
    MakeParents(path);
    // EEXIST is no failure: another process may have made the folder since the first open, and the
    // second open judges what is there.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
      folder.error = errno;
      return folder;
    }
    fd = open_folder();
  }
  if (!fd.valid()) {
    // Saved before lstat below, which may change errno.
    folder.error = errno;
    folder.exists = errno != ENOENT;
    // A symbolic link (ELOOP) or a file (ENOTDIR) where the folder should be is not used; a
    // file where a folder above it should be is only an error (ENOTDIR too).
    struct stat st {};
    if ((errno == ELOOP || errno == ENOTDIR) && ::lstat(path.c_str(), &st) == 0) {
      folder.untrusted = S_ISLNK(st.st_mode) ? "it is a symbolic link" : "it is not a folder";
    }
    return folder;
  }
  folder.exists = true;
  struct stat st {};
  if (CurrentCacheCalls().Fstat(fd.get(), &st) != 0) {
    folder.error = errno;
    return folder;
  }
  folder.untrusted = UntrustedBecause(st, owner);
  if (folder.untrusted.empty()) folder.fd = std::move(fd);
  return folder;
}

// A file that is there but refused comes back with `exists` set and no valid descriptor.
// O_NONBLOCK keeps the open from waiting on a FIFO without a writer; the regular-file test then
// turns it down.
CacheFile OpenCacheFile(int folder_fd, const std::string& name, uid_t owner) {
  CacheFile file;
  UniqueFd fd(CurrentCacheCalls().OpenAt(folder_fd, name.c_str(),
                                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0));
  if (!fd.valid()) {
    file.exists = errno != ENOENT;
    if (errno == ELOOP) file.untrusted = "it is not a regular file";
    return file;
  }
  file.exists = true;
  if (CurrentCacheCalls().Fstat(fd.get(), &file.st) != 0) return file;
  if (!S_ISREG(file.st.st_mode)) {
    file.untrusted = "it is not a regular file";
    return file;
  }
  file.untrusted = UntrustedBecause(file.st, owner);
  if (file.untrusted.empty()) file.fd = std::move(fd);
  return file;
}

std::optional<ByteBuffer> ReadCacheFile(int fd, size_t size) {
  ByteBuffer bytes(size);
  bytes.Prefault();
  const auto pread = [](int file, void* to, size_t n, off_t at) {
    return CurrentCacheCalls().Pread(file, to, n, at);
  };
  if (!ReadAtWith(pread, fd, 0, size, bytes.data())) return std::nullopt;
  return bytes;
}

// Writes the pieces one after another to a temporary name in the same folder, then renames it over
// `name`, so a reader opens either the old file or the complete new one. Returns 0 or an errno
// value.
int WriteCacheFile(int folder_fd, const std::string& name,
                   std::span<const std::string_view> pieces) {
  std::string temp;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
    uint64_t random = 0;
    if (::getrandom(&random, sizeof random, 0) != sizeof random) {
      // Mixing in `attempt` gives each retry another name even within the same second.
      random = static_cast<uint64_t>(std::time(nullptr)) ^ (uint64_t(::getpid()) << 32) ^ attempt;
    }
    char suffix[24];
    // The mask leaves 48 bits, at most 12 hex digits, so the suffix takes 5 + 12 characters and a
    // NUL: 18 of the 24 bytes.
    std::snprintf(suffix, sizeof suffix, ".tmp-%012llx",
                  static_cast<unsigned long long>(random & 0xFFFFFFFFFFFFull));
    temp = name + suffix;
    fd = CurrentCacheCalls().OpenAt(folder_fd, temp.c_str(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Only a name already taken is worth another try; O_EXCL makes sure that another writer's
    // temporary file is never opened.
    if (fd < 0 && errno != EEXIST) return errno;
  }
  if (fd < 0) return EEXIST;
  int error = 0;
  if (::fchmod(fd, 0600) != 0) error = errno;  // whatever the umask
  for (const std::string_view bytes : pieces) {
    for (size_t done = 0; error == 0 && done < bytes.size();) {
      const ssize_t n = CurrentCacheCalls().Write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno != EINTR) error = errno;
      // A write may take only part of the bytes; the loop goes on from there, and an interrupted
      // call is repeated.
      if (n > 0) done += static_cast<size_t>(n);
    }
  }
  // Closing can report a late write error, so it comes before the rename; an earlier error is
  // kept.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && CurrentCacheCalls().RenameAt(folder_fd, temp.c_str(), name.c_str()) != 0) {
    error = errno;
  }
  if (error != 0) ::unlinkat(folder_fd, temp.c_str(), 0);
  return error;
}

void MarkCacheFileUsed(const CacheFile& file) {
  // Renews the time at most once a day, which spares a metadata write on each use; the age is
  // taken from the stat made at opening.
  if (!file.fd.valid() || std::time(nullptr) - file.st.st_mtim.tv_sec < kDay) return;
  const struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
  ::futimens(file.fd.get(), times);
}

// Removes stale temporaries, files unused for too long and orphaned ones, then the least recently
// used until the rest fits the budget. Returns how many were really unlinked.
int PruneCacheFolder(int folder_fd, const PruneRules& rules, uid_t owner) {
  // A descriptor of its own: readdir moves the one it reads.
  const int listing_fd = ::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing_fd < 0) return 0;
  // On success the stream owns the descriptor, and closedir closes it.
  DIR* dir = ::fdopendir(listing_fd);
  if (dir == nullptr) {
    ::close(listing_fd);
    return 0;
  }
  struct Kept {
    std::string name;
    time_t used;
    uint64_t size;
  };
  std::vector<Kept> kept;
  // Names are gathered first and unlinked after the listing is closed, so the folder does not
  // change under readdir through this function.
  std::vector<std::string> doomed;
  const time_t now = std::time(nullptr);
  // Matches the names WriteCacheFile makes: with the suffix ".x", "a.x" is written as "a.x.tmp-"
  // and 12 hex digits.
  const std::string temp_mark = rules.suffix + ".tmp-";
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    const bool temporary = name.find(temp_mark) != std::string::npos;
    // `rules.keep` is passed over here, so neither age nor the orphan test removes it; only its
    // size can, below.
    if (!temporary && (!EndsWith(name, rules.suffix) || name == rules.keep)) continue;
    const CacheFile file = OpenCacheFile(folder_fd, name, owner);
    if (!file.fd.valid()) continue;  // gone, or not ours to remove
    const time_t used = file.st.st_mtim.tv_sec;
    if (temporary) {
      if (now - used > kStaleTemporary) doomed.push_back(name);
    } else if (now - used > rules.max_unused.count() || (rules.orphaned && rules.orphaned(file))) {
      doomed.push_back(name);
    } else {
      kept.push_back({name, used, static_cast<uint64_t>(file.st.st_size)});
    }
  }
  ::closedir(dir);

  uint64_t total = 0;
  if (!rules.keep.empty()) {
    // Kept within the budget only: a file larger than the whole budget would stay past it.
    const CacheFile file = OpenCacheFile(folder_fd, rules.keep, owner);
    if (file.fd.valid()) {
      const auto size = static_cast<uint64_t>(file.st.st_size);
      if (size > rules.max_total_bytes) {
        doomed.push_back(rules.keep);
      } else {
        // Its size is counted first, so the other files share what is left of the budget.
        total = size;
      }
    }
  }
  for (const Kept& k : kept) total += k.size;
  // The most recently used first; the files from the first that passes the budget on go.
  std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.used > b.used; });
  // With a budget of 100, a keep file of 40 and others of 30, 30 and 20 from newest to oldest, the
  // total is 120; dropping the 20 gives 100, which fits.
  while (total > rules.max_total_bytes && !kept.empty()) {
    total -= kept.back().size;
    doomed.push_back(kept.back().name);
    kept.pop_back();
  }
  int removed = 0;
  for (const std::string& name : doomed) {
    if (::unlinkat(folder_fd, name.c_str(), 0) == 0) ++removed;
  }
  return removed;
}

}  // namespace tolkar
