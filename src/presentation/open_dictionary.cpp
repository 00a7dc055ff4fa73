/*
 * Turns a dictionary load into a result value, so that callers check an outcome and need not catch
 * the loader's std::exception errors. OpenDictionary picks the path, then OpenFoundDictionary runs
 * the loader and sorts what it throws. Other exceptions still reach the caller.
 */
#include "presentation/open_dictionary.h"

#include <cerrno>
#include <exception>
#include <new>
#include <utility>

#include "dictionary/dictionary_path.h"
#include "presentation/load_messages.h"

namespace tolkar {

OpenedDictionary OpenDictionary(std::vector<std::string> looked_in, const DictionaryLoader& load,
                                const MakeProgramSource& make_program) {
  // Needs its own statement, before looked_in is moved from.
  std::string path = FindDictionary(looked_in);
  return OpenFoundDictionary(std::move(looked_in), std::move(path), load, make_program);
}

OpenedDictionary OpenFoundDictionary(std::vector<std::string> looked_in, std::string path,
                                     const DictionaryLoader& load,
                                     const MakeProgramSource& make_program) {
  OpenedDictionary opened;
  opened.looked_in = std::move(looked_in);
  opened.path = std::move(path);
  try {
    opened.dictionary = load(opened.path);
    return opened;
  } catch (const std::bad_alloc& e) {
    // Caught ahead of std::exception, its base, which would otherwise take it; make_program is not
    // called here.
    opened.outcome = OpenOutcome::kOutOfMemory;
    opened.message = e.what();
    opened.full_path = opened.path;
  } catch (const std::exception& e) {
    const auto* open = dynamic_cast<const ECannotOpenFile*>(&e);
    // ENOENT gives kMissing, but EACCES, or an ENotRegularFile whatever its number, gives kFailed.
    const bool missing = open != nullptr && dynamic_cast<const ENotRegularFile*>(&e) == nullptr &&
                         (open->error_number() == ENOENT || open->error_number() == ENOTDIR);
    opened.outcome = missing ? OpenOutcome::kMissing : OpenOutcome::kFailed;
    opened.message = e.what();
    opened.full_path = open != nullptr ? open->full_path() : opened.path;
    // Uses the members because the parameters were moved from; anything make_program throws here
    // leaves the function.
    opened.explanation = ExplainLoadFailure(e, opened.path, make_program(), opened.looked_in);
  }
  return opened;
}

}  // namespace tolkar
