// Opening the dictionary as every program does it: find the file in the places it may be, load
// it (the caller says how: through the cache or not, with the folded copy or not), and on a
// failure keep the error's own message and what the user is told about it (ExplainLoadFailure).
// What each program then shows (a box, a line on the error output, the log) stays its own.
#ifndef TOLKAR_PRESENTATION_OPEN_DICTIONARY_H_
#define TOLKAR_PRESENTATION_OPEN_DICTIONARY_H_

#include <functional>
#include <string>
#include <vector>

#include "dictionary/load_dictionary.h"

namespace tolkar {

enum class OpenOutcome {
  kLoaded,       // the cards are in
  kMissing,      // nothing by that name (ECannotOpenFile with ENOENT or ENOTDIR)
  kFailed,       // any other error the load threw: a folder, no permission, damaged, ...
  kOutOfMemory,  // std::bad_alloc
};

// What OpenDictionary gave.
struct OpenedDictionary {
  OpenOutcome outcome = OpenOutcome::kLoaded;
  std::vector<std::string> looked_in;  // the places searched, or the one file named
  std::string path;                    // the file loaded or tried: FindDictionary(looked_in)
  Dictionary dictionary;               // the cards, when kLoaded
  // On a failure: the error's own message (what() as thrown: the core's texts are Windows-1251,
  // a path is UTF-8), the full path it names (ECannotOpenFile's; `path` for other errors) and
  // the explanation of ExplainLoadFailure, UTF-8, "" when it explains nothing (kOutOfMemory).
  std::string message;
  std::string full_path;
  std::string explanation;

  bool loaded() const { return outcome == OpenOutcome::kLoaded; }
};

// Loads the dictionary file at the path it is given; throws what the load throws.
using DictionaryLoader = std::function<Dictionary(const std::string& path)>;
// Returns the start of the command that makes dic.dat (MakeDictionaryProgram), asked only when
// a load failed: finding it looks at the file system.
using MakeProgramSource = std::function<std::string()>;

// Opens the first dic.dat of `looked_in` (the usual places, DictionaryPlaces, or {the file a
// user named}): FindDictionary, then `load`, then on a std::exception the message and the
// explanation, whose command is the one `make_program` returns (MakeDictionaryCommand). Other
// exceptions pass through. REQUIRES: !looked_in.empty(). Example: OpenDictionary({"/d/dic.dat"},
// load, [] { return "M"; }) on a cut file -> {kFailed, path "/d/dic.dat", message "...",
// explanation "/d/dic.dat\nФайл словаря обрезан..."}.
OpenedDictionary OpenDictionary(std::vector<std::string> looked_in, const DictionaryLoader& load,
                                const MakeProgramSource& make_program);

// OpenDictionary for a file `path` already found in `looked_in` (a load started ahead found it,
// or the command line was read earlier); looked_in may be empty when only that file counts.
OpenedDictionary OpenFoundDictionary(std::vector<std::string> looked_in, std::string path,
                                     const DictionaryLoader& load,
                                     const MakeProgramSource& make_program);

}  // namespace tolkar

#endif  // TOLKAR_PRESENTATION_OPEN_DICTIONARY_H_
