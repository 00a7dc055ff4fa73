/*
 * Splits the raw bytes into lines, then decodes and converts each line by itself, so an error can
 * name its line. Splitting before decoding is sound because CR and LF bytes never occur inside a
 * multi-byte UTF-8 sequence.
 */
#include "mkdic/text_source.h"

namespace tolkar {

std::vector<std::string> CardsFromText(std::string_view bytes, std::string_view name,
                                       Encoding encoding, ConversionStats& stats) {
  if (encoding == Encoding::kUtf8 && bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  std::vector<std::string> cards;
  size_t line_number = 0;
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t end = pos;
    while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n') ++end;
    const std::string_view line = bytes.substr(pos, end - pos);
    ++line_number;
    auto fail = [&](std::string_view what) {
      std::string message(name);
      message += ":" + std::to_string(line_number) + ": ";
      message += what;
      return InputError(message);
    };
    // Needs its own check, since a NUL byte is valid UTF-8.
    if (line.find('\0') != std::string_view::npos) {
      throw fail("NUL byte (is the file UTF-16?)");
    }
    const std::optional<std::u32string> text = DecodeText(line, encoding);
    if (!text) throw fail("invalid UTF-8");
    cards.push_back(ToCp1251(*text, stats));
    // CR LF is one line end; LF CR and CR CR are two.
    pos = end;
    // "a\r\n\nb" gives "a", "" and "b": the first pass skips both CR and LF, the second only LF.
    if (pos < bytes.size() && bytes[pos] == '\r') ++pos;
    if (pos < bytes.size() && bytes[pos] == '\n') ++pos;
  }
  // Reached only if no line threw, so a rejected file adds nothing to this count.
  stats.cards += static_cast<int64_t>(cards.size());
  return cards;
}

}  // namespace tolkar
