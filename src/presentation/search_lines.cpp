#include "presentation/search_lines.h"

#include "presentation/markup_tags.h"
#include "text/cp1251_literal.h"

namespace tolkar {
namespace {

constexpr std::string_view kRed = "clRed";
constexpr std::string_view kNoExactText =
    " = точного соответствия не найдено!(No exact word found!)"_cp1251;
constexpr std::string_view kNotFoundText = " = слово в переводе не найдено!(No word found!)"_cp1251;
// " = показано статей: " N " из " M "!(" N " of " M " cards shown!)"
constexpr std::string_view kCapShown = " = показано статей: "_cp1251;
constexpr std::string_view kCapOf = " из "_cp1251;
constexpr std::string_view kNoDictionary = "словарь не загружен!(No dictionary loaded!)"_cp1251;

// "<color=clRed> <i> <b>": the opening of every red line.
std::string RedLineOpen() {
  std::string line = ColorTag(kRed);
  line += ' ';
  line += kItalicOnTag;
  line += ' ';
  line += kBoldOnTag;
  return line;
}

// The query in red bold, then `text` in red: the line is left in italics.
std::string RedQuery(std::string_view query, std::string_view text) {
  std::string line = RedLineOpen();
  line += query;
  line += kBoldOffTag;
  line += kColorOffTag;
  line += text;
  return line;
}

}  // namespace

// The two lines end on "<i>", not "</i>": that is how the window has always written them.
std::string NoExactLine(std::string_view query) {
  std::string line = RedQuery(query, kNoExactText);
  line += kItalicOnTag;
  return line;
}

std::string NotFoundLine(std::string_view query) {
  std::string line = RedQuery(query, kNotFoundText);
  line += kItalicOnTag;
  return line;
}

std::string CapLine(std::string_view query, int32_t shown, int32_t of) {
  const std::string n = std::to_string(shown);
  const std::string m = std::to_string(of);
  std::string line = RedQuery(query, kCapShown);
  line += n;
  line += kCapOf;
  line += m;
  line += "!(" + n + " of " + m + " cards shown!)";
  line += kItalicOffTag;
  return line;
}

std::string NoDictionaryLine() {
  std::string line = RedLineOpen();
  line += kNoDictionary;
  line += kBoldOffTag;
  line += kItalicOffTag;
  line += kColorOffTag;
  return line;
}

}  // namespace tolkar
