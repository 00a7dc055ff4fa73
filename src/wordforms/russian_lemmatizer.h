// The Russian lemmatizer: the stems Hunspell's ru_RU data gives a word (through HunspellTable and
// its cache file), after a short table of the forms whose lemma no suffix rule reaches (шёл ->
// идти, людьми -> люди, человек, лучше -> хороший, хорошо, мне -> я, того -> тот, во -> в,
// возьмёт -> взять), each lemma among the verbs it leads to (RussianLemmaChain).
#ifndef TOLKAR_WORDFORMS_RUSSIAN_LEMMATIZER_H_
#define TOLKAR_WORDFORMS_RUSSIAN_LEMMATIZER_H_

#include <sys/types.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "wordforms/lemmatizer.h"

namespace tolkar {

// The folder MakeRussianLemmatizer reads ru_RU.aff and ru_RU.dic from when the environment
// variable TOLKAR_HUNSPELL_DIR does not name another. Its cache folder is
// DefaultHunspellCacheFolder(), or none when TOLKAR_NO_CACHE is set to anything but "" or "0".
inline constexpr char kDefaultHunspellFolder[] = "/usr/share/hunspell";

struct RussianLemmatizerOptions {
  std::string data_folder;          // holds ru_RU.aff and ru_RU.dic
  std::string cache_folder;         // where the table's cache file lives; empty for none
  uid_t cache_owner = ::geteuid();  // the user whose cache folder and file are trusted
};

// As MakeRussianLemmatizer, over the data and cache folders given. Never null.
std::unique_ptr<Lemmatizer> MakeRussianLemmatizer(const RussianLemmatizerOptions& options,
                                                  std::string* problem);

// Returns the lemmas of the forms in the table of irregular forms for `word` (lower case, 'ё'
// or 'е'), best first; empty for any other word.
std::vector<std::string> IrregularRussianLemmas(std::string_view word);

// Whether the data knows a word (lower case) as a dictionary form of its own.
using RussianWordKnown = std::function<bool(std::string_view word)>;

// Returns `lemma` (lower case) among the words it leads to, each only when `known`, in the
// order they are looked up: the verb of a participle after it ("написанный", then "написать"),
// the infinitive of an imperative after it ("введи" and "введите" lead to "ввести", "смиряй" to
// "смирять"), and before each verb, the lemma's own or one found so, its imperfective partner,
// with which the dictionary translates: by a table of irregular pairs ("взять" -> "брать"), by
// endings ("-ить" -> "-ать", "-ять", "-ивать"; "-ать" -> "-авать", "-ывать"; "-йти" ->
// "-ходить") or by its prefix off ("написать" -> "писать"); "-ся" and "-сь" are kept.
// Example: "написанный" gives "написанный", "писать", "написать".
std::vector<std::string> RussianLemmaChain(std::string_view lemma, const RussianWordKnown& known);

}  // namespace tolkar

#endif  // TOLKAR_WORDFORMS_RUSSIAN_LEMMATIZER_H_
