/*
 * Loads a Hunspell table by trying its cache file first and building from the .aff and .dic files
 * on a miss. LoadHunspellTable opens and stats both data files, turns their resolved paths and
 * states into a key, and accepts a cached table only when its stored key is equal. Cached bytes
 * are mapped rather than read, while a rebuilt table is written back through a temporary file and
 * a rename. The data files are opened even on a cache hit, because the key comes from them.
 */
#include "forms/hunspell_cache.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tolkar {
namespace {

// Closes its descriptor on every return path. It may hold the -1 of a failed open, which is never
// closed; copying is deleted because two owners would close the same number twice.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads `size` bytes of `fd` from its start. Returns false on an error or a short file.
bool ReadWhole(int fd, size_t size, std::string& bytes) {
  bytes.resize(size);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, bytes.data() + done, size - done, static_cast<off_t>(done));
    // A signal before any byte arrived is no error, so the same offset is read again. A return of
    // 0 means the file is now shorter than `size`.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The resolved form of `path` followed by a line break; nullopt when it cannot be resolved.
std::optional<std::string> ResolvedLine(const std::string& path) {
  // With a null buffer realpath allocates the result itself, hence the free once it is copied.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::string line = resolved;
  std::free(resolved);
  return line + '\n';
}

// What identifies one state of a data file beside its path: size, modification time, device
// and inode, as one line.
std::string StateLine(const struct stat& st) {
  // Nanoseconds tell apart two writes within one second: 5 s and 20 ns give 5000000020.
  const long long mtime_ns =
      static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  return std::to_string(st.st_size) + ' ' + std::to_string(mtime_ns) + ' ' +
         std::to_string(st.st_dev) + ' ' + std::to_string(st.st_ino) + '\n';
}

std::string Hex(uint32_t value) {
  // Eight digits and the terminating zero; 255 becomes "000000ff".
  char text[9];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

}  // namespace

std::string DefaultHunspellCacheFolder() {
  // A relative XDG_CACHE_HOME is invalid and ignored, as is a relative HOME.
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && xdg[0] == '/') {
    return std::string(xdg) + "/tolkar";
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    return std::string(home) + "/.cache/tolkar";
  }
  // LoadHunspellTable takes an empty folder as no cache at all.
  return {};
}

std::optional<MappedCacheFile> MapTrustedCacheFile(const std::string& path, size_t max_size) {
  // O_NONBLOCK: a FIFO planted under the name must not hang the open.
  const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  struct stat st {};
  // The checks use the open descriptor, not the path, so they hold for the very file mapped below.
  // Sizes of 0 or less are refused before the cast to unsigned, and mmap rejects a zero length.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 || st.st_size <= 0 ||
      static_cast<uint64_t>(st.st_size) > max_size) {
    return std::nullopt;
  }
  const auto size = static_cast<size_t>(st.st_size);
  // MAP_POPULATE: the checksum reads every page at once, so they are mapped in one go.
  void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd.get(), 0);
  if (data == MAP_FAILED) return std::nullopt;
  MappedCacheFile file;
  file.bytes = std::string_view(static_cast<const char*>(data), size);
  // The mapping outlives the descriptor, which closes on return; the deleter keeps the size
  // because munmap needs it.
  file.owner = std::shared_ptr<const void>(
      data, [size](const void* p) { ::munmap(const_cast<void*>(p), size); });
  return file;
}

int WriteCacheFile(const std::string& folder, const std::string& name, std::string_view bytes) {
  // Creates each ancestor in turn: "/a/b/c" gives "/a", "/a/b", then the whole path when no slash
  // is left. Starting at 1 skips the root's slash.
  for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string prefix = folder.substr(0, slash);
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    if (slash == std::string::npos) break;
  }
  struct stat st {};
  // EEXIST above also covers a plain file or a symbolic link of that name; lstat does not follow
  // the link, so both fail the directory test.
  if (::lstat(folder.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return EPERM;
  }
  const std::string target = folder + "/" + name;
  // Beside the target, so the rename stays within one file system. mkstemp fills in the X's in
  // place, leaving the real name in `temp`.
  std::string temp = target + ".tmp-XXXXXX";
  const int fd = ::mkstemp(temp.data());  // 0600
  if (fd < 0) return errno;
  int error = 0;
  if (::fchmod(fd, 0600) != 0) error = errno;
  // A write may take only part of the bytes, so `done` advances by what was taken; an interrupted
  // one is repeated.
  for (size_t done = 0; error == 0 && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno != EINTR) error = errno;
    if (n > 0) done += static_cast<size_t>(n);
  }
  // Synced before the rename, so the final name is not given to data still unwritten. The close
  // runs even after an error, and the first error is the one returned.
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && std::rename(temp.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) ::unlink(temp.c_str());
  return error;
}

std::optional<HunspellTable> LoadHunspellTable(const std::string& folder, const std::string& name,
                                               const std::string& cache_folder,
                                               std::string* problem) {
  auto fail = [problem](std::string why) {
    if (problem != nullptr) *problem = std::move(why);
    return std::nullopt;
  };
  const std::string aff_path = folder + "/" + name + ".aff";
  const std::string dic_path = folder + "/" + name + ".dic";
  // Symbolic links are followed here, unlike for the cache file; the key then uses the resolved
  // path.
  const FileDescriptor aff_fd(::open(aff_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (aff_fd.get() < 0) return fail("cannot read " + aff_path + ": " + std::strerror(errno));
  const FileDescriptor dic_fd(::open(dic_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (dic_fd.get() < 0) return fail("cannot read " + dic_path + ": " + std::strerror(errno));
  struct stat aff_st {
  }, dic_st{};
  if (::fstat(aff_fd.get(), &aff_st) != 0 || !S_ISREG(aff_st.st_mode) ||
      static_cast<uint64_t>(aff_st.st_size) > kHunspellMaxFileSize) {
    return fail("cannot read " + aff_path + ": not a regular file of at most 64 MiB");
  }
  if (::fstat(dic_fd.get(), &dic_st) != 0 || !S_ISREG(dic_st.st_mode) ||
      static_cast<uint64_t>(dic_st.st_size) > kHunspellMaxFileSize) {
    return fail("cannot read " + dic_path + ": not a regular file of at most 64 MiB");
  }
  const std::optional<std::string> aff_resolved = ResolvedLine(aff_path);
  const std::optional<std::string> dic_resolved = ResolvedLine(dic_path);
  if (!aff_resolved || !dic_resolved) return fail("cannot resolve the path of " + dic_path);
  const std::string paths = *aff_resolved + *dic_resolved;
  // Taken before the contents are read: if a file is modified after this, its new time or size
  // gives the next load another key and so a rebuild.
  const std::string key = paths + StateLine(aff_st) + StateLine(dic_st);

  // Named by the paths alone, so a new state of the data replaces the file of the old one.
  const std::string cache_name =
      "hunspell-" + name + "-" + Hex(libdeflate_crc32(0, paths.data(), paths.size())) + ".table";
  if (!cache_folder.empty()) {
    if (std::optional<MappedCacheFile> file =
            MapTrustedCacheFile(cache_folder + "/" + cache_name, kHunspellMaxFileSize)) {
      std::optional<HunspellTable> table = HunspellTable::Decode(file->bytes, file->owner);
      // Two path pairs with the same checksum share a cache name, so the full key decides. Any
      // mismatch falls through to the build.
      if (table && table->key() == key) return table;
    }
  }

  std::string aff, dic;
  if (!ReadWhole(aff_fd.get(), static_cast<size_t>(aff_st.st_size), aff)) {
    return fail("cannot read " + aff_path);
  }
  if (!ReadWhole(dic_fd.get(), static_cast<size_t>(dic_st.st_size), dic)) {
    return fail("cannot read " + dic_path);
  }
  std::string why;
  std::optional<HunspellTable> table = HunspellTable::Build(aff, dic, key, &why);
  if (!table) return fail(folder + "/" + name + ": " + why);
  if (!cache_folder.empty()) WriteCacheFile(cache_folder, cache_name, table->bytes());
  return table;
}

}  // namespace tolkar
