// Finding the card of a headword, for the word-form rules: which candidate base is a headword,
// and which card a pointer card points to. Reads the store only.
#ifndef TOLKAR_WORDFORMS_HEADWORD_LOOKUP_H_
#define TOLKAR_WORDFORMS_HEADWORD_LOOKUP_H_

#include <cstdint>
#include <string_view>

#include "dictionary/load_dictionary.h"

namespace tolkar {

// Returns the number of the first card whose headword is `word` (compared through FoldCase when
// `fold`), or -1. Only the run of the word's first letter is read when the letter has one run
// in the index; otherwise the whole store. An empty word, or one holding two blanks in a row,
// CR, LF or NUL, is no headword.
// Example: with "cat  кот" as card 3, FindHeadword(d, "CAT", true) == 3, (d, "CAT", false) == -1.
int32_t FindHeadword(const Dictionary& dictionary, std::string_view word, bool fold);

// Returns the number of the first card whose headword, with its hyphens and blanks left out, is
// `word` (compared as FindHeadword compares), or -1: the card a word written solid has when the
// dictionary hyphenates it or writes it in two. Only headwords that hold a hyphen or a blank
// count, and only the run of the word's first letter is read, as above. A word holding a hyphen
// or a blank itself finds nothing.
// Example: with "birth-mark  родинка" as card 4, FindJoinedHeadword(d, "birthmark", true) == 4.
int32_t FindJoinedHeadword(const Dictionary& dictionary, std::string_view word, bool fold);

}  // namespace tolkar

#endif  // TOLKAR_WORDFORMS_HEADWORD_LOOKUP_H_
