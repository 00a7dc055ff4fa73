// A fresh folder for the files of one test, under the system's temporary folder, removed with
// everything in it at the end.
#ifndef TOLKAR_TESTS_SUPPORT_TEMP_DIR_H_
#define TOLKAR_TESTS_SUPPORT_TEMP_DIR_H_

#include <string>
#include <string_view>
#include <vector>

namespace tolkar {

class TempDir {
 public:
  // Throws std::runtime_error when the folder cannot be made.
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder, resolved (no symbolic links), without a trailing slash.
  const std::string& path() const { return path_; }
  // The path of `name` inside the folder.
  std::string Path(std::string_view name) const;
  // Writes `bytes` to `name` inside the folder and returns its path. Throws
  // std::runtime_error when the file cannot be written.
  std::string Write(std::string_view name, std::string_view bytes) const;
  // The names in the folder, sorted.
  std::vector<std::string> Names() const;

 private:
  std::string path_;
};

}  // namespace tolkar

#endif  // TOLKAR_TESTS_SUPPORT_TEMP_DIR_H_
