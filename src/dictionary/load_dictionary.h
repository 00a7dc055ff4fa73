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
// directory). Throws ECannotOpenFile with the message
//   Cannot open file "<full path>". <system's description>
// when the file cannot be read, e.g.
//   Cannot open file "/srv/dictionaries/dic.dat". No such file or directory
// (the description loses its trailing blanks and full stops), std::runtime_error("Out of
// memory") when memory runs out, and what LoadDictionaryBytes throws otherwise. The compressed
// bytes are released before the cards are split. When `facts` is given, it is filled in.
Dictionary LoadDictionaryFile(const std::string& path = kDictionaryFileName,
                              StreamFacts* facts = nullptr);

}  // namespace tolkar

#endif  // TOLKAR_DICTIONARY_LOAD_DICTIONARY_H_
