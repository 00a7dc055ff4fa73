// Small dictionaries built in the tests: cards joined by CR LF and compressed with zlib.
#ifndef TOLKAR_TESTS_SUPPORT_MAKE_DIC_H_
#define TOLKAR_TESTS_SUPPORT_MAKE_DIC_H_

#include <string>
#include <string_view>
#include <vector>

#include "dictionary/load_dictionary.h"
#include "support/compress.h"

namespace tolkar {

// Returns the bytes of a dic.dat holding `cards` (UTF-8 in the test source, stored as
// Windows-1251), each ended by CR LF.
std::string MakeDic(const std::vector<std::string>& utf8_cards);
// Returns the loaded dictionary of `cards`, as MakeDic writes them.
Dictionary MakeDictionary(const std::vector<std::string>& utf8_cards);

}  // namespace tolkar

#endif  // TOLKAR_TESTS_SUPPORT_MAKE_DIC_H_
