// What Tolkar adds after a search's own output when that output shows no ordinary card: the
// cards of the bases of an English form, the cards that pointer cards point to, and the
// Russian-English look-up of a Russian word and its lemmas. Each group of added cards says what
// it is (forms_group.h), and the search writes a heading line of its own above it. All text
// Windows-1251.
#ifndef TOLKAR_WORDFORMS_WORD_FORMS_H_
#define TOLKAR_WORDFORMS_WORD_FORMS_H_

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dictionary/load_dictionary.h"
#include "wordforms/english_forms.h"
#include "wordforms/forms_group.h"
#include "wordforms/lemmatizer.h"

namespace tolkar {

// At most this many cards are added after one search, as a search records at most 999.
inline constexpr size_t kMaxAddedCards = 999;

// The Russian look-up of mode "слово точно" shows this many cards of each word, its best.
inline constexpr size_t kBestRussianCards = 10;

// What the search asks for.
struct FormsQuestion {
  std::string_view query;  // as searched: trimmed, otherwise unchanged
  bool fold = true;        // headwords are compared through FoldCase
  bool english = false;    // look for the bases of a Latin query
  bool russian = false;    // look a Cyrillic query and its lemmas up in the translations
  // Show each word's kBestRussianCards best cards and then how many more hold it, not all.
  bool russian_best = false;
  // The cards the search's own output showed. When there are some and every one is a pointer
  // card, the cards they point to are added; when every one is an entry of the list of
  // abbreviations ("тж.  also также"), the Russian look-up follows; when one is an ordinary
  // card nothing is added.
  std::span<const int32_t> shown;
};

// True when a search that showed the card `card` gets no additions, whatever else the dictionary
// holds: it is an ordinary card, neither a pointer card (whose target FormsAdditions looks up)
// nor an entry of the list of abbreviations (after which the Russian look-up goes on).
bool AddsNothingAfter(std::string_view card);

// Returns the groups to add for `question`: first the targets of the shown pointer cards; then,
// for the query without the punctuation around it ("houses," and "«домами»" are the words
// houses and домами), for an English word the word itself when the punctuation hid its card,
// and each base that is a headword (best first), each followed by the targets
// of its card when that is a pointer card; then for a Russian query each lemma (as the
// lemmatizer orders them; without -ся/-сь when the lemma itself is in no card) and finally the
// word itself, each with the cards that hold it as a whole word (the words held as a whole
// item of a sense first), highlighted as whole words; with `russian_best` at most
// kBestRussianCards cards of each word, followed by a kMoreCards line when more hold it. No card
// comes twice, and no shown card again; at most kMaxAddedCards cards in all. `lemmatizer` and
// `names` may be null.
std::vector<FormsGroup> FormsAdditions(const Dictionary& dictionary, const FormsQuestion& question,
                                       const Lemmatizer* lemmatizer, const NameList* names);

using LemmatizerFactory = std::function<std::unique_ptr<Lemmatizer>(std::string* problem)>;

// The forms of a program: the Russian lemmatizer, made by its factory the first time it is
// wanted (or ahead of that by Prepare, on a thread of its own), and the names that are not
// stemmed. Safe to use from several threads at once.
class WordForms {
 public:
  // `russian` may be empty: then there are no Russian lemmas. `names_path` is a Hunspell word
  // list; a missing one gives no names.
  WordForms(LemmatizerFactory russian, std::string names_path);
  // Waits for a Prepare still running.
  ~WordForms();
  WordForms(const WordForms&) = delete;
  WordForms& operator=(const WordForms&) = delete;

  // Makes the lemmatizer and reads the names on a thread of its own, at once; a search that
  // wants them meanwhile waits for them. Does nothing the second time.
  void Prepare();
  // FormsAdditions with this program's lemmatizer and names.
  std::vector<FormsGroup> Additions(const Dictionary& dictionary,
                                    const FormsQuestion& question) const;
  // The lemmatizer (null when there is no factory), made now if it was not yet.
  const Lemmatizer* Russian() const;
  const NameList& Names() const;
  // What the factory said is missing, UTF-8; empty when nothing is, or before Russian().
  std::string problem() const;

 private:
  LemmatizerFactory factory_;
  std::string names_path_;
  mutable std::once_flag russian_once_;
  mutable std::unique_ptr<Lemmatizer> russian_;
  mutable std::string problem_;
  mutable std::once_flag names_once_;
  mutable NameList names_;
  std::once_flag prepare_once_;
  std::future<void> preparing_;
};

// The system's English word list, whose capitalised words are names.
inline constexpr char kSystemNameList[] = "/usr/share/hunspell/en_US.dic";

// Sets the lemmatizer factory of ProgramWordForms. REQUIRES: called, if at all, before the
// first call of ProgramWordForms (main() does it).
void SetProgramLemmatizerFactory(LemmatizerFactory factory);

// The one WordForms of the program, with the factory set by SetProgramLemmatizerFactory and
// the system's names. Made on its first call; lives until the program ends.
WordForms& ProgramWordForms();

}  // namespace tolkar

#endif  // TOLKAR_WORDFORMS_WORD_FORMS_H_
