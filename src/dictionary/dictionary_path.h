// Where the programs look for dic.dat when they are not told a file: the working directory
// first, then the user's own data folder (where tolkar-make-dictionary writes), then the
// system's data folders, as the desktop's base-directory rules name them.
#ifndef TOLKAR_DICTIONARY_DICTIONARY_PATH_H_
#define TOLKAR_DICTIONARY_DICTIONARY_PATH_H_

#include <string>
#include <vector>

namespace tolkar {

// The environment variables the search reads. An unset variable is an empty string.
struct DataFolders {
  std::string home;           // HOME
  std::string xdg_data_home;  // XDG_DATA_HOME
  std::string xdg_data_dirs;  // XDG_DATA_DIRS, folders separated by ":"

  // The values of this process's environment.
  static DataFolders FromEnvironment();
};

// Returns the folder where the user's own dictionary lives: $XDG_DATA_HOME/tolkar, or
// $HOME/.local/share/tolkar when XDG_DATA_HOME is unset, empty or relative (the rules call a
// relative one invalid). Empty when neither gives an absolute folder.
// Example: {home "/home/ann"} -> "/home/ann/.local/share/tolkar".
std::string UserDictionaryFolder(const DataFolders& folders);

// Returns the places where dic.dat is looked for, in order, without repeats:
//   1. "dic.dat", the bare name: the working directory, as the window has always opened it;
//   2. UserDictionaryFolder()/dic.dat (left out when that folder is empty);
//   3. tolkar/dic.dat in each absolute folder of XDG_DATA_DIRS, in its order; when the variable
//      is unset or empty, in /usr/local/share and /usr/share.
// Example: {home "/home/ann"} -> {"dic.dat", "/home/ann/.local/share/tolkar/dic.dat",
// "/usr/local/share/tolkar/dic.dat", "/usr/share/tolkar/dic.dat"}.
std::vector<std::string> DictionaryPlaces(const DataFolders& folders);

// Returns the first of `places` that holds anything by that name (a file, a folder, a file that
// cannot be read: what is there is loaded and its fault reported, never passed over), or
// places.front() when none does, so that the load reports that first place as missing.
// REQUIRES: !places.empty().
std::string FindDictionary(const std::vector<std::string>& places);

}  // namespace tolkar

#endif  // TOLKAR_DICTIONARY_DICTIONARY_PATH_H_
