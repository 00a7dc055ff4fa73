// The dictionary forms (lemmas) of an inflected word, as a word-form rule needs them. All text is
// Windows-1251. The search's forms layer asks through this interface; tests give it a fake.
#ifndef TOLKAR_WORDFORMS_LEMMATIZER_H_
#define TOLKAR_WORDFORMS_LEMMATIZER_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tolkar {

class Lemmatizer {
 public:
  virtual ~Lemmatizer() = default;

  // Returns the lemmas of `word` (one word, any letter case), best first, each once, in lower
  // case; `word` itself is among them when it is a dictionary form ("домами" gives "дом",
  // "стали" gives "сталь" and "стать"). Empty when the word is unknown, is no word at all, or
  // the data behind the lemmatizer is missing. Any input is answered in bounded time. Safe to
  // call from several threads at once.
  virtual std::vector<std::string> Lemmas(std::string_view word) const = 0;
};

// The Russian lemmatizer over the system's Hunspell ru_RU data. Never null: when the data cannot
// be read it returns one that finds no lemmas and, when `problem` is not null, sets *problem to
// one line (UTF-8) that says what is missing; otherwise *problem is left empty, or holds a
// warning of one line when the lemmatizer works but its cache file cannot be kept.
std::unique_ptr<Lemmatizer> MakeRussianLemmatizer(std::string* problem);

}  // namespace tolkar

#endif  // TOLKAR_WORDFORMS_LEMMATIZER_H_
