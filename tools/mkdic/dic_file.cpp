/*
 * Does the file work at both ends of a build: reads a source into memory, packs finished cards
 * into one zlib stream, and writes the result through a temporary file. Failures are thrown as
 * exceptions, with the system's reason where a system call gave one. The output path itself is not
 * touched until the last step, the rename.
 */
#include "mkdic/dic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "mkdic/card_text.h"

namespace tolkar {
namespace {

std::string Reason(int error) { return std::strerror(error); }

}  // namespace

std::string ReadWholeFile(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) throw InputError("cannot read " + path + ": " + Reason(errno));
  std::string bytes;
  char buffer[1 << 16];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
  // A directory opens but does not read (EISDIR).
  const int error = std::ferror(file) ? errno : 0;
  // The error was taken above because fclose may itself change errno.
  std::fclose(file);
  if (error != 0) throw InputError("cannot read " + path + ": " + Reason(error));
  return bytes;
}

std::string MakeDicBytes(const std::vector<std::string>& cards) {
  size_t size = 0;
  // The 2 is for the CR LF: three cards of 10 bytes make 36.
  for (const std::string& card : cards) size += card.size() + 2;
  if (size > std::numeric_limits<uint32_t>::max()) {
    throw InputError("the dictionary text would exceed 4 GiB");
  }
  std::string text;
  text.reserve(size);
  for (const std::string& card : cards) {
    // The explicit length 3 keeps the NUL in the searched set; a plain literal would end before
    // it.
    assert(card.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos);
    text += card;
    text += "\r\n";
  }
  uLongf compressed_size = compressBound(static_cast<uLong>(text.size()));
  std::string out(compressed_size, '\0');
  const int rc =
      compress2(reinterpret_cast<Bytef*>(out.data()), &compressed_size,
                reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()), 9);
  if (rc != Z_OK) throw std::bad_alloc();  // the buffer is large enough, so only memory fails
  // compress2 has changed `compressed_size` from the room available to the bytes used.
  out.resize(compressed_size);
  return out;
}

void WriteFileReplacing(const std::string& path, std::string_view bytes) {
  std::string temp = path + ".tmp-XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) throw WriteError("cannot write " + path + ": " + Reason(errno));
  // Usable only while `fd` is open. The handlers after the close below unlink on their own, so
  // that no descriptor is closed twice.
  auto fail = [&](int error) {
    ::close(fd);
    ::unlink(temp.c_str());
    return WriteError("cannot write " + path + ": " + Reason(error));
  };
  // mkstemp creates the file for its owner only; give it what a plain creat() would.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // With a umask of 022 this gives 0666 & ~022 = 0644.
  if (::fchmod(fd, 0666 & ~mask) != 0) throw fail(errno);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw fail(errno);
    }
    // write may take fewer bytes than asked, so the loop goes on from `done`.
    done += static_cast<size_t>(n);
  }
  // The data is forced out before the rename, so the name does not move to contents that a crash
  // could still lose.
  if (::fsync(fd) != 0) throw fail(errno);
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    throw WriteError("cannot write " + path + ": " + Reason(error));
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    throw WriteError("cannot write " + path + ": " + Reason(error));
  }
}

}  // namespace tolkar
