// The line that heads a group of the cards the word forms add: the program's own line, in
// italics and teal, so that it never reads as a card. All text Windows-1251.
#ifndef TOLKAR_PRESENTATION_FORMS_HEADING_H_
#define TOLKAR_PRESENTATION_FORMS_HEADING_H_

#include <string>

#include "wordforms/forms_group.h"

namespace tolkar {

// Returns the markup of the line that heads `group`, by its kind:
//   kEnglishBase    "houses -> house = форма слова (word form)"
//   kPointerTarget  "children -> child = ссылка (pointer)"
//   kTranslation    "домами -> дом = в переводе (in translation)", "дом = в переводе (in
//                   translation)" when `to` is empty (the lemma is the word)
//   kMoreCards      "... ещё 12: дом в режиме "в переводе", "целиком" (12 more: mode "in
//                   translation", whole word)", the line after a word's best cards
// each in "<color=clTeal><i>" .. "</i></color>".
std::string FormsHeadingMarkup(const FormsGroup& group);

}  // namespace tolkar

#endif  // TOLKAR_PRESENTATION_FORMS_HEADING_H_
