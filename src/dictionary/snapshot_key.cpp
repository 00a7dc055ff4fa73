#include "dictionary/snapshot_key.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "dictionary/cache_folder.h"
#include "dictionary/checked_file.h"

namespace tolkar {
namespace {

// Returns the key of the dictionary file open as `fd` (`path` as the program names it), or
// nullopt when it has none: not a regular file, too short to hold a zlib stream, or unreadable.
std::optional<SnapshotKey> KeyOfOpenFile(int fd, const std::string& path) {
  struct stat st {};
  // The smallest zlib stream is 8 bytes: header, an empty final block, Adler-32.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 8) return std::nullopt;
  unsigned char trailer[4];
  if (!ReadAt(fd, static_cast<uint64_t>(st.st_size) - 4, sizeof trailer, trailer)) {
    return std::nullopt;
  }
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  SnapshotKey key;
  key.path = resolved;
  std::free(resolved);
  key.size = static_cast<uint64_t>(st.st_size);
  key.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  key.device = static_cast<uint64_t>(st.st_dev);
  key.inode = static_cast<uint64_t>(st.st_ino);
  key.check_value = uint32_t{trailer[0]} << 24 | uint32_t{trailer[1]} << 16 |
                    uint32_t{trailer[2]} << 8 | uint32_t{trailer[3]};
  return key;
}

}  // namespace

std::optional<SnapshotKey> KeyOfPath(const std::string& path) {
  // O_NONBLOCK: a FIFO given as the dictionary does not block here; it has no key.
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  return KeyOfOpenFile(fd.get(), path);
}

// The name of the snapshot of the dictionary at `resolved_path` in the cache folder.
std::string SnapshotFileName(const std::string& resolved_path) {
  // The same path always gives the same name.
  const uint64_t hash = Fnv1aOf(resolved_path);
  const size_t slash = resolved_path.rfind('/');
  const std::string base =
      slash == std::string::npos ? resolved_path : resolved_path.substr(slash + 1);
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return base + "-" + hex + kSnapshotSuffix;
}

std::string SnapshotPath(const std::string& folder, const std::string& resolved_path) {
  return folder + "/" + SnapshotFileName(resolved_path);
}

}  // namespace tolkar
