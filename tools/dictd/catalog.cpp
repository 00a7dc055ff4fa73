#include "dictd/catalog.h"

#include <algorithm>

#include "presentation/open_dictionary.h"
#include "text/cp1251.h"

namespace tolkar {

std::string LoaderMessage(std::string_view what) {
  if (DecodeUtf8(what).has_value()) return std::string(what);
  return Cp1251ToUtf8(what);
}

LoadedCatalog LoadCatalog(const std::vector<DatabaseSpec>& specs, const Catalog& old,
                          const std::function<void(const std::string&)>& log,
                          const LoadHint* hint) {
  LoadedCatalog loaded;
  for (const DatabaseSpec& spec : specs) {
    std::string why;
    std::string explanation;
    std::shared_ptr<const Database> db;
    const OpenedDictionary opened = OpenFoundDictionary(
        hint != nullptr ? hint->looked_in : std::vector<std::string>{}, spec.path,
        [&db, &spec](const std::string& path) {
          // The database is made here, so that running out of memory for its tables is a
          // failed load too; the cards are the database's.
          db = std::make_shared<const Database>(spec.name, path, LoadDictionaryFile(path),
                                                spec.wrap_column);
          return Dictionary{};
        },
        [hint] { return hint != nullptr ? hint->make_program : std::string(); });
    if (opened.loaded()) {
      // An empty file inflates to no cards: served, it would answer 552 to everything.
      if (db->cards().count() == 0) {
        why = "no cards in " + spec.path;
      } else {
        loaded.catalog.push_back(std::move(db));
        log("database " + spec.name + ": " +
            std::to_string(loaded.catalog.back()->cards().count()) + " cards from " + spec.path);
        continue;
      }
    } else if (opened.outcome == OpenOutcome::kOutOfMemory) {
      why = "out of memory loading " + spec.path;
    } else {
      why = LoaderMessage(opened.message);
      if (hint != nullptr) explanation = opened.explanation;
    }
    loaded.complete = false;
    const Database* kept = FindDatabase(old, spec.name);
    if (kept != nullptr) {
      for (const auto& one : old) {
        if (one.get() == kept) loaded.catalog.push_back(one);
      }
      loaded.kept.push_back(spec.name);
      log("database " + spec.name + ": " + spec.path + " did not load (" + why +
          "); the loaded copy stays");
    } else {
      log("database " + spec.name + ": " + why);
    }
    // One log line per line of the explanation, so each gets the log's own prefix.
    for (size_t start = 0; start < explanation.size();) {
      const size_t end = std::min(explanation.find('\n', start), explanation.size());
      log(explanation.substr(start, end - start));
      start = end + 1;
    }
  }
  return loaded;
}

const Database* FindDatabase(const Catalog& catalog, std::string_view name) {
  for (const auto& db : catalog) {
    if (db->name() == name) return db.get();
  }
  return nullptr;
}

}  // namespace tolkar
