/*
 * Makes a uniquely named folder, writes and lists files in it, and deletes the whole tree on
 * destruction.
 */
#include "support/temp_dir.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "support/files.h"

namespace tolkar {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tolkar-test-XXXXXX").string();
  // mkdtemp fills in the X's in place, so `pattern` holds the real name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed: " + pattern);
  path_ = std::filesystem::canonical(pattern).string();
}

TempDir::~TempDir() {
  // With an error code, remove_all reports file system errors there instead of throwing out of the
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Path(std::string_view name) const { return path_ + "/" + std::string(name); }

std::string TempDir::Write(std::string_view name, std::string_view bytes) const {
  const std::string file = Path(name);
  WriteFile(file, bytes);
  return file;
}

std::vector<std::string> TempDir::Names() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator gives no fixed order.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace tolkar
