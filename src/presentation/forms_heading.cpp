/*
 * Builds the line that stands above a group of word-form cards: the colour and italic tags open,
 * the group's kind picks the text between them, and the tags close in reverse order so that they
 * stay nested. The helpers append to one string. The fixed Russian parts are Windows-1251 literals
 * and the group's own strings go in byte for byte, so those must already be in that encoding.
 */
#include "presentation/forms_heading.h"

#include <string_view>

#include "presentation/markup_tags.h"
#include "text/cp1251_literal.h"

namespace tolkar {
namespace {

constexpr std::string_view kHeadingColor = "clTeal";
constexpr std::string_view kArrow = " -> ";
constexpr std::string_view kFormLabel = " = форма слова (word form)"_cp1251;
constexpr std::string_view kPointerLabel = " = ссылка (pointer)"_cp1251;
constexpr std::string_view kTranslationLabel = " = в переводе (in translation)"_cp1251;
// "... ещё " N ": " word " в режиме "в переводе", "целиком" (" N " more: mode "in translation",
// whole word)"
constexpr std::string_view kMoreOpen = "... ещё "_cp1251;
constexpr std::string_view kMoreMode = " в режиме \"в переводе\", \"целиком\" ("_cp1251;
constexpr std::string_view kMoreModeEnglish = " more: mode \"in translation\", whole word)";

// "from -> to label", or "from label" when there is no `to`.
void AddWords(std::string& line, const FormsGroup& group, std::string_view label) {
  line += group.from;
  if (!group.to.empty()) {
    line += kArrow;
    line += group.to;
  }
  line += label;
}

// The count is converted once and used twice, since the Russian and the English half both name it;
// `from` and `to` play no part here.
void AddMore(std::string& line, const FormsGroup& group) {
  const std::string count = std::to_string(group.more);
  line += kMoreOpen;
  line += count;
  line += ": ";
  line += group.word;
  line += kMoreMode;
  line += count;
  line += kMoreModeEnglish;
}

}  // namespace

std::string FormsHeadingMarkup(const FormsGroup& group) {
  std::string line = ColorTag(kHeadingColor);
  line += kItalicOnTag;
  // No default case: a kind outside these four would give a pair of tags with nothing between
  // them.
  switch (group.kind) {
    case FormsKind::kPointerTarget:
      AddWords(line, group, kPointerLabel);
      break;
    case FormsKind::kEnglishBase:
      AddWords(line, group, kFormLabel);
      break;
    case FormsKind::kTranslation:
      AddWords(line, group, kTranslationLabel);
      break;
    case FormsKind::kMoreCards:
      AddMore(line, group);
      break;
  }
  line += kItalicOffTag;
  line += kColorOffTag;
  return line;
}

}  // namespace tolkar
