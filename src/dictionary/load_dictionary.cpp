#include "dictionary/load_dictionary.h"

#include <cerrno>
#include <cstdio>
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

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Returns every byte of the file at `path`. A failure to open or to read it (a directory, a
// vanished disk) throws the "Cannot open file" error.
std::string ReadWholeFile(const std::string& path) {
  errno = 0;
  const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (file == nullptr) CannotOpen(path, errno != 0 ? errno : ENOENT);

  // The size is only a first guess: the file may change while it is read, and some files
  // report no size at all. One byte more than the guess lets the end be seen without growing.
  // A directory opens and reports a huge size on some systems; its read then fails.
  size_t guess = 0;
  if (std::fseek(file.get(), 0, SEEK_END) == 0) {
    const long end = std::ftell(file.get());
    if (end > 0 && static_cast<unsigned long>(end) <= kMaxInflatedSize) {
      guess = static_cast<size_t>(end);
    }
  }
  std::rewind(file.get());

  std::string bytes(guess + 1, '\0');
  size_t used = 0;
  for (;;) {
    if (used == bytes.size()) bytes.resize(bytes.size() * 2);
    const size_t got = std::fread(bytes.data() + used, 1, bytes.size() - used, file.get());
    used += got;
    if (got == 0 || used < bytes.size()) {
      if (std::ferror(file.get())) CannotOpen(path, errno != 0 ? errno : EIO);
      if (std::feof(file.get())) break;
    }
  }
  bytes.resize(used);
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
      const std::string file_bytes = ReadWholeFile(path);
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
