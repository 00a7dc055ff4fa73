// One group of the cards that the word forms add after a search's own output, as a value: what
// the group is, the words its heading names and its cards. The forms say what they found;
// presentation/forms_heading.h turns that into the heading's markup.
#ifndef TOLKAR_WORDFORMS_FORMS_GROUP_H_
#define TOLKAR_WORDFORMS_FORMS_GROUP_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tolkar {

// What a group of added cards is, and so what its heading says.
enum class FormsKind {
  kPointerTarget,  // the card a shown pointer card names: from the pointer's headword to it
  kEnglishBase,    // the card of a base of an English form (or of the word itself, when the
                   // punctuation around it hid its card): from the form to the headword
  kTranslation,    // the cards whose translations hold a Russian word or one of its lemmas
  kMoreCards,      // no cards: a line of its own saying how many more cards hold `word` than
                   // the best ones shown before it
};

struct FormsGroup {
  FormsKind kind = FormsKind::kEnglishBase;
  // The heading's first word: the pointer card's headword, the English form as the query gave
  // it, the Russian word looked up.
  std::string from;
  // Where it leads: the pointer's target with its part ("go 1"), the base's headword, the lemma;
  // empty when the lemma is the word itself.
  std::string to;
  std::string word;  // what the cards are shown for, highlighted in them: "house", "дом"
  std::vector<int32_t> cards;
  bool whole_word = false;  // the word is highlighted only where it stands as a whole word
  size_t more = 0;          // kMoreCards: how many more cards hold `word`
};

}  // namespace tolkar

#endif  // TOLKAR_WORDFORMS_FORMS_GROUP_H_
