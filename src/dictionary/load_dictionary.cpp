#include "dictionary/load_dictionary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "dictionary/decompress.h"

namespace tolkar {
namespace {

// `path` made absolute against the working directory, as the message shows it; the path as
// given when even that fails (the working directory may have been removed).
std::string FullPath(const std::string& path) {
  std::error_code error;
  const std::filesystem::path full = std::filesystem::absolute(path, error);
  return error ? path : full.string();
}

// The system's description of `error_number` without its trailing blanks and full stops.
std::string Describe(int error_number) {
  std::string text = std::strerror(error_number);
  while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
  return text;
}

[[noreturn]] void CannotOpen(const std::string& path, int error_number) {
  std::string full = FullPath(path);
  const std::string message = "Cannot open file \"" + full + "\". " + Describe(error_number);
  throw ECannotOpenFile(std::move(full), error_number, message);
}

// Closes a file descriptor on every way out of ReadDictionaryBytes.
class FdGuard {
 public:
  explicit FdGuard(int fd) : fd_(fd) {}
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;
  ~FdGuard() { ::close(fd_); }

 private:
  int fd_;
};

// True when `b0 b1` can begin a zlib stream as inflation checks it: method 8 (deflate), a
// window of at most 32 KiB and the header's check bits. Anything else is no dictionary file.
bool ZlibHeader(unsigned char b0, unsigned char b1) {
  return (b0 & 0x0F) == 8 && (b0 >> 4) <= 7 && (b0 * 256 + b1) % 31 == 0;
}

// Returns every byte of the dictionary file at `path`, read as LoadDictionaryFile says.
ByteBuffer ReadDictionaryBytes(const std::string& path) {
  // Without O_NONBLOCK, opening a FIFO waits until something opens it for writing.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) CannotOpen(path, errno);
  const FdGuard guard(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) CannotOpen(path, errno);
  if (S_ISDIR(st.st_mode)) CannotOpen(path, EISDIR);
  if (!S_ISREG(st.st_mode)) throw ENotRegularFile(FullPath(path));
  if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > kMaxDictionaryFileSize) {
    throw EDictionaryFileTooLarge();
  }
  const auto size = static_cast<size_t>(st.st_size);
  // Only address space until it is read into; backed with memory at once (Prefault) once the
  // header shows a zlib stream.
  ByteBuffer bytes(size);
  size_t used = 0;
  bool header_seen = size <= 2;  // a shorter file is left to the inflation to judge
  while (used < size) {
    // The first reads take the header alone, so a file that is no dictionary is not read on.
    const size_t want = header_seen ? size - used : 2 - used;
    const ssize_t got = ::read(fd, bytes.data() + used, want);
    if (got < 0) {
      if (errno == EINTR) continue;
      CannotOpen(path, errno);
    }
    if (got == 0) break;  // the file was cut while it was read: what is there is all of it
    used += static_cast<size_t>(got);
    if (!header_seen && used == 2) {
      if (!ZlibHeader(static_cast<unsigned char>(bytes.data()[0]),
                      static_cast<unsigned char>(bytes.data()[1]))) {
        throw EDecompressionError(DecompressFault::kNotZlib);
      }
      header_seen = true;
      bytes.Prefault();
    }
  }
  bytes.Resize(used);
  return bytes;
}

Dictionary BuildDictionary(ByteBuffer inflated) {
  Dictionary dictionary;
  dictionary.cards = CardStore(std::move(inflated));
  dictionary.index = LetterIndex(dictionary.cards);
  return dictionary;
}

}  // namespace

Dictionary LoadDictionaryBytes(std::string_view file_bytes) {
  return BuildDictionary(DecompressToBuffer(file_bytes));
}

Dictionary LoadDictionaryFile(const std::string& path, StreamFacts* facts) {
  try {
    ByteBuffer inflated;
    {
      const ByteBuffer read = ReadDictionaryBytes(path);
      const std::string_view file_bytes = read.view();
      size_t stream_size = 0;
      inflated = DecompressToBuffer(file_bytes, kMaxInflatedSize, &stream_size);
      if (facts != nullptr) {
        *facts = StreamFacts{.file_size = file_bytes.size(),
                             .stream_size = stream_size,
                             .inflated_size = inflated.size(),
                             .check_value = 0};
        // A stream that inflated is at least 6 bytes: the header and the check value.
        for (size_t i = stream_size >= 4 ? stream_size - 4 : stream_size; i < stream_size; ++i) {
          facts->check_value = facts->check_value << 8 | static_cast<unsigned char>(file_bytes[i]);
        }
      }
    }  // the compressed bytes are released before the store is built
    return BuildDictionary(std::move(inflated));
  } catch (const std::bad_alloc&) {
    throw std::runtime_error("Out of memory");
  }
}

}  // namespace tolkar
