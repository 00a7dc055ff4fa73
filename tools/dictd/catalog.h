// The databases a server offers, in the order of the command line, and their loading.
#ifndef TOLKAR_DICTD_CATALOG_H_
#define TOLKAR_DICTD_CATALOG_H_

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dictd/database.h"

namespace tolkar {

// One --dict NAME=FILE.
struct DatabaseSpec {
  std::string name;
  std::string path;
  size_t wrap_column = 72;  // the width the server wraps cards to (what the database caches)
};

// Shared read-only by every search that started while it was current; a reload makes a new one.
using Catalog = std::vector<std::shared_ptr<const Database>>;

// What loading the databases of the command line gave.
struct LoadedCatalog {
  Catalog catalog;
  bool complete = true;           // every database came from its file: none was kept or left out
  std::vector<std::string> kept;  // the databases whose copy in `old` stays, in order
};

// What the user is told to run when a database does not load at start: the command that makes
// dic.dat (MakeDictionaryProgramHere) and, for the default database, the places searched.
struct LoadHint {
  std::string make_program;
  std::vector<std::string> looked_in;
};

// Returns the catalog of `specs`, loading each file anew: at start (`old` empty) and on a reload.
// A file that does not load, or holds no cards, keeps the database of the same name in `old` (when
// it has one) and is reported to `log` with the reason; with no old one it is left out. When
// `hint` is given, a file that does not load also gets the explanation of the failure and how to
// mend it (ExplainLoadFailure), at start and on a reload alike. `log` gets one line per database
// (the explanation adds lines), UTF-8.
LoadedCatalog LoadCatalog(const std::vector<DatabaseSpec>& specs, const Catalog& old,
                          const std::function<void(const std::string&)>& log,
                          const LoadHint* hint = nullptr);

// Returns the database of `catalog` named `name`, or null.
const Database* FindDatabase(const Catalog& catalog, std::string_view name);

// A message of the loader is shown as it is when it is UTF-8 (a path is), and read as
// Windows-1251 otherwise (the core's own texts are).
std::string LoaderMessage(std::string_view what);

}  // namespace tolkar

#endif  // TOLKAR_DICTD_CATALOG_H_
