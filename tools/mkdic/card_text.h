// Text handling shared by the converters of tolkar-mkdic: decoding the source text, the ASCII
// transcription of phonetic characters, encoding to Windows-1251, and the error and statistics
// types that every converter reports through.
#ifndef TOLKAR_TOOLS_MKDIC_CARD_TEXT_H_
#define TOLKAR_TOOLS_MKDIC_CARD_TEXT_H_

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tolkar {

// Bad input: a source that cannot be read or converted. The message names the file and the line
// or entry at fault, e.g. "words.txt:12: invalid UTF-8".
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The encoding of a source file.
enum class Encoding { kUtf8, kCp1251 };

// What a conversion changed, for the summary that `build` prints.
struct ConversionStats {
  int64_t cards = 0;                 // cards written
  int64_t skipped_entries = 0;       // dictd entries left out (the "00-database" ones)
  int64_t transcribed = 0;           // phonetic characters replaced by their ASCII transcription
  int64_t unmappable = 0;            // characters that became "?"
  int64_t headwords_collapsed = 0;   // headwords whose runs of blanks became single spaces
  int64_t headwords_from_index = 0;  // dictd entries whose article does not start with the word
};

// Returns the code points of `bytes` in `encoding`, or nullopt when they are not valid UTF-8.
// Windows-1251 always decodes; its one unassigned byte 0x98 gives U+FFFD.
std::optional<std::u32string> DecodeText(std::string_view bytes, Encoding encoding);

// Returns the ASCII transcription of a phonetic character that Windows-1251 lacks, or an empty
// view when `c` has none: the converter's table of text/ipa.h (CodesOfPhonetic), which the
// window, the console and the server read back as IPA.
// Example: "[↗ræmblɜ]" reads "['r&mbl@]".
std::string_view TranscriptionOf(char32_t c);

// Returns `text` in Windows-1251. Each character of the transcription table becomes its ASCII
// form (counted in stats.transcribed); every other character is encoded as EncodeCp1251 does
// (composed, stray combining accents dropped). A character that Windows-1251 lacks, and every
// control character but TAB (NUL, CR and LF included), becomes "?" (counted in
// stats.unmappable), so the result never holds a line end or a NUL.
std::string ToCp1251(std::u32string_view text, ConversionStats& stats);

// Returns `text` with every run of blanks (space or TAB) made one space, and with no blank at
// either end. Example: " New  \tYork " -> "New York".
std::string CollapseBlanks(std::string_view text);

}  // namespace tolkar

#endif  // TOLKAR_TOOLS_MKDIC_CARD_TEXT_H_
