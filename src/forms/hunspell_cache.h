// The Hunspell table of one dictionary, loaded from its cache file when that is the sound table
// of the data files as they are now, else built from the data files and written to the cache:
//   $XDG_CACHE_HOME/tolkar/hunspell-<name>-<hash of the data paths>.table
// The cache file is keyed by the resolved paths, sizes, modification times, devices and inodes
// of the .aff and .dic files; the key is stored in the table, which HunspellTable::Decode
// checks in full (checksums, every section and record in bounds) before one stem is read.
#ifndef TOLKAR_FORMS_HUNSPELL_CACHE_H_
#define TOLKAR_FORMS_HUNSPELL_CACHE_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "forms/hunspell_table.h"

namespace tolkar {

// The largest data or cache file read, in bytes (ru_RU's .dic has 3.4 MB, its table 2.9 MB).
inline constexpr size_t kHunspellMaxFileSize = 64 << 20;

// Returns $XDG_CACHE_HOME/tolkar when XDG_CACHE_HOME is an absolute path, else
// $HOME/.cache/tolkar when HOME is; empty when neither is set.
std::string DefaultHunspellCacheFolder();

// A cache file mapped read-only; the mapping lasts as long as some copy of `owner`.
struct MappedCacheFile {
  std::string_view bytes;
  std::shared_ptr<const void> owner;
};

// Maps `path` read-only when it is a file the cache may trust: not a symbolic link, a regular
// file, owned by the effective user, writable by nobody else, 1 to `max_size` bytes. Nullopt
// otherwise. A mapping and not a copy: the pages of the page cache are shared, where a copy
// into fresh memory costs a fault per page (about 3 ms a process for ru_RU's table). The file
// is only ever replaced by a rename, never written in place, so a mapping never sees it change.
std::optional<MappedCacheFile> MapTrustedCacheFile(const std::string& path, size_t max_size);

// Writes `bytes` to `name` in `folder` atomically (a temporary file of mode 0600, synced and
// renamed over it), making the folder 0700 when missing. Writes nothing into a folder that is
// not the effective user's own or that others may write. Returns 0 or the error number.
int WriteCacheFile(const std::string& folder, const std::string& name, std::string_view bytes);

// Returns the table of `folder`/`name`.aff and .dic, through the cache in `cache_folder` (none
// when empty). When the data cannot be read or is refused, returns nullopt and sets *problem
// to one line naming the file and the reason. A cache file that cannot be written costs only
// the time of the next build.
std::optional<HunspellTable> LoadHunspellTable(const std::string& folder, const std::string& name,
                                               const std::string& cache_folder,
                                               std::string* problem);

}  // namespace tolkar

#endif  // TOLKAR_FORMS_HUNSPELL_CACHE_H_
