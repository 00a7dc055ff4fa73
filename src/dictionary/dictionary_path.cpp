/*
 * Builds an ordered list of paths where the dictionary may lie and picks the first that stat does
 * not report as absent. The environment is read once into DataFolders, and the path functions work
 * from that value alone. Earlier places win, so the user's folder goes before the system ones.
 */
#include "dictionary/dictionary_path.h"

#include <sys/stat.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "dictionary/load_dictionary.h"

namespace tolkar {
namespace {

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable and an empty one both come back as "", so callers test only for empty.
  return value != nullptr ? value : "";
}

bool Absolute(std::string_view folder) { return !folder.empty() && folder.front() == '/'; }

std::string Joined(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.ends_with('/')) path += '/';
  return path + std::string(name);
}

}  // namespace

DataFolders DataFolders::FromEnvironment() {
  DataFolders folders;
  folders.home = Variable("HOME");
  folders.xdg_data_home = Variable("XDG_DATA_HOME");
  folders.xdg_data_dirs = Variable("XDG_DATA_DIRS");
  return folders;
}

std::string UserDictionaryFolder(const DataFolders& folders) {
  // A relative value counts as unset and falls through to the home folder.
  if (Absolute(folders.xdg_data_home)) return Joined(folders.xdg_data_home, "tolkar");
  if (Absolute(folders.home)) return Joined(folders.home, ".local/share/tolkar");
  return "";
}

std::vector<std::string> DictionaryPlaces(const DataFolders& folders) {
  std::vector<std::string> places = {kDictionaryFileName};
  const auto add = [&places](std::string place) {
    if (std::find(places.begin(), places.end(), place) == places.end()) {
      places.push_back(std::move(place));
    }
  };
  if (const std::string user = UserDictionaryFolder(folders); !user.empty()) {
    add(Joined(user, kDictionaryFileName));
  }
  const std::string_view dirs = !folders.xdg_data_dirs.empty()
                                    ? std::string_view(folders.xdg_data_dirs)
                                    : std::string_view("/usr/local/share/:/usr/share/");
  size_t start = 0;
  // An empty or relative entry adds no place: "/a::b" yields only /a/tolkar. At the last entry end
  // is dirs.size(), so start passes it and the loop stops.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string_view::npos) end = dirs.size();
    const std::string_view folder = dirs.substr(start, end - start);
    if (Absolute(folder)) add(Joined(Joined(folder, "tolkar"), kDictionaryFileName));
    start = end + 1;
  }
  return places;
}

std::string FindDictionary(const std::vector<std::string>& places) {
  assert(!places.empty());
  for (const std::string& place : places) {
    struct stat info;
    // Any other failure, such as EACCES, still selects this place instead of silently passing on
    // to a later one.
    if (::stat(place.c_str(), &info) == 0 || (errno != ENOENT && errno != ENOTDIR)) return place;
  }
  return places.front();
}

}  // namespace tolkar
