// The command line of tolkar-dictd.
#ifndef TOLKAR_DICTD_DICTD_OPTIONS_H_
#define TOLKAR_DICTD_DICTD_OPTIONS_H_

#include <string>
#include <string_view>
#include <vector>

#include "dictd/server.h"

namespace tolkar {

struct DictdArguments {
  ServerOptions server;
  bool help = false;
  bool version = false;
  std::string error;  // empty when the arguments are good
  // Without --dict: the places searched for the default database's dic.dat (DictionaryPlaces).
  std::vector<std::string> looked_in;
};

// The name of the database when no --dict is given. Not "mueller": Emacs' dictionary mode reads
// a database of that name as KOI8-R, and would garble its Cyrillic.
inline constexpr std::string_view kDefaultDatabaseName = "en-ru";

// Returns the options of `args` (the arguments after the program name). Values come as the
// next argument or after "=". Without --dict the one database is en-ru, the first dic.dat of
// the usual places (FindDictionary).
DictdArguments ParseDictdArguments(const std::vector<std::string_view>& args);

// Returns the text of --help.
std::string DictdUsage();

}  // namespace tolkar

#endif  // TOLKAR_DICTD_DICTD_OPTIONS_H_
