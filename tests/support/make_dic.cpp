/*
 * Builds dictionary bytes from test cards and loads them from memory, with no file involved.
 */
#include "support/make_dic.h"

#include "support/w.h"

namespace tolkar {

std::string MakeDic(const std::vector<std::string>& utf8_cards) {
  std::string text;
  for (const std::string& card : utf8_cards) text += W(card) + "\r\n";
  // With no cards this compresses an empty text.
  return Compress(text);
}

Dictionary MakeDictionary(const std::vector<std::string>& utf8_cards) {
  return LoadDictionaryBytes(MakeDic(utf8_cards));
}

}  // namespace tolkar
