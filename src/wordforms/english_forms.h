// English word forms: the bases a form copied from running text may come from ("houses" ->
// "house", "stopped" -> "stop", "went" -> "go", "that's" -> "that"), by ordered rules and a
// table of irregular forms, and the list of names that are not stemmed. All text Windows-1251.
#ifndef TOLKAR_WORDFORMS_ENGLISH_FORMS_H_
#define TOLKAR_WORDFORMS_ENGLISH_FORMS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "dictionary/load_dictionary.h"

namespace tolkar {

// The longest word the rules look at; a longer one has no forms.
inline constexpr size_t kMaxFormLength = 64;

// What a candidate base comes from. Each kind yields at most one base: its first candidate
// that is a headword.
enum class FormRule {
  kIrregular,    // the tables: went -> go, children -> child; gonna -> going, go; etc -> et cetera
  kApostrophe,   // a typographic apostrophe written as ', or the word before "'s" or "s'"
  kContraction,  // the word before the apostrophe (don't -> do) and the contracted part (n't)
  kPlural,       // -s, -es, -ies -> y (also the third person of verbs)
  kPluralVes,    // -ves -> f, fe (leaves -> leaf, knives -> knife)
  kPast,         // -ed, -d, -ied -> y, a doubled consonant (stopped -> stop)
  kIng,          // -ing, -ying -> ie, a doubled consonant (getting -> get)
  kComparative,  // -er, -r, -ier -> y, a doubled consonant (bigger -> big)
  kSuperlative,  // -est, -st, -iest -> y, a doubled consonant (biggest -> big)
  kAdverb,       // -ly, -ily -> y, -ally, -ly -> le (separately -> separate, simply -> simple)
  kAgent,        // -er(s), -or(s): who or what does (specifiers -> specify, processor -> process);
                 // taken only when no other rule found a base
};

struct FormCandidate {
  std::string base;
  FormRule rule;
  friend bool operator==(const FormCandidate&, const FormCandidate&) = default;
};

// Returns every candidate base of `raw` (the word) by the rules, in the order they are tried: kinds
// in the order of FormRule, and within a kind the likelier spelling first. A stem whose last
// letters are consonant, vowel, consonant tries the silent e first (hoped -> hope before hop,
// because hop gives hopped). Nothing for a word that is not Latin letters with apostrophes
// and hyphens, or is longer than kMaxFormLength. Letter case is kept; added letters are small.
// `name` leaves only the apostrophe rules: a name is not stemmed.
// Example: "carried" gives carry (kPast), carri (kPast), carrie (kPast).
std::vector<FormCandidate> EnglishCandidates(std::string_view raw, bool name);

// The other spellings of `word` that a dictionary may use instead, likelier first: -ize/-ise,
// -yze/-yse, -ization/-isation, -izer/-iser, -our/-or, -re/-er, -l/-ll, -lful/-llful,
// -ic/-ical, -ence/-ense, -og/-ogue, each way. The ending is compared in lower case; what comes
// before it is kept as written. Example: "realise" gives realize; "analyzes" gives analyses.
std::vector<std::string> SpellingVariants(std::string_view word);

// Returns the first card whose headword spells `word` otherwise, or -1: a spelling variant
// that is a headword (realise -> realize), else a headword that hyphenates or splits it
// (birthmark -> birth-mark), else such a headword of a variant. Compared as FindHeadword does.
int32_t FindOtherSpelling(const Dictionary& dictionary, std::string_view word, bool fold);

// Names, from a word list in Hunspell's .dic form (a count line, then one word a line,
// "/flags" after it) of which the capitalised words count; the list's words in lower case are
// kept too, as the ordinary words. Built once, then only read.
class NameList {
 public:
  NameList() = default;
  // REQUIRES: nothing; any bytes are read, lines that are no capitalised Latin word are passed.
  static NameList FromWordList(std::string_view text);
  // Returns the list read from `path`; empty when the file cannot be read.
  static NameList FromFile(const std::string& path);
  // True when `word` is capitalised (its first letter A..Z) and is on the list as written.
  bool IsName(std::string_view word) const;
  // True when `lower` is written small on the list: an ordinary word ("number", "mark").
  bool IsWord(std::string_view lower) const;
  size_t size() const { return names_.size(); }

 private:
  std::unordered_set<std::string> names_;
  std::unordered_set<std::string> words_;
};

// One base of an English form that is a headword.
struct EnglishBase {
  std::string base;  // the headword, as its card writes it
  int32_t card;      // its first card
};

// Returns the bases of `word` that are headwords of `dictionary` (compared folded when `fold`),
// best first, each once, at most one for each FormRule; the table's bases, when some are
// headwords, stand alone. A rule's candidates are tried as headwords first, then in their other
// spellings (FindOtherSpelling). A word on `names` (may be null) is stemmed only to bases that
// the list has as ordinary words: "Numbers" to number, never "Rogers" to roger unless the list
// writes roger small. The word itself is never among them.
// Example: with cards house, leave, leaf: "houses" gives house; "leaves" gives leave, leaf.
std::vector<EnglishBase> EnglishBases(const Dictionary& dictionary, std::string_view word,
                                      bool fold, const NameList* names);

}  // namespace tolkar

#endif  // TOLKAR_WORDFORMS_ENGLISH_FORMS_H_
