// tolkar-lookup: one search of the window's core from the command line, written to a terminal
// or a pipe. The program is RunLookup; main only wires up the process.
#ifndef TOLKAR_LOOKUP_LOOKUP_H_
#define TOLKAR_LOOKUP_LOOKUP_H_

#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "dictionary/load_dictionary.h"
#include "dictionary/snapshot.h"
#include "search/search_window.h"

namespace tolkar {

// Exit codes.
inline constexpr int kExitOk = 0;             // at least one card written, an added one too
                                              // (or --help, --version)
inline constexpr int kExitError = 1;          // the dictionary did not load, or output failed
inline constexpr int kExitUsage = 2;          // bad command line, or a blank query
inline constexpr int kExitNoCard = 3;         // the search wrote no card
inline constexpr int kExitInterrupted = 130;  // Ctrl+C stopped the output (128 + SIGINT)

enum class ColorWhen { kAuto, kAlways, kNever };

struct LookupOptions {
  std::string dict_path;  // --dict; empty: the usual places (DictionaryPlaces)
  SearchMode mode = SearchMode::kExact;
  bool whole_word = false;
  bool case_sensitive = false;
  bool quiet = false;
  bool verbose = false;   // the load report on standard error
  bool no_cache = false;  // neither read nor write any cache file
  bool forms = true;      // the word forms' additions after the search's own output
  ColorWhen color = ColorWhen::kAuto;
  bool help = false;
  bool version = false;
  std::vector<std::string> words;  // the query words, UTF-8, in order
};

struct ParsedArguments {
  LookupOptions options;
  std::string error;  // empty when the arguments are good; otherwise what is wrong with them
};

// Returns the options of `args` (the arguments after the program name). Options and query
// words may be mixed; "--" makes every later argument a word. A value is given as the next
// argument or after "=" ("--dict=x.dat"). No words is an error unless --help or --version.
ParsedArguments ParseLookupArguments(const std::vector<std::string_view>& args);

// Returns the query the search gets: the words joined by one blank, in Windows-1251 (a
// character it lacks becomes kUnmappable, as in the window).
std::string QueryOf(const std::vector<std::string>& words);

struct LookupIo {
  std::ostream& out;
  std::ostream& err;
  bool out_is_terminal = false;
  // With out_is_terminal: the terminal's width in characters, to which the lines are wrapped;
  // 0 when it is not known (the lines are written whole).
  int terminal_width = 0;
  // Asked at each pump of the search; true means Ctrl+C was pressed. May be empty.
  std::function<bool()> take_interrupt;
};

// Runs the program on `args` and returns its exit code: parses the arguments, loads the
// dictionary (its report line to io.err with --verbose), runs the window's search for the
// query with the program's word forms (unless --no-forms) and writes the result view to io.out,
// styled when colour is asked for or io.out is a terminal. On a terminal the output starts with
// its first line of text (the empty lines before it are left out) and its lines are wrapped to
// io.terminal_width; into a pipe or a file every line is written as the window holds it. The
// dictionary comes from its load snapshot when one matches; otherwise the snapshot is written after
// the output, and a failure to write it is one line on io.err (unless --quiet) that changes nothing
// else; so is what the Russian lemmatizer, when a search wanted it, said is missing. Throws
// nothing: a failure anywhere is a message on io.err and kExitError.
int RunLookup(const std::vector<std::string_view>& args, const LookupIo& io);

// Returns the text of --help.
std::string LookupUsage();

}  // namespace tolkar

#endif  // TOLKAR_LOOKUP_LOOKUP_H_
