// Reading a dictd database into dictionary cards. A database is an index (one line per entry:
// headword, TAB, offset, TAB, length, the two numbers in dictd's base64 digits) and the article
// data, a plain .dict or a dictzip .dict.dz (gzip with an index of its own, which is not needed
// here because every article is read).
#ifndef TOLKAR_TOOLS_MKDIC_DICTD_SOURCE_H_
#define TOLKAR_TOOLS_MKDIC_DICTD_SOURCE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mkdic/card_text.h"

namespace tolkar {

// Returns the value of a number in dictd's base64 digits (A-Z a-z 0-9 + /, most significant
// first), or nullopt when it is empty, holds another character or exceeds 2^53.
// Examples: "A" -> 0, "B" -> 1, "BA" -> 64, "Y/1f" -> 6,552,927 (the offset of rambler).
std::optional<uint64_t> DecodeDictdNumber(std::string_view digits);

// Returns the article data of a .dict file: inflated when the bytes are gzip (a .dict.dz, every
// member of it), as they are otherwise. `name` is the file's name for messages.
// Throws InputError when gzip data is damaged or cut short.
std::string ReadDictData(std::string_view file_bytes, std::string_view name);

// Returns the card of one dictd article, in Windows-1251.
// The article's lines are stripped of blanks and empty ones dropped. Its first line repeats the
// headword in its own case (the index holds it lower-cased): that line, when it matches
// `index_headword` with case and punctuation ignored, gives the headword; a rest behind the
// word on the same line (a pronunciation, "word /w3:d/") starts the article. When the first
// line does not match, the headword is `index_headword` and every line belongs to the article.
// Each line that begins with an arabic number or a Cyrillic letter and ")" gets ">" in place of
// the ")" ("1) brod" -> "1> brod", "а) x" -> "а> x"). The card is the headword with its blanks
// collapsed, two spaces, and the article lines joined by single spaces.
// Example: "rambler\n   [↗ræmblɜ] _n.\n   1) бродяга\n" -> "rambler  ['r&mbl@] _n. 1> бродяга".
std::string CardFromArticle(std::u32string_view index_headword, std::u32string_view article,
                            ConversionStats& stats);

// Where a database comes from, for messages.
struct DictdNames {
  std::string index;
  std::string dict;
};

// Returns the cards of a database, one per index entry in the index's order, leaving out the
// entries whose headword begins with "00-database". `dict_data` is what ReadDictData returned.
// Throws InputError, naming the index line, for a malformed index line, an entry that lies
// outside the data, or text that is not valid in `encoding`.
std::vector<std::string> CardsFromDictd(std::string_view index_bytes, std::string_view dict_data,
                                        const DictdNames& names, Encoding encoding,
                                        ConversionStats& stats);

}  // namespace tolkar

#endif  // TOLKAR_TOOLS_MKDIC_DICTD_SOURCE_H_
