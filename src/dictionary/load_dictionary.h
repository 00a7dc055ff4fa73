// Loading dic.dat: read, inflate, split into cards and index them.
#ifndef TOLKAR_DICTIONARY_LOAD_DICTIONARY_H_
#define TOLKAR_DICTIONARY_LOAD_DICTIONARY_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "dictionary/card_store.h"
#include "dictionary/letter_index.h"

namespace tolkar {

// The loaded dictionary. Built once at start, then only read.
// What a layer above makes from the cards when it first needs it, kept beside them for the
// dictionary's life (the word forms' index of the Russian words).
struct DerivedParts {
  std::mutex mutex;
  int russian_asks = 0;                       // guarded by mutex
  std::shared_ptr<const void> russian_words;  // guarded by mutex
};

struct Dictionary {
  CardStore cards;
  LetterIndex index;
  std::shared_ptr<DerivedParts> derived = std::make_shared<DerivedParts>();
};

// The file the window opens: the bare name, relative to the working directory.
inline constexpr char kDictionaryFileName[] = "dic.dat";

// Raised when the dictionary file cannot be opened or read. Its message is
//   Cannot open file "<full path>". <system's description>
// and it keeps the full path and the error number for messages of the caller's own.
class ECannotOpenFile : public std::runtime_error {
 public:
  ECannotOpenFile(std::string full_path, int error_number, const std::string& message)
      : std::runtime_error(message),
        full_path_(std::move(full_path)),
        error_number_(error_number) {}
  const std::string& full_path() const { return full_path_; }
  int error_number() const { return error_number_; }

 private:
  std::string full_path_;
  int error_number_;
};

// Raised when the dictionary path names something that is neither a regular file nor a folder:
// a FIFO, a device (such as /dev/zero), a socket. It is refused before a byte is read, so a
// FIFO never blocks and a device never fills the memory. Its message is
//   Cannot open file "<full path>". Not a regular file
// (a folder is ECannotOpenFile with EISDIR, as its read would fail with).
class ENotRegularFile : public ECannotOpenFile {
 public:
  explicit ENotRegularFile(const std::string& full_path)
      : ECannotOpenFile(full_path, 0,
                        "Cannot open file \"" + full_path + "\". Not a regular file") {}
};

// The largest dictionary file the programs read: 1 GiB (1,073,741,824 bytes). Dictionary text
// deflates to about 40 %, so a file whose text reaches the inflated limit (kMaxInflatedSize,
// 2 GiB) is well below it; the 46,198-card dictionary is 2.4 MB. A larger file is refused from
// its size, before it is read.
inline constexpr uint64_t kMaxDictionaryFileSize = uint64_t{1} << 30;

// Raised for a dictionary file larger than kMaxDictionaryFileSize. Its message, as
// EDictionaryTooLarge's, names the limit; the explanation of the load (LoadFailureExplanation)
// names the file:
//   The dictionary file is larger than 1073741824 bytes
class EDictionaryFileTooLarge : public std::runtime_error {
 public:
  EDictionaryFileTooLarge()
      : std::runtime_error("The dictionary file is larger than " +
                           std::to_string(kMaxDictionaryFileSize) + " bytes") {}
};

// Returns the dictionary held by the bytes of a dic.dat file. Empty bytes give an empty
// dictionary. Throws EDecompressionError ("Error") when the bytes do not inflate,
// EDictionaryTooLarge when they inflate to more than kMaxInflatedSize bytes and std::bad_alloc
// when memory runs out.
Dictionary LoadDictionaryBytes(std::string_view file_bytes);

// What a load saw of the file's zlib stream; the load snapshot ties its text to it.
struct StreamFacts {
  uint64_t file_size = 0;      // the bytes read
  uint64_t stream_size = 0;    // the bytes the stream took: file_size when nothing follows it
  uint64_t inflated_size = 0;  // the bytes it inflated to, before the text is cut at a NUL
  uint32_t check_value = 0;    // the stream's own Adler-32, read where the stream ends
};

// Returns the dictionary in the file at `path` (relative paths resolve against the working
// directory), the one reader of dic.dat for every program. The file is opened without blocking
// (a FIFO never waits for a writer) and must be a regular file, of at most
// kMaxDictionaryFileSize bytes as its size says before a byte is read; it is then read in one
// pass into a block of that size (a file that grows meanwhile is read to its old size), and a
// first two bytes that are no zlib header end the read at once as EDecompressionError. Throws
// ECannotOpenFile with the message
//   Cannot open file "<full path>". <system's description>
// when the file cannot be read, e.g.
//   Cannot open file "/srv/dictionaries/dic.dat". No such file or directory
// (the description loses its trailing blanks and full stops), ENotRegularFile for a FIFO or a
// device, EDictionaryFileTooLarge, std::runtime_error("Out of memory") when memory runs out,
// and what LoadDictionaryBytes throws otherwise. Memory is bounded by the file's size and the
// inflated limit: a stream that inflates past it is stopped there. The compressed bytes are
// released before the cards are split. When `facts` is given, it is filled in.
Dictionary LoadDictionaryFile(const std::string& path = kDictionaryFileName,
                              StreamFacts* facts = nullptr);

}  // namespace tolkar

#endif  // TOLKAR_DICTIONARY_LOAD_DICTIONARY_H_
