/*
 * Turns an inflected Russian word into its lemmas by joining two sources: a built-in list of
 * irregular forms and the suffix rules of a Hunspell table. The factories settle the folders, load
 * the table and hand it to the lemmatizer, which then answers from it without changing it. The
 * irregular list is parsed once, on first use, and shared by all lemmatizers. Without a table even
 * the irregular forms get no lemmas.
 */
#include "forms/russian_lemmatizer.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <utility>

#include "dictionary/snapshot.h"
#include "forms/hunspell_cache.h"
#include "forms/hunspell_table.h"
#include "text/cp1251.h"

namespace tolkar {
namespace {

// Forms whose lemma has another root (шёл, людьми), so no suffix rule leads there and ru_RU
// lists them as words of their own. One line a form: the form, then its lemmas, best first.
constexpr std::string_view kIrregularForms = R"(
иду идти
идёшь идти
идёт идти
идём идти
идёте идти
идут идти
шёл идти
шла идти
шло идти
шли идти
пойду пойти
пойдёт пойти
пойдут пойти
пошёл пойти
пошла пойти
пошло пойти
пошли пойти
приду прийти
придёт прийти
придут прийти
пришёл прийти
пришла прийти
пришло прийти
пришли прийти
ушёл уйти
ушла уйти
ушли уйти
вошёл войти
вошла войти
вошли войти
вышел выйти
вышла выйти
вышли выйти
нашёл найти
нашла найти
нашли найти
люди люди человек
людей люди человек
людям люди человек
людьми люди человек
людях люди человек
дети дети ребёнок
детей дети ребёнок
детям дети ребёнок
детьми дети ребёнок
детях дети ребёнок
лучше хороший хорошо
лучший хороший
хуже плохой плохо
худший плохой
больше большой много
меньше маленький мало
меня я
мне я
мной я
мною я
тебя ты
тебе ты
тобой ты
тобою ты
его он оно
него он оно
ему он оно
нему он оно
им он оно они
ним он оно они
нём он оно
её она
неё она
ей она
ней она
ею она
нею она
нас мы
нам мы
нами мы
вас вы
вам вы
вами вы
их они
них они
ими они
ними они
хочу хотеть
хочешь хотеть
хочет хотеть
хотим хотеть
хотите хотеть
хотят хотеть
ем есть
ешь есть
ест есть
едим есть
едите есть
едят есть
ел есть
ела есть
ели есть
дам дать
дашь дать
даст дать
дадим дать
дадите дать
дадут дать
лёг лечь
легла лечь
легли лечь
лягу лечь
ляжет лечь
лягут лечь
сяду сесть
сядет сесть
сядут сесть
)";

// 'ё' and 'Ё' become 'е', so a form is found however the copy spells it.
std::string WithoutYo(std::string_view word) {
  std::string plain(word);
  for (char& c : plain) {
    if (c == '\xB8' || c == '\xA8') c = '\xE5';  // ё, Ё -> е
  }
  return plain;
}

// Keys are folded by WithoutYo but lemmas keep their spelling: "шёл идти" is stored as "шел" with
// {"идти"}, and "ребёнок" keeps its ё as a lemma. The map is built once, under the language's
// guard for local statics, and never freed, so it stays usable during program exit.
const std::map<std::string, std::vector<std::string>, std::less<>>& IrregularTable() {
  static const auto* const table = [] {
    auto* map = new std::map<std::string, std::vector<std::string>, std::less<>>;
    const std::string text = Utf8ToCp1251(kIrregularForms);
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::vector<std::string> words;
      for (size_t i = start; i < end;) {
        // The search may run past this line or find nothing, so it is capped at the line's end.
        // For "шла идти" at 0 the words are [0, 3) and [4, 8), then i = 9 ends the loop.
        const size_t space = std::min(text.find(' ', i), end);
        if (space > i) words.push_back(text.substr(i, space - i));
        i = space + 1;
      }
      // Skips the empty line that the raw string opens with; a form needs at least one lemma.
      if (words.size() >= 2) {
        (*map)[WithoutYo(words[0])].assign(words.begin() + 1, words.end());
      }
      start = end + 1;
    }
    return map;
  }();
  return *table;
}

class RussianLemmatizer final : public Lemmatizer {
 public:
  explicit RussianLemmatizer(std::optional<HunspellTable> table) : table_(std::move(table)) {}

  std::vector<std::string> Lemmas(std::string_view word) const override {
    std::vector<std::string> lemmas;
    if (!table_ || word.empty() || word.size() > kHunspellMaxWordSize ||
        !std::all_of(word.begin(), word.end(), IsRussianLetter)) {
      return lemmas;
    }
    // Lowering must come before both look-ups, as the irregular keys are lower case and WithoutYo
    // lowers only Ё.
    std::string lowered(word);
    for (char& c : lowered) c = LowerRussian(c);
    // Keeps the first place of a repeated lemma, so the order of the calls is the ranking:
    // irregular lemmas stand ahead of the table's stems.
    auto add = [&lemmas](std::vector<std::string> more) {
      for (std::string& lemma : more) {
        if (std::find(lemmas.begin(), lemmas.end(), lemma) == lemmas.end()) {
          lemmas.push_back(std::move(lemma));
        }
      }
    };
    add(IrregularRussianLemmas(lowered));
    std::vector<std::string> stems = table_->Stems(lowered);
    // ru_RU spells most words both ways, but not all: "ёлками" may find only "елка".
    if (stems.empty() && lowered.find('\xB8') != std::string::npos) {  // ё
      // Depends on the table's stems alone, so an irregular match does not stop this second try.
      stems = table_->Stems(WithoutYo(lowered));
    }
    add(std::move(stems));
    return lemmas;
  }

 private:
  std::optional<HunspellTable> table_;  // nullopt when the data could not be read
};

}  // namespace

// Expects `word` in lower case; either spelling of ё finds the same entry.
std::vector<std::string> IrregularRussianLemmas(std::string_view word) {
  const auto& table = IrregularTable();
  const auto it = table.find(WithoutYo(word));
  return it == table.end() ? std::vector<std::string>() : it->second;
}

std::unique_ptr<Lemmatizer> MakeRussianLemmatizer(const RussianLemmatizerOptions& options,
                                                  std::string* problem) {
  std::string why;
  std::optional<HunspellTable> table = LoadHunspellTable(
      options.data_folder, "ru_RU", options.cache_folder, options.cache_owner, &why);
  // Must read `table` before it is moved from below.
  if (problem != nullptr) {
    *problem = table ? std::string() : "no Russian word forms: " + why;
  }
  return std::make_unique<RussianLemmatizer>(std::move(table));
}

std::unique_ptr<Lemmatizer> MakeRussianLemmatizer(std::string* problem) {
  RussianLemmatizerOptions options;
  const char* folder = std::getenv("TOLKAR_HUNSPELL_DIR");
  // A variable set to an empty string counts as unset.
  options.data_folder = folder != nullptr && folder[0] != '\0' ? folder : kDefaultHunspellFolder;
  // The load snapshot's folder, and off as it is (TOLKAR_NO_CACHE).
  const CacheOptions cache = CacheOptions::FromEnvironment();
  if (cache.enabled) options.cache_folder = cache.folder;
  return MakeRussianLemmatizer(options, problem);
}

}  // namespace tolkar
