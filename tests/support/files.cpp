/*
 * Moves whole files between disk and strings.
 */
#include "support/files.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tolkar {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A stream that failed to open yields no characters, hence the empty string.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a late write error still reaches the check below.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace tolkar
