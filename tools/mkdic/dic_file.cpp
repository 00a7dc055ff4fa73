/*
 * Reads source files whole, packs cards into one zlib stream and puts an output file in place
 * through a temporary neighbour. Nothing is shared between the three functions: each takes its
 * input as arguments, and the caller passes the bytes along. Failures of system calls become
 * InputError on the reading side and WriteError on the writing side, with the system's reason as
 * text. Descriptors are closed on failing paths too, and a temporary file that was not renamed is
 * unlinked.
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
  // Without O_NONBLOCK, opening a FIFO would wait for a writer; a pipe that has one (a shell's
  // <(...)) is then read as usual, waiting for its data.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw InputError("cannot read " + path + ": " + Reason(errno));
  // Declared only once the descriptor is known to be valid, so every later return or throw closes
  // it exactly once.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw InputError("cannot read " + path + ": " + Reason(errno));
  if (S_ISDIR(st.st_mode)) throw InputError("cannot read " + path + ": " + Reason(EISDIR));
  // A device such as /dev/zero has no end, so the read loop below would run until the size limit.
  if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode)) {
    throw InputError("cannot read " + path + ": not a regular file or a pipe");
  }
  const auto too_large = [&path] {
    return InputError("cannot read " + path + ": larger than " + std::to_string(kMaxSourceSize) +
                      " bytes");
  };
  // Refuses a big regular file before reading it; the check in the loop covers pipes, whose size
  // is not known ahead, and files that grow meanwhile.
  if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > kMaxSourceSize) {
    throw too_large();
  }
  // Left non-blocking, a read from a pipe whose writer has sent nothing yet would fail with EAGAIN
  // instead of waiting.
  if (S_ISFIFO(st.st_mode)) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::string bytes;
  if (S_ISREG(st.st_mode)) bytes.reserve(static_cast<size_t>(st.st_size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw InputError("cannot read " + path + ": " + Reason(errno));
    }
    if (n == 0) break;
    if (bytes.size() + static_cast<size_t>(n) > kMaxSourceSize) throw too_large();
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return bytes;
}

std::string MakeDicBytes(const std::vector<std::string>& cards) {
  size_t size = 0;
  for (const std::string& card : cards) size += card.size() + 2;
  if (size > std::numeric_limits<uint32_t>::max()) {
    throw InputError("the dictionary text would exceed 4 GiB");
  }
  std::string text;
  text.reserve(size);
  for (const std::string& card : cards) {
    // The length 3 is needed because a view built from the bare literal would stop at its NUL and
    // not look for one.
    assert(card.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos);
    text += card;
    text += "\r\n";
  }
  // compressBound gives the worst case for this length, so the output buffer cannot be too small;
  // compress2 then stores the real length in compressed_size, and the resize cuts off the unused
  // tail.
  uLongf compressed_size = compressBound(static_cast<uLong>(text.size()));
  std::string out(compressed_size, '\0');
  const int rc =
      compress2(reinterpret_cast<Bytef*>(out.data()), &compressed_size,
                reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()), 9);
  if (rc != Z_OK) throw std::bad_alloc();  // the buffer is large enough, so only memory fails
  out.resize(compressed_size);
  return out;
}

void WriteFileReplacing(const std::string& path, std::string_view bytes) {
  // The temporary file lies in the same directory because rename cannot cross file systems.
  // mkstemp overwrites the six X's in place, so temp holds the real name afterwards.
  std::string temp = path + ".tmp-XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) throw WriteError("cannot write " + path + ": " + Reason(errno));
  // Takes the error number as an argument because close and unlink may change errno before the
  // message is built.
  auto fail = [&](int error) {
    ::close(fd);
    ::unlink(temp.c_str());
    return WriteError("cannot write " + path + ": " + Reason(error));
  };
  // mkstemp creates the file for its owner only; give it what a plain creat() would.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // With a umask of 022, for example, the file gets 0644.
  if (::fchmod(fd, 0666 & ~mask) != 0) throw fail(errno);
  size_t done = 0;
  while (done < bytes.size()) {
    // write may take fewer bytes than asked, so the loop goes on from the first byte not yet
    // written.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw fail(errno);
    }
    done += static_cast<size_t>(n);
  }
  // Flushed before the rename, so that the final name is not given to data the disk has not
  // accepted.
  if (::fsync(fd) != 0) throw fail(errno);
  // Does not go through fail(), which would close the descriptor a second time.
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
