#include "support/make_dic.h"

#include <zlib.h>

#include <stdexcept>

#include "support/w.h"

namespace tolkar {

std::string Compress(std::string_view bytes) {
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()),
                9) != Z_OK) {
    throw std::runtime_error("compress2 failed");
  }
  out.resize(size);
  return out;
}

std::string MakeDic(const std::vector<std::string>& utf8_cards) {
  std::string text;
  for (const std::string& card : utf8_cards) text += W(card) + "\r\n";
  return Compress(text);
}

Dictionary MakeDictionary(const std::vector<std::string>& utf8_cards) {
  return LoadDictionaryBytes(MakeDic(utf8_cards));
}

}  // namespace tolkar
