#include "wordforms/hunspell_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

#include "dictionary/byte_buffer.h"
#include "dictionary/cache_folder.h"
#include "dictionary/checked_file.h"
#include "dictionary/snapshot.h"

namespace tolkar {
namespace {

// The resolved form of `path` followed by a line break; nullopt when it cannot be resolved.
std::optional<std::string> ResolvedLine(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::string line = resolved;
  std::free(resolved);
  return line + '\n';
}

// What identifies one state of a data file beside its path: size, modification time, device
// and inode, as one line.
std::string StateLine(const struct stat& st) {
  const long long mtime_ns =
      static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  return std::to_string(st.st_size) + ' ' + std::to_string(mtime_ns) + ' ' +
         std::to_string(st.st_dev) + ' ' + std::to_string(st.st_ino) + '\n';
}

std::string Hex(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

// The table in the open cache file, when it decodes and was made from the data of `key`. The
// file is read whole into memory of the process's own first, so nothing checked can change.
std::optional<HunspellTable> ReadTable(const CacheFile& file, std::string_view key) {
  const auto size = static_cast<uint64_t>(file.st.st_size);
  if (size < sizeof(HunspellTableHeader) || size > kHunspellMaxFileSize) return std::nullopt;
  try {
    std::optional<ByteBuffer> read = ReadCacheFile(file.fd.get(), static_cast<size_t>(size));
    if (!read) return std::nullopt;
    // Page-aligned, as Decode requires.
    auto owner = std::make_shared<const ByteBuffer>(std::move(*read));
    const std::string_view bytes = owner->view();
    std::optional<HunspellTable> table = HunspellTable::Decode(bytes, std::move(owner));
    if (table && table->key() == key) return table;
  } catch (const std::bad_alloc&) {
    // The table is built into fresh memory instead, which may well fail the same way.
  }
  return std::nullopt;
}

// The longest key a table's header may claim: two resolved paths and two state lines.
constexpr uint32_t kMaxKeySize = 2 * 4096 + 2 * 128;

// True when the table open as `file` belongs to no data any more: its key names an .aff or a
// .dic file where nothing is, or it is no table this program can read at all (another version,
// a damaged header). Only the header and the key are read.
bool TableOrphaned(const CacheFile& file) {
  char head[sizeof(HunspellTableHeader)];
  if (!ReadAt(file.fd.get(), 0, sizeof head, head)) return true;
  const std::optional<HunspellTableHeader> h =
      HunspellTableHeaderOf(std::string_view(head, sizeof head));
  if (!h || h->key_size > kMaxKeySize) return true;
  std::string key(h->key_size, '\0');
  if (!ReadAt(file.fd.get(), h->key_offset, key.size(), key.data())) return true;
  // The key opens with the two resolved paths, one a line (see LoadHunspellTable).
  size_t start = 0;
  for (int line = 0; line < 2; ++line) {
    const size_t end = key.find('\n', start);
    if (end == std::string::npos) return true;
    struct stat st {};
    if (::stat(key.substr(start, end - start).c_str(), &st) != 0 && errno == ENOENT) return true;
    start = end + 1;
  }
  return false;
}

// Removes the tables of the cache that are gone, unused or past the budget; `keep` stays.
void PruneTables(int folder_fd, const std::string& keep, uid_t owner) {
  PruneCacheFolder(folder_fd,
                   PruneRules{.suffix = kHunspellTableSuffix,
                              .max_unused = kHunspellTableMaxUnused,
                              .max_total_bytes = kHunspellTableCacheBudget,
                              .keep = keep,
                              .orphaned = TableOrphaned},
                   owner);
}

// Prunes the tables of `cache_folder` when it exists and is trusted; never makes it.
void PruneTablesIn(const std::string& cache_folder, uid_t owner) {
  if (cache_folder.empty()) return;
  const CacheFolder folder = OpenCacheFolder(cache_folder, false, owner);
  if (folder.fd.valid()) PruneTables(folder.fd.get(), "", owner);
}

}  // namespace

std::string DefaultHunspellCacheFolder() { return CacheOptions::FromEnvironment().folder; }

std::optional<HunspellTable> LoadHunspellTable(const std::string& folder, const std::string& name,
                                               const std::string& cache_folder, uid_t cache_owner,
                                               std::string* problem) {
  if (problem != nullptr) problem->clear();
  auto fail = [problem](std::string why) {
    if (problem != nullptr) *problem = std::move(why);
    return std::nullopt;
  };
  const std::string aff_path = folder + "/" + name + ".aff";
  const std::string dic_path = folder + "/" + name + ".dic";
  const UniqueFd aff_fd(::open(aff_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!aff_fd.valid()) {
    const int error = errno;
    PruneTablesIn(cache_folder, cache_owner);  // a table of data that was removed goes
    return fail("cannot read " + aff_path + ": " + std::strerror(error));
  }
  const UniqueFd dic_fd(::open(dic_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!dic_fd.valid()) {
    const int error = errno;
    PruneTablesIn(cache_folder, cache_owner);
    return fail("cannot read " + dic_path + ": " + std::strerror(error));
  }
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
  const std::string key = paths + StateLine(aff_st) + StateLine(dic_st);

  // Named by the paths alone, so a new state of the data replaces the file of the old one.
  const std::string cache_name =
      "hunspell-" + name + "-" + Hex(Crc32(paths)) + kHunspellTableSuffix;
  // False when the table made is not to be written.
  bool keep = !cache_folder.empty();
  if (!cache_folder.empty()) {
    const CacheFolder cache = OpenCacheFolder(cache_folder, false, cache_owner);
    if (cache.fd.valid()) {
      const CacheFile file = OpenCacheFile(cache.fd.get(), cache_name, cache_owner);
      // No rename replaces a folder, so a table written would be lost at every start: it is
      // made as without a cache, and the folder named.
      if (file.exists && S_ISDIR(file.st.st_mode)) {
        keep = false;
        if (problem != nullptr) {
          *problem = "the Russian word-form table is not kept: " + cache_folder + "/" + cache_name +
                     " is a folder; remove it";
        }
      } else if (file.fd.valid()) {
        if (std::optional<HunspellTable> table = ReadTable(file, key)) {
          MarkCacheFileUsed(file);
          return table;
        }
      }
    }
  }

  std::string aff(static_cast<size_t>(aff_st.st_size), '\0');
  std::string dic(static_cast<size_t>(dic_st.st_size), '\0');
  if (!ReadAt(aff_fd.get(), 0, aff.size(), aff.data())) return fail("cannot read " + aff_path);
  if (!ReadAt(dic_fd.get(), 0, dic.size(), dic.data())) return fail("cannot read " + dic_path);
  std::string why;
  std::optional<HunspellTable> table = HunspellTable::Build(aff, dic, key, &why);
  if (!table) return fail(folder + "/" + name + ": " + why);
  // Never a table that ReadTable would refuse (Build's bound keeps well within).
  static_assert(kHunspellMaxTableSize + kMaxKeySize <= kHunspellMaxFileSize);
  if (keep && table->bytes().size() <= kHunspellMaxFileSize) {
    // A folder that is not trusted is not written; a missing one is made, 0700.
    const CacheFolder cache = OpenCacheFolder(cache_folder, true, cache_owner);
    if (cache.fd.valid()) {
      const std::string_view pieces[] = {table->bytes()};
      if (WriteCacheFile(cache.fd.get(), cache_name, pieces) == 0) {
        PruneTables(cache.fd.get(), cache_name, cache_owner);
      }
    }
  }
  return table;
}

}  // namespace tolkar
