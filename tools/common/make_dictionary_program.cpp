#include "common/make_dictionary_program.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <system_error>

#include "presentation/load_messages.h"

namespace tolkar {
namespace {

namespace fs = std::filesystem;

bool IsExecutableFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

// The first executable `name` in the folders of `path_variable`, as the shell finds it; empty
// when there is none. Empty entries stand for the working directory, which the shell also
// searches.
fs::path FindOnPath(std::string_view name, std::string_view path_variable) {
  size_t start = 0;
  while (start <= path_variable.size()) {
    size_t end = path_variable.find(':', start);
    if (end == std::string_view::npos) end = path_variable.size();
    const std::string_view folder = path_variable.substr(start, end - start);
    fs::path candidate = fs::path(folder.empty() ? "." : folder) / name;
    if (IsExecutableFile(candidate)) return candidate;
    start = end + 1;
  }
  return {};
}

bool SameFile(const fs::path& a, const fs::path& b) {
  std::error_code error;
  return fs::equivalent(a, b, error) && !error;
}

// The source tree of the build folder that holds `folder`, from the marker at the build
// folder's top; empty when `folder` lies in no build folder.
fs::path SourceTreeOf(const fs::path& folder) {
  for (fs::path up = folder; !up.empty(); up = up.parent_path()) {
    std::ifstream marker(up / kSourceTreeMarker);
    std::string tree;
    if (marker && std::getline(marker, tree) && !tree.empty()) return tree;
    if (up == up.parent_path()) break;
  }
  return {};
}

fs::path RunningProgram() {
  std::error_code error;
  fs::path program = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : program;
}

}  // namespace

std::string MakeDictionaryProgram(const fs::path& program, std::string_view path_variable) {
  const fs::path program_folder = program.parent_path();
  if (program_folder.empty()) return kInstalledMakeDictionary;

  const fs::path beside = program_folder / kMakeDictionaryProgram;
  if (IsExecutableFile(beside)) {
    const fs::path found = FindOnPath(kMakeDictionaryProgram, path_variable);
    if (!found.empty() && SameFile(found, beside)) return kInstalledMakeDictionary;
    return ShellWord(beside.string()) + " --target";
  }
  const fs::path tree = SourceTreeOf(program_folder);
  if (!tree.empty()) {
    const fs::path script = tree / "scripts" / "make-dictionary";
    if (IsExecutableFile(script) &&
        IsExecutableFile(tree / "tools" / "mkdic" / kMakeDictionaryProgram)) {
      return ShellWord(script.string());
    }
  }
  return kInstalledMakeDictionary;
}

std::string MakeDictionaryProgramHere() {
  const char* path_variable = std::getenv("PATH");
  return MakeDictionaryProgram(RunningProgram(), path_variable != nullptr ? path_variable : "");
}

}  // namespace tolkar
