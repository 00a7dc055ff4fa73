/*
 * Moves whole files through binary streams, and makes special files with direct system calls,
 * turning a failed write or creation into an exception.
 */
#include "support/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tolkar {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes what is still buffered, so an error that shows only now, such as a full disk,
  // reaches the check below.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

void MakeHostileFile(const std::string& path, HostileFile kind) {
  bool made = false;
  switch (kind) {
    case HostileFile::kFifo:
      made = ::mkfifo(path.c_str(), 0600) == 0;
      break;
    case HostileFile::kDevZero:
      made = ::symlink("/dev/zero", path.c_str()) == 0;
      break;
    case HostileFile::kSparse3GiB: {
      // O_EXCL refuses an existing path, as mkfifo and symlink do by themselves.
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      // Sets the length to 3 * 2^30 = 3,221,225,472 bytes without writing data; shifting a 32-bit
      // int would overflow.
      made = fd >= 0 && ::ftruncate(fd, off_t{3} << 30) == 0;
      if (fd >= 0) ::close(fd);
      break;
    }
  }
  if (!made) throw std::runtime_error("cannot make the hostile file " + path);
}

}  // namespace tolkar
