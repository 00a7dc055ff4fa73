// The Hunspell table of one dictionary, loaded from its cache file when that is the sound table
// of the data files as they are now, else built from the data files and written to the cache:
//   $XDG_CACHE_HOME/tolkar/hunspell-<name>-<hash of the data paths>.table
// The cache file is keyed by the resolved paths, sizes, modification times, devices and inodes
// of the .aff and .dic files; the key is stored in the table, which HunspellTable::Decode
// checks in full (checksums, every section and record in bounds) before one stem is read.
// It is one of the program's cache files (dictionary/cache_folder.h): read only from the user's
// own folder, as a regular file of the user's own that nobody else may write, never through a
// symbolic link and never blocking on a FIFO; read whole into memory of the process's own before
// its checks, so a file rewritten meanwhile can neither fault a look-up nor change its answer.
#ifndef TOLKAR_WORDFORMS_HUNSPELL_CACHE_H_
#define TOLKAR_WORDFORMS_HUNSPELL_CACHE_H_

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "wordforms/hunspell_table.h"

namespace tolkar {

// The largest data or cache file read, in bytes (ru_RU's .dic has 3.4 MB, its table 2.9 MB).
inline constexpr size_t kHunspellMaxFileSize = 64 << 20;
// How the name of every table's cache file ends.
inline constexpr char kHunspellTableSuffix[] = ".table";
// The tables' share of the cache: a table unused for this long goes, and the tables together
// take at most this many bytes (the least recently used go first; the one just written always
// stays). ru_RU's table takes 2.9 MB, so about ten data folders fit. A table whose .aff or .dic
// file is gone goes as well.
inline constexpr std::chrono::seconds kHunspellTableMaxUnused = std::chrono::hours(24 * 30);
inline constexpr uint64_t kHunspellTableCacheBudget = uint64_t{32} << 20;

// Returns $XDG_CACHE_HOME/tolkar when XDG_CACHE_HOME is an absolute path, else
// $HOME/.cache/tolkar when HOME is; empty when neither is set. The load snapshot's folder.
std::string DefaultHunspellCacheFolder();

// Returns the table of `folder`/`name`.aff and .dic, through the cache in `cache_folder` (none
// when empty), whose folder and file must belong to `cache_owner`. When the data cannot be read
// or is refused, returns nullopt and sets *problem to one line naming the file and the reason;
// otherwise *problem is "" or a warning of one line (below).
// A cache file that cannot be read or written, or is not trusted, costs only the time of a
// build: whatever is at the table's name is then replaced by a rename (nothing is followed),
// unless the folder itself is not trusted, which is never written. A folder at the table's name,
// which no rename replaces, is left as it is: the table is made as without a cache and not
// written, and the warning names the folder. Data over the
// bounds of HunspellLimits is refused, and no table is written. Each write, and each call
// whose data is missing, prunes the tables of the cache (see kHunspellTableCacheBudget).
std::optional<HunspellTable> LoadHunspellTable(const std::string& folder, const std::string& name,
                                               const std::string& cache_folder, uid_t cache_owner,
                                               std::string* problem);

}  // namespace tolkar

#endif  // TOLKAR_WORDFORMS_HUNSPELL_CACHE_H_
