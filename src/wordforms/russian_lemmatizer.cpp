#include "wordforms/russian_lemmatizer.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "dictionary/snapshot.h"
#include "text/cp1251.h"
#include "text/cp1251_literal.h"
#include "wordforms/hunspell_cache.h"
#include "wordforms/hunspell_table.h"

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
лет год лето
должен должен должный
должна должна должный
должно должно должный
должны должны должный
можно можно мочь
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
лучше лучше хороший хорошо
лучший хороший
хуже хуже плохой плохо
худший плохой
больше больше большой много
меньше меньше маленький мало
моложе моложе молодой
младше младше молодой
старше старше старый
легче легче лёгкий легко
тяжелее тяжелее тяжёлый
дальше дальше далёкий далеко
ближе ближе близкий близко
выше выше высокий высоко
ниже ниже низкий низко
проще проще простой просто
позже позже поздний поздно
позднее позднее поздний поздно
раньше раньше ранний рано
чаще чаще частый часто
реже реже редкий редко
дольше дольше долгий долго
короче короче короткий коротко
шире шире широкий широко
уже уже узкий
дешевле дешевле дешёвый
дороже дороже дорогой
громче громче громкий громко
тише тише тихий тихо
глубже глубже глубокий глубоко
твёрже твёрже твёрдый
мягче мягче мягкий
слаще слаще сладкий
того тот
тому тот
тем тем тот
том том тот
той тот
ту тот
те тот
тех тот
теми тот
этого этот
этому этот
этим этот
этом этот
этой этот
эту этот
эти эти этот
этих этот
этими этот
во во в
со со с
ко ко к
обо о
изо из
подо под
передо перед
надо надо над
возьму взять
возьмёшь взять
возьмёт взять
возьмём взять
возьмёте взять
возьмут взять
возьми взять
возьмите взять
взял взять
взяла взять
взяло взять
взяли взять
пришлось прийтись
придётся прийтись
пришёлся прийтись
произошёл произойти
произошла произойти
произошло произойти
произошли произойти
произойдёт произойти
произойдут произойти
иди идти
идите идти
меня я
мне я
мной я
мною я
тебя ты
тебе ты
тобой ты
тобою ты
его его он оно
него его он оно
ему он оно
нему он оно
им он оно они
ним он оно они
нём он оно
её её она
неё её она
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
их их они
них их они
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
        const size_t space = std::min(text.find(' ', i), end);
        if (space > i) words.push_back(text.substr(i, space - i));
        i = space + 1;
      }
      if (words.size() >= 2) {
        (*map)[WithoutYo(words[0])].assign(words.begin() + 1, words.end());
      }
      start = end + 1;
    }
    return map;
  }();
  return *table;
}

// Perfective verbs whose imperfective partner no suffix rule reaches: one line a pair.
constexpr std::string_view kAspectPairs = R"(
взять брать
дать давать
пойти идти
подождать ждать
прочитать читать
сказать говорить
лечь ложиться
сесть садиться
стать становиться
начать начинать
понять понимать
принять принимать
поднять поднимать
снять снимать
занять занимать
помочь помогать
послать посылать
купить покупать
положить класть
поймать ловить
выбрать выбирать
собрать собирать
убрать убирать
набрать набирать
остановить останавливать
ответить отвечать
умереть умирать
спросить спрашивать
сжечь сжигать
увидеть видеть
услышать слышать
)";

const std::map<std::string, std::string, std::less<>>& AspectTable() {
  static const auto* const table = [] {
    auto* map = new std::map<std::string, std::string, std::less<>>;
    const std::string text = Utf8ToCp1251(kAspectPairs);
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      const size_t space = text.find(' ', start);
      if (space < end)
        (*map)[text.substr(start, space - start)] = text.substr(space + 1, end - space - 1);
      start = end + 1;
    }
    return map;
  }();
  return *table;
}

struct Ending {
  const char* from;  // UTF-8
  const char* to;
};

// Endings of a participle's lemma and of its verb, most specific first within each ending.
constexpr Ending kParticipleEndings[] = {
    {"йденный", "йти"},  {"шедший", "йти"},   {"сенный", "сти"},   {"вленный", "вить"},
    {"бленный", "бить"}, {"пленный", "пить"}, {"мленный", "мить"}, {"ченный", "чить"},
    {"ченный", "тить"},  {"щенный", "стить"}, {"щенный", "тить"},  {"женный", "жить"},
    {"женный", "зить"},  {"женный", "дить"},  {"жденный", "дить"}, {"денный", "дить"},
    {"анный", "ать"},    {"янный", "ять"},    {"енный", "ить"},    {"енный", "еть"},
    {"тый", "ть"},       {"вшийся", "ться"},  {"вший", "ть"},      {"ющий", "ть"},
    {"ающий", "ать"},    {"яющий", "ять"},    {"ящий", "ить"},     {"ащий", "ать"},
};

// Endings of a singular imperative ("введи", "подожди", "смиряй") and of its infinitive.
constexpr Ending kImperativeEndings[] = {
    {"ери", "рать"}, {"ди", "сти"},   {"ти", "сти"},   {"и", "ить"},  {"и", "ать"},
    {"и", "ять"},    {"и", "еть"},    {"и", "ти"},     {"ай", "ать"}, {"яй", "ять"},
    {"ей", "еть"},   {"уй", "овать"}, {"юй", "евать"},
};

// Endings of a perfective verb and of its imperfective partner.
constexpr Ending kAspectEndings[] = {
    {"зойти", "сходить"}, {"ойти", "ходить"}, {"йти", "ходить"}, {"вести", "водить"},
    {"нести", "носить"},  {"вить", "влять"},  {"бить", "блять"}, {"пить", "плять"},
    {"мить", "млять"},    {"ить", "ать"},     {"ить", "ять"},    {"ить", "ивать"},
    {"ать", "авать"},     {"ать", "ывать"},   {"ать", "ивать"},  {"ыть", "ывать"},
    {"ять", "авать"},     {"еть", "евать"},
};

// Prefixes a perfective verb may drop for its imperfective partner (написать -> писать),
// longer ones first.
constexpr const char* kAspectPrefixes[] = {"пере", "раз", "рас", "под", "при", "про", "вы",
                                           "за",   "на",  "по",  "от",  "до",  "из",  "ис",
                                           "об",   "со",  "вз",  "во",  "с",   "у",   "о"};

const std::vector<std::pair<std::string, std::string>>& Converted(const Ending* endings,
                                                                  size_t count) {
  // One conversion per table, kept for the program's life.
  static std::map<const Ending*, std::vector<std::pair<std::string, std::string>>>* cache =
      new std::map<const Ending*, std::vector<std::pair<std::string, std::string>>>;
  static std::mutex lock;
  std::lock_guard<std::mutex> guard(lock);
  auto& out = (*cache)[endings];
  if (out.empty()) {
    for (size_t i = 0; i < count; ++i) {
      out.emplace_back(Utf8ToCp1251(endings[i].from), Utf8ToCp1251(endings[i].to));
    }
  }
  return out;
}

template <size_t N>
const std::vector<std::pair<std::string, std::string>>& Converted(const Ending (&endings)[N]) {
  return Converted(endings, N);
}

// Adds to `out` each word that `word` gives with one of `endings` replaced, when `known`.
void AddByEndings(std::string_view word,
                  const std::vector<std::pair<std::string, std::string>>& endings,
                  const RussianWordKnown& known, std::vector<std::string>& out) {
  for (const auto& [from, to] : endings) {
    if (word.size() <= from.size() || !word.ends_with(from)) continue;
    std::string candidate(word.substr(0, word.size() - from.size()));
    candidate += to;
    if (std::find(out.begin(), out.end(), candidate) == out.end() && known(candidate)) {
      out.push_back(std::move(candidate));
    }
  }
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
    std::string lowered(word);
    for (char& c : lowered) c = LowerRussian(c);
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
      stems = table_->Stems(WithoutYo(lowered));
    }
    add(std::move(stems));
    // Each lemma among what it leads to: a participle's or an imperative's verb, a perfective
    // verb's imperfective partner.
    const RussianWordKnown known = [this](std::string_view candidate) { return Knows(candidate); };
    std::vector<std::string> all;
    for (const std::string& lemma : lemmas) {
      for (std::string& chained : RussianLemmaChain(lemma, known)) {
        if (std::find(all.begin(), all.end(), chained) == all.end())
          all.push_back(std::move(chained));
      }
    }
    if (lemmas.empty()) {
      // A form ru_RU does not know ("смиряй") may still lead to a verb it knows.
      for (std::string& chained : RussianLemmaChain(lowered, known)) {
        if (chained != lowered) all.push_back(std::move(chained));
      }
    }
    return all;
  }

  // Whether ru_RU has `word` as a dictionary form of its own.
  bool Knows(std::string_view word) const {
    const std::vector<std::string> stems = table_->Stems(word);
    return std::find(stems.begin(), stems.end(), word) != stems.end();
  }

 private:
  std::optional<HunspellTable> table_;  // nullopt when the data could not be read
};

}  // namespace

std::vector<std::string> IrregularRussianLemmas(std::string_view word) {
  const auto& table = IrregularTable();
  const auto it = table.find(WithoutYo(word));
  return it == table.end() ? std::vector<std::string>() : it->second;
}

namespace {

// The imperfective partners of `verb` that `known` knows, best first.
std::vector<std::string> AspectPartners(const std::string& verb, const RussianWordKnown& known) {
  const std::string reflexive[] = {Utf8ToCp1251("ся"), Utf8ToCp1251("сь")};
  std::string_view base = verb;
  bool reflexive_verb = false;
  for (const std::string& r : reflexive) {
    if (base.size() > r.size() + 2 && base.ends_with(r)) {
      base.remove_suffix(r.size());
      reflexive_verb = true;
    }
  }
  // -ся after a consonant (-ть), -сь after a vowel (-ти).
  auto with_ending = [&](std::string candidate) {
    if (reflexive_verb) candidate += candidate.ends_with('\xE8') ? reflexive[1] : reflexive[0];
    return candidate;
  };
  const RussianWordKnown known_with_ending = [&](std::string_view candidate) {
    return known(with_ending(std::string(candidate)));
  };
  std::vector<std::string> partners;
  const auto& pairs = AspectTable();
  const auto pair = pairs.find(WithoutYo(base));
  if (pair != pairs.end()) {
    if (known_with_ending(pair->second)) partners.push_back(pair->second);
  } else {
    // -ать gives -авать, -ывать and -ивать only to a prefixed verb: читать is no читывать.
    bool prefixed = false;
    for (const char* prefix : kAspectPrefixes) {
      prefixed = prefixed || base.starts_with(Utf8ToCp1251(prefix));
    }
    if (prefixed || !base.ends_with(Utf8ToCp1251("ать"))) {
      AddByEndings(base, Converted(kAspectEndings), known_with_ending, partners);
    }
  }
  // A prefix off, when nothing above found the partner, leaves a verb of five letters or more:
  // стать is no тать, сесть no есть.
  const bool verb_ending = base.ends_with("\xF2\xFC") || base.ends_with("\xF2\xE8") ||
                           base.ends_with("\xF7\xFC");  // -ть, -ти, -чь
  for (const char* prefix_utf8 : kAspectPrefixes) {
    const std::string prefix = Utf8ToCp1251(prefix_utf8);
    if (!partners.empty() || !verb_ending || base.size() < prefix.size() + 5 ||
        !base.starts_with(prefix)) {
      continue;
    }
    std::string rest(base.substr(prefix.size()));
    if (known_with_ending(rest)) partners.push_back(std::move(rest));
  }
  std::vector<std::string> out;
  for (std::string& partner : partners) {
    partner = with_ending(std::move(partner));
    if (partner != verb) out.push_back(std::move(partner));
  }
  return out;
}

}  // namespace

std::vector<std::string> RussianLemmaChain(std::string_view lemma, const RussianWordKnown& known) {
  std::vector<std::string> out;
  auto add = [&out](std::string word) {
    if (std::find(out.begin(), out.end(), word) == out.end()) out.push_back(std::move(word));
  };
  const std::string plain = WithoutYo(lemma);
  // A participle's verb, an imperative's infinitive ("введите" as "введи").
  std::vector<std::string> verbs;
  AddByEndings(plain, Converted(kParticipleEndings), known, verbs);
  std::string_view imperative = plain;
  const std::string te = Utf8ToCp1251("те");
  if (imperative.ends_with(te)) imperative.remove_suffix(te.size());
  AddByEndings(imperative, Converted(kImperativeEndings), known, verbs);
  // Each verb after its imperfective partner.
  for (std::string& partner : AspectPartners(plain, known)) add(std::move(partner));
  add(std::string(lemma));
  for (std::string& verb : verbs) {
    for (std::string& partner : AspectPartners(verb, known)) add(std::move(partner));
    add(std::move(verb));
  }
  return out;
}

std::unique_ptr<Lemmatizer> MakeRussianLemmatizer(const RussianLemmatizerOptions& options,
                                                  std::string* problem) {
  std::string why;
  std::optional<HunspellTable> table = LoadHunspellTable(
      options.data_folder, "ru_RU", options.cache_folder, options.cache_owner, &why);
  if (problem != nullptr) {
    // A table may come with a warning (a folder where its cache file goes).
    *problem = table ? why : "no Russian word forms: " + why;
  }
  return std::make_unique<RussianLemmatizer>(std::move(table));
}

std::unique_ptr<Lemmatizer> MakeRussianLemmatizer(std::string* problem) {
  RussianLemmatizerOptions options;
  const char* folder = std::getenv("TOLKAR_HUNSPELL_DIR");
  options.data_folder = folder != nullptr && folder[0] != '\0' ? folder : kDefaultHunspellFolder;
  // The load snapshot's folder, and off as it is (TOLKAR_NO_CACHE).
  const CacheOptions cache = CacheOptions::FromEnvironment();
  if (cache.enabled) options.cache_folder = cache.folder;
  return MakeRussianLemmatizer(options, problem);
}

}  // namespace tolkar
