// What identifies one state of a dictionary file cheaply, for its load snapshot: its resolved
// path, size, modification time, device, inode and its stream's Adler-32; and the snapshot
// file's name in the cache folder, made from the path.
#ifndef TOLKAR_DICTIONARY_SNAPSHOT_KEY_H_
#define TOLKAR_DICTIONARY_SNAPSHOT_KEY_H_

#include <cstdint>
#include <optional>
#include <string>

namespace tolkar {

// How the name of every snapshot file ends.
inline constexpr char kSnapshotSuffix[] = ".snapshot";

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

// Returns the key of the dictionary file at `path`, or nullopt when it has none: missing, not a
// regular file (a FIFO does not block), too short to hold a zlib stream, or unreadable.
std::optional<SnapshotKey> KeyOfPath(const std::string& path);

// Returns the name of the snapshot of the dictionary at `resolved_path` in the cache folder: its
// base name, a dash and a hash of the path (FNV-1a), e.g. "dic.dat-3f2a9c0d1e4b5a67.snapshot".
std::string SnapshotFileName(const std::string& resolved_path);

// Returns `folder`/SnapshotFileName(resolved_path).
std::string SnapshotPath(const std::string& folder, const std::string& resolved_path);

}  // namespace tolkar

#endif  // TOLKAR_DICTIONARY_SNAPSHOT_KEY_H_
