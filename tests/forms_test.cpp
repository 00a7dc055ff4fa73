#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dictionary/headword.h"
#include "presentation/forms_heading.h"
#include "support/make_dic.h"
#include "support/temp_dir.h"
#include "support/w.h"
#include "wordforms/english_forms.h"
#include "wordforms/headword_lookup.h"
#include "wordforms/lemmatizer.h"
#include "wordforms/pointer_cards.h"
#include "wordforms/russian_lemmatizer.h"
#include "wordforms/russian_lookup.h"
#include "wordforms/word_forms.h"

namespace tolkar {
namespace {

// A lemmatizer that knows a few words (UTF-8 in the table, Windows-1251 on the interface).
class FakeLemmatizer : public Lemmatizer {
 public:
  // Converts the forms as well as the lemmas, because Lemmas compares raw Windows-1251 bytes: a
  // form left in UTF-8 would match no query.
  explicit FakeLemmatizer(std::map<std::string, std::vector<std::string>> table) {
    for (const auto& [form, lemmas] : table) {
      std::vector<std::string> converted;
      for (const std::string& lemma : lemmas) converted.push_back(W(lemma));
      table_[W(form)] = converted;
    }
  }
  // Looks the exact bytes up, with no folding of case. A word outside the table gives an empty
  // list, which is how the tests play a word the lemmatizer does not know.
  std::vector<std::string> Lemmas(std::string_view word) const override {
    ++calls;
    const auto it = table_.find(std::string(word));
    return it == table_.end() ? std::vector<std::string>{} : it->second;
  }
  // Mutable because Lemmas is const, and atomic because the WordForms test asks one lemmatizer
  // from four threads at once.
  mutable std::atomic<int> calls{0};

 private:
  std::map<std::string, std::vector<std::string>> table_;
};

// ---------------------------------------------------------------------------------------------
// English forms: a hand-checked sample of forms from running text (licences and READMEs),
// each with the base a reader wants, over cards shaped like the real dictionary's. The
// headwords real cards have that a careless rule would take (us, hop, not, bigg, doe, ad,
// pas, er, writ, dye, norm, serf) are in the fixture too.

std::vector<std::string> SampleCards() {
  // The pointer cards and decoys are written out in full, since their text is what the rules must
  // read; the plain bases below need only a headword and some article.
  std::vector<std::string> cards = {
      // Pointer cards, as the dictionary writes them.
      "children  ['tSIldr@n] _pl. от child",
      "went  [wEnt] _p. от go 1",
      "bought  [bO:t] _p. и _p-p. от buy 1",
      "oxen  ['Oks@n] _n. _pl. 1> _pl. от ox 2> _собир. рогатый скот",
      "written  ['rItn] _p-p. от write",
      "leaves  [li:vz] _pl. от leaf 1",
      "doesn't  _разг. = does not",
      "automatical  [,O:t@'m&tIk@l] = automatic 1",
      // Decoys.
      "us  [Vs] _pron. _obj. от we",
      "hop  [hOp] 1. _n. прыжок 2. _v. прыгать",
      "not  [nOt] _adv. не, нет",
      "bigg  [bIg] _n. _с-х. четырёхрядный ячмень",
      "doe  [d@U] _n. самка (оленя, зайца)",
      "ad  [&d] _n. _разг. объявление",
      "pas  [pA:] _n. па (в танце)",
      "er  [e@] _поэт. см. ever",
      "writ  [rIt] _n. предписание, повестка",
      "dye  [daI] 1. _n. краска 2. _v. красить",
      "norm  [nO:m] _n. норма",
      "serf  [s@:f] _n. крепостной",
      "th  _сокр. от thursday",
  };
  // Holds every base the hand-checked rows expect, and also near misses such as leave beside leaf,
  // so that a rule has a wrong card to fall for.
  const char* const bases[] = {
      "house",     "thing",   "do",        "use",       "carry",     "stop",     "big",
      "get",       "that",    "what",      "child",     "reply",     "release",  "detail",
      "hope",      "go",      "buy",       "ox",        "write",     "leaf",     "leave",
      "note",      "add",     "pass",      "try",       "die",       "easy",     "large",
      "dog",       "program", "copy",      "modify",    "condition", "right",    "grant",
      "party",     "base",    "file",      "imply",     "permit",    "include",  "warranty",
      "state",     "require", "result",    "automatic", "exclude",   "agree",    "submit",
      "apply",     "need",    "call",      "library",   "specific",  "separate", "accompany",
      "normal",    "receive", "give",      "change",    "occur",     "early",    "define",
      "have",      "come",    "designate", "allege",    "sell",      "control",  "rely",
      "number",    "arise",   "loss",      "enclose",   "piece",     "deny",     "country",
      "recognize", "wide",    "serve",     "run",       "make",      "fulfil",   "possess",
      "transfer",  "mail",    "incur",     "plan",      "hit",       "thin",     "knife",
      "wolf",      "swear",   "fly",       "box",       "watch",     "sit",      "ever",
  };
  // Two blanks part the headword from the article, so house becomes the line "house  [...] _n.
  // слово", an ordinary card that points nowhere.
  for (const char* base : bases) cards.push_back(std::string(base) + "  [...] _n. слово");
  // Compares whole lines, not headwords. That still puts do before doe, because the blank after
  // the shorter headword sorts below any letter.
  std::sort(cards.begin(), cards.end(), [](const std::string& a, const std::string& b) {
    return W(a) < W(b);  // grouped by first letter, as the real file is
  });
  return cards;
}

// Made on the first call and kept until the process ends: the pointer is not deleted, so the
// reference stays good for every test and no destructor runs at exit.
const Dictionary& Sample() {
  static const Dictionary* d = new Dictionary(MakeDictionary(SampleCards()));
  return *d;
}

// The first card the window would add for `form`: with no exact card, the first base's; with
// a pointer card, the first card it points to.
std::string FirstAdded(const Dictionary& d, std::string_view form, const NameList* names) {
  // Stands for what the window already shows. It is filled before the question is put, because
  // FormsAdditions decides from the shown cards whether to follow a pointer or to look for a base.
  std::vector<int32_t> shown;
  // A negative number means that no card has this headword. For went the card exists and is passed
  // as shown, so the answer comes from its pointer to go; for houses nothing is shown and the
  // answer comes from the endings.
  const int32_t exact = FindHeadword(d, form, true);
  if (exact >= 0) shown.push_back(exact);
  FormsQuestion q;
  q.query = form;
  q.english = true;
  q.shown = shown;
  const std::vector<FormsGroup> groups = FormsAdditions(d, q, nullptr, names);
  // No row expects an empty base, so an empty answer is counted as a miss.
  if (groups.empty()) return "";
  // Only the first card of the first group counts: the right base in second place is still a miss
  // for this sample.
  return std::string(HeadwordOf(d.cards.card(groups.front().cards.front())));
}

// Runs each form through the whole path of FormsAdditions, not through EnglishBases alone, since
// some rows (went, leaves, doesn't) are answered by pointer cards. No name list is given, so no
// form is held back as a name.
TEST(EnglishBases, HandCheckedSample) {
  struct Row {
    const char* form;
    const char* base;
  } rows[] = {
      {"houses", "house"},
      {"things", "thing"},
      {"does", "do"},
      {"using", "use"},
      {"carried", "carry"},
      {"stopped", "stop"},
      {"bigger", "big"},
      {"getting", "get"},
      {"that's", "that"},
      {"what's", "what"},
      {"children", "child"},
      {"replied", "reply"},
      {"released", "release"},
      {"details", "detail"},
      {"hoped", "hope"},
      {"went", "go"},
      {"bought", "buy"},
      {"oxen", "ox"},
      {"written", "write"},
      {"leaves", "leaf"},  // the dictionary's own card: _pl. от leaf
      {"used", "use"},
      {"noted", "note"},
      {"added", "add"},
      {"passed", "pass"},
      {"tried", "try"},
      {"dying", "die"},
      {"easier", "easy"},
      {"largest", "large"},
      {"dogs'", "dog"},
      {"program's", "program"},
      {"copies", "copy"},
      {"modified", "modify"},
      {"conditions", "condition"},
      {"rights", "right"},
      {"granted", "grant"},
      {"parties", "party"},
      {"based", "base"},
      {"files", "file"},
      {"implied", "imply"},
      {"permitted", "permit"},
      {"includes", "include"},
      {"warranties", "warranty"},
      {"stating", "state"},
      {"requiring", "require"},
      {"resulting", "result"},
      {"automatically", "automatic"},  // through automatical  = automatic 1
      {"excluding", "exclude"},
      {"agreed", "agree"},
      {"submitted", "submit"},
      {"applies", "apply"},
      {"needed", "need"},
      {"called", "call"},
      {"libraries", "library"},
      {"specifically", "specific"},
      {"separately", "separate"},
      {"accompanied", "accompany"},
      {"normally", "normal"},
      {"receives", "receive"},
      {"giving", "give"},
      {"changed", "change"},
      {"occurs", "occur"},
      {"earlier", "early"},
      {"defined", "define"},
      {"having", "have"},
      {"comes", "come"},
      {"designated", "designate"},
      {"alleging", "allege"},
      {"selling", "sell"},
      {"controlled", "control"},
      {"relying", "rely"},
      {"numbered", "number"},
      {"arising", "arise"},
      {"losses", "loss"},
      {"enclosed", "enclose"},
      {"pieces", "piece"},
      {"denying", "deny"},
      {"countries", "country"},
      {"recognized", "recognize"},
      {"widely", "wide"},
      {"serves", "serve"},
      {"runs", "run"},
      {"makes", "make"},
      {"fulfilling", "fulfil"},
      {"possesses", "possess"},
      {"transferred", "transfer"},
      {"mailing", "mail"},
      {"incurred", "incur"},
      {"planned", "plan"},
      {"hitting", "hit"},
      {"thinner", "thin"},
      {"knives", "knife"},
      {"wolves", "wolf"},
      {"sworn", "swear"},
      {"doesn't", "do"},  // = does not
      {"flies", "fly"},
      {"boxes", "box"},
      {"watches", "watch"},
      {"goes", "go"},
      {"writing", "write"},
      {"sitting", "sit"},
  };
  // The limit on misses below is meant as a share of one hundred. Whoever adds or removes a row
  // has to keep the number or change both.
  ASSERT_EQ(std::size(rows), 100u);
  std::vector<std::string> misses;
  for (const Row& row : rows) {
    const std::string got = FirstAdded(Sample(), row.form, nullptr);
    // Keeps the wrong answer beside the form, so that a failure prints what was found instead, and
    // nothing after the arrow when nothing was found.
    if (got != row.base) misses.push_back(std::string(row.form) + " -> " + got);
  }
  // The aim is 97 of 100. The one miss: the dictionary's own "automatical  = automatic 1"
  // comes first, and automatic follows it.
  EXPECT_LE(misses.size(), 3u);
  // Names the miss itself. A change that mends this form and breaks another leaves the count at
  // one but fails here.
  EXPECT_EQ(misses, std::vector<std::string>{"automatically -> automatical"});
}

// The dictionary holds both readings of the doubtful forms: axes could come from axe or ax, leaves
// from leave or leaf. The expected lists therefore show which rule speaks first, and that one rule
// stops at its first base.
TEST(EnglishBases, EachRuleGivesOneBaseBestFirst) {
  const Dictionary d = MakeDictionary({"axe  топор", "ax  топор", "leaf  лист", "leave  отпуск",
                                       "life  жизнь", "live  жить", "serve  служить",
                                       "serf  крепостной", "house  дом", "Polish  польский"});
  // The base comes back as the card spells it, not as the query does: HOUSES gives house, while
  // Polishes gives Polish with its capital. The byte 0x92 is the right single quotation mark in
  // Windows-1251, so that row is the possessive houses’ as typeset text has it. The empty word and
  // the single letter h must give an empty list.
  struct Row {
    const char* word;
    bool fold;
    std::vector<std::string> bases;
  } rows[] = {
      // -s first, then -ves; one base a rule (-s before -es).
      {"leaves", true, {"leave", "leaf"}},
      {"lives", true, {"live", "life"}},
      {"axes", true, {"axe"}},
      // Case counts only when not folding.
      {"Houses", true, {"house"}},
      {"Houses", false, {}},
      {"HOUSES", true, {"house"}},
      // The word itself is no base; a typographic apostrophe is one.
      {"house", true, {}},
      {"houses\x92", true, {"house"}},
      {"Polishes", true, {"Polish"}},
      {"xyzzies", true, {}},
      {"", true, {}},
      {"h", true, {}},
  };
  for (const Row& row : rows) {
    // Names the word in the message of a failure, because all rows fail at the same line.
    SCOPED_TRACE(row.word);
    std::vector<std::string> got;
    // The null last argument means no name list, so capitalised words such as Houses are stemmed
    // too.
    for (const EnglishBase& base : EnglishBases(d, row.word, row.fold, nullptr)) {
      got.push_back(base.base);
    }
    EXPECT_EQ(got, row.bases);
  }
}

// The second round of rules: each row a form from running text and the card a reader wants
// first, over cards spelt as the dictionary spells them (hyphenated, British or American), with
// the decoys a careless rule would take (pac, whiz, analyses).
TEST(EnglishBases, SpellingsJoinsAndColloquialForms) {
  const Dictionary d = MakeDictionary({
      "panic  _n. паника",
      "pac  _n. мокасин",
      "picnic  _n. пикник",
      "pack  _n. пачка",
      "quiz  _n. викторина",
      "buzz  _n. жужжание",
      "whiz  _n. свист",
      "birth-mark  _n. родинка",
      "up-date  _v. модернизировать",
      "analyse  _v. анализировать",
      "analyses  _pl. от analysis",
      "analysis  _n. анализ",
      "realize  _v. понимать",
      "colour  _n. цвет",
      "centre  _n. центр",
      "fulfil  _v. выполнять",
      "numerical  _a. числовой",
      "defence  _n. защита",
      "catalogue  _n. каталог",
      "going  1. _pres-p. от go 1 2. _n. ходьба",
      "go  _v. идти",
      "want  _v. хотеть",
      "et cetera  _лат. и так далее",
      "specify  _v. уточнять",
      "process  _n. процесс",
      "program  _n. программа",
      "computer  _n. компьютер",
      "compute  _v. вычислять",
      "through-put  _n. производительность",
      "look  _v. смотреть",
  });
  struct Row {
    const char* form;
    const char* first;  // the headword of the first card added; "" for none
  } rows[] = {
      {"panicked", "panic"},
      {"picnicking", "picnic"},
      {"packed", "pack"},
      {"quizzes", "quiz"},
      {"buzzes", "buzz"},
      {"birthmark", "birth-mark"},
      {"birthmarks", "birth-mark"},
      {"updated", "up-date"},
      {"update", "up-date"},
      {"throughput", "through-put"},
      {"analyzes", "analyse"},
      {"analyze", "analyse"},
      {"realise", "realize"},
      {"realised", "realize"},
      {"colors", "colour"},
      {"center", "centre"},
      {"fulfilled", "fulfil"},
      {"fulfill", "fulfil"},
      {"numeric", "numerical"},
      {"defense", "defence"},
      {"catalog", "catalogue"},
      {"gonna", "going"},
      {"wanna", "want"},
      {"etc", "et cetera"},
      {"etc.", "et cetera"},
      {"specifiers", "specify"},
      {"processor", "process"},
      {"programmers", "program"},
      {"computers", "computer"},
      {"lookup", ""},
      {"ore", ""},
  };
  std::vector<std::string> misses;
  for (const Row& row : rows) {
    const std::string got = FirstAdded(d, W(row.form), nullptr);
    if (got != W(row.first)) misses.push_back(std::string(row.form) + " -> " + U(got));
  }
  EXPECT_EQ(misses, std::vector<std::string>{});
  // The agent rule only when no other rule found a base: computers adds computer alone.
  EXPECT_EQ(EnglishBases(d, "computers", true, nullptr).size(), 1u);
  // A colloquial form's every base stands, and a pointer card among them is followed.
  FormsQuestion q;
  q.query = "gonna";
  q.english = true;
  std::vector<std::string> headings;
  for (const FormsGroup& g : FormsAdditions(d, q, nullptr, nullptr))
    headings.push_back(U(FormsHeadingMarkup(g)));
  EXPECT_EQ(headings, (std::vector<std::string>{
                          "<color=clTeal><i>gonna -> going = форма слова (word form)</i></color>",
                          "<color=clTeal><i>going -> go 1 = ссылка (pointer)</i></color>"}));
}

// The judged sample of real text (tests/data/english_forms_sample.tsv): for each real word, the
// card a reader wants comes first, over cards of the bases and of every headword of the
// dictionary a rule could reach instead, with the system's names. On the dictionary itself
// 203 of the 204 real words get it (checkbook is written chequebook there).
TEST(EnglishBases, JudgedSampleOfRealText) {
  std::ifstream in(std::string(TOLKAR_TEST_DATA) + "/english_forms_sample.tsv");
  ASSERT_TRUE(in) << TOLKAR_TEST_DATA;
  struct Row {
    std::string token, base;
  };
  std::vector<Row> rows;
  std::set<std::string> headwords;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    for (size_t at = 0;;) {
      const size_t tab = line.find('\t', at);
      fields.push_back(line.substr(at, tab - at));
      if (tab == std::string::npos) break;
      at = tab + 1;
    }
    ASSERT_EQ(fields.size(), 4u) << line;
    if (fields[1] == "-") continue;  // no English word
    rows.push_back({fields[0], fields[1] == "none" ? "" : fields[1]});
    if (!rows.back().base.empty()) headwords.insert(rows.back().base);
    for (size_t at = 0; at < fields[2].size();) {
      const size_t bar = std::min(fields[2].find('|', at), fields[2].size());
      headwords.insert(fields[2].substr(at, bar - at));
      at = bar + 1;
    }
  }
  ASSERT_GE(rows.size(), 200u);
  std::vector<std::string> cards;
  for (const std::string& headword : headwords) cards.push_back(headword + "  [...] _n. слово");
  std::sort(cards.begin(), cards.end(),
            [](const std::string& a, const std::string& b) { return W(a) < W(b); });
  const Dictionary d = MakeDictionary(cards);
  const WordForms forms(nullptr, kSystemNameList);
  std::vector<std::string> misses;
  for (const Row& row : rows) {
    FormsQuestion q;
    q.query = row.token;
    q.english = true;
    const std::vector<FormsGroup> groups = forms.Additions(d, q);
    const std::string first =
        groups.empty() ? "" : std::string(HeadwordOf(d.cards.card(groups.front().cards.front())));
    if (first != row.base) misses.push_back(row.token + " -> " + first);
  }
  // The floor: 99 % of the real words (203 of 204 measured here and on the dictionary).
  EXPECT_GE((rows.size() - misses.size()) * 100, rows.size() * 99)
      << ::testing::PrintToString(misses);
}

TEST(SpellingVariants, EachWay) {
  struct Row {
    const char* word;
    std::vector<std::string> variants;
  } rows[] = {
      {"realise", {"realize"}},
      {"Organization", {"Organisation"}},
      {"analyzes", {"analyses"}},
      {"colour", {"color"}},
      {"honor", {"honour"}},
      {"center", {"centre"}},
      {"theatre", {"theater"}},
      {"fulfil", {"fulfill"}},
      {"skillful", {"skilful"}},
      {"careful", {}},
      {"numeric", {"numerical"}},
      {"licence", {"license"}},
      {"dialog", {"dialogue"}},
      {"ore", {}},   // too short to have an ending spelt otherwise
      {"fire", {}},  // -re after a vowel
      {"error", {"errour"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.word);
    EXPECT_EQ(SpellingVariants(row.word), row.variants);
  }
}

// Names are not stemmed unless the list has the stem as an ordinary word too ("Numbers" at a
// sentence start is the plural of number), and the check reads the word without the punctuation
// around it, as the rules do: "(Rogers)" is Rogers.
TEST(WordForms, NamesAreReadWithoutPunctuation) {
  TempDir dir;
  const std::string list =
      dir.Write("en.dic", "6\nNumbers/M\nnumber/ASDG\nRogers/M\nWells/M\nwell/MDPSG\nMarks/M\n");
  const WordForms forms(nullptr, list);
  const Dictionary d = MakeDictionary(
      {"number  _n. число", "roger  _int. вас понял", "well  _n. колодец", "mark  _n. знак"});
  auto first = [&](std::string_view query) {
    FormsQuestion q;
    q.query = query;
    q.english = true;
    const std::vector<FormsGroup> groups = forms.Additions(d, q);
    return groups.empty() ? std::string() : groups.front().word;
  };
  struct Row {
    const char* query;
    const char* first;
  } rows[] = {
      {"Numbers", "number"}, {"Numbers,", "number"}, {"Wells", "well"},
      {"(Wells)", "well"},   {"Rogers", ""},         {"(Rogers)", ""},
      {"rogers", "roger"},   {"Marks", ""},  // mark is not written small on this list
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.query);
    EXPECT_EQ(first(row.query), row.first);
  }
}

// Candidates are made from the spelling alone, without a dictionary. That is why non-words such as
// stopp and adde are expected here; EnglishBases is the step that keeps only those with a card.
TEST(EnglishCandidates, OrderAndBadInput) {
  auto bases = [](std::string_view word) {
    std::vector<std::string> out;
    for (const FormCandidate& c : EnglishCandidates(word, false)) out.push_back(c.base);
    return out;
  };
  // The order matters, as the first candidate with a card wins. Here hope has to stand before hop,
  // since both are real headwords and only the order keeps hoped away from hop.
  EXPECT_EQ(bases("hoped"), (std::vector<std::string>{"hope", "hop"}));
  EXPECT_EQ(bases("stopped"), (std::vector<std::string>{"stop", "stopp", "stoppe"}));
  // Unlike stopped, which gives the undoubled stop first, added gives add with both letters first
  // and ad last, so the card ad does not hide the verb.
  EXPECT_EQ(bases("added"), (std::vector<std::string>{"add", "adde", "ad"}));
  // An irregular form comes from no ending at all: went gives go and nothing else.
  EXPECT_EQ(bases("went"), (std::vector<std::string>{"go"}));
  EXPECT_EQ(bases("don't"), (std::vector<std::string>{"do", "n't", "don"}));
  EXPECT_EQ(bases("that's"), (std::vector<std::string>{"that"}));
  // No letters, other letters, too long: nothing, whatever the bytes.
  for (const std::string& bad :
       {std::string("..."), std::string("\xE4\xEE\xEC"), std::string("a\0b", 3),
        std::string(kMaxFormLength + 1, 's'), std::string("-s"), std::string("'''")}) {
    // The bytes E4 EE EC are the word дом in Windows-1251, and the explicit length 3 keeps the
    // zero byte inside the string. One letter more than kMaxFormLength is already refused.
    EXPECT_TRUE(EnglishCandidates(bad, false).empty()) << bad;
  }
}

// The text has the shape of a Hunspell .dic file: a count on the first line, then one word a line
// with its flags after a slash.
TEST(NameList, NamesAreNotStemmed) {
  const NameList names = NameList::FromWordList(
      "5\nRogers/M\nRoger/MS\nhouse/ASGD\nPeters/MN\n\xC0\xE1\n\r\nMills\r\n");
  // Four of the lines count: Rogers, Roger, Peters and Mills. The count line, house with its small
  // letter, the two Cyrillic bytes and the blank line are dropped; the flags after the slash and
  // the carriage return after Mills are cut off.
  EXPECT_EQ(names.size(), 4u);
  EXPECT_TRUE(names.IsName("Rogers"));
  EXPECT_TRUE(names.IsName("Mills"));
  EXPECT_FALSE(names.IsName("rogers"));  // written small, it is no name
  EXPECT_FALSE(names.IsName("house"));
  // Has cards that stemming would reach, mill from Mills and roger from Rogers, so an empty answer
  // below can only be due to the name list.
  const Dictionary d =
      MakeDictionary({"mill  мельница", "roger  _int. вас понял", "Roger  _n. Роджер"});
  EXPECT_TRUE(EnglishBases(d, "Rogers", true, &names).empty());
  EXPECT_TRUE(EnglishBases(d, "Mills", true, &names).empty());
  // Written small, or without the list, it is stemmed; the name's possessive is not a stem.
  EXPECT_EQ(EnglishBases(d, "mills", true, &names).size(), 1u);
  // The same word without a list is stemmed to mill, which shows that the capital alone does not
  // stop the rules.
  EXPECT_EQ(EnglishBases(d, "Mills", true, nullptr).size(), 1u);
  // With case folded, roger and Roger both fit, yet the one rule gives one base. The size is
  // asserted first; the next check then looks at the spelling, with case counted.
  ASSERT_EQ(EnglishBases(d, "Roger's", true, &names).size(), 1u);
  EXPECT_EQ(EnglishBases(d, "Roger's", false, &names).front().base, "Roger");
  // A list that cannot be read is an empty list, not an error: the look-up goes on and simply
  // takes no word for a name.
  EXPECT_EQ(NameList::FromFile("no/such/file.dic").size(), 0u);
}

// ---------------------------------------------------------------------------------------------
// Pointer cards, in the shapes of the real dictionary.

TEST(PointerTargets, RealShapes) {
  using T = std::vector<PointerTarget>;
  struct Row {
    const char* card;
    T want;
  } rows[] = {
      {"children  ['tSIldr@n] _pl. от child", {{"child", ""}}},
      {"bought  [bO:t] _p. и _p-p. от buy 1", {{"buy", "1"}}},
      {"did  [dId] _p. от do I", {{"do", "I"}}},
      {"writing  1. _pres-p. от write 2. _n. 1> писание", {{"write", ""}}},
      {"oxen  ['Oks@n] _n. _pl. 1> _pl. от ox 2> _собир. рогатый скот", {{"ox", ""}}},
      {"cubes  _pl. от ice 2", {{"ice", "2"}}},
      {"hid  [hId] _p. и _p-p. от hide II, 2", {{"hide", "II, 2"}}},
      {"x  _p. от hide II, 2; другое", {{"hide", "II, 2"}}},
      {"x  _p. от hide II, 2 и more", {}},  // no sense ends after the 2
      {"rinsing  1. _pres-p. от rinse 2 2. _n. 1> полоскание", {{"rinse", "2"}}},
      {"left  _I  [lEft] _p. и _p-p. от leave II _II [lEft] 1. _a. левый", {{"leave", "II"}}},
      {"gone  [gOn] 1. _p-p. от go 1; a man gone ninety", {{"go", "1"}}},
      {"been  [bi:n] (полная форма); [bIn] (редуцированная форма) _p-p. от be", {{"be", ""}}},
      {"elder  _I  ['Eld@] 1. _a. 1> _comp. от old 1; 2> старший", {{"old", "1"}}},
      {"'d  [-d] _сокр. _разг. от had, should, would: he'd go",
       {{"had", ""}, {"should", ""}, {"would", ""}}},
      {"'ll  [l] _сокр. _разг. от will и shall: he'll", {{"will", ""}, {"shall", ""}}},
      {"biz  [bIz] _разг. см. business", {{"business", ""}}},
      {"doesn't  _разг. = does not", {{"does not", ""}}},
      {"is  [Iz] (полная форма); [z] (редуцированные формы) 3-е л. ед. ч. настоящего времени "
       "гл. to be",
       {{"be", ""}}},
      // Ordinary cards.
      {"best  [bEst] 1. _a. (_sup. от good 1) 1> лучший", {}},
      {"'cello  ['tSEl@U] _n. (_pl. -os [oUz]; _сокр. от violoncello) виолончель", {}},
      {"disburden  [dIs'b@:dn] _v. освобождать(ся) от тяжести", {}},
      {"art  _I  [A:t] _n. 1> искусство _II 2-е л. ед. ч. настоящего времени гл. to be", {}},
      {"abode  _I  [@'b@Ud] _n. _книж. жилище", {}},
      {"house  [haUs] _n. дом", {}},
      {"from  _pl. от тяжести", {}},
      {"odd line without a pair", {}},
      {"x  от", {}},
      {"x  _pl. от child and more", {}},
      {"x  [unclosed _pl. от child", {}},
      {"x  (unclosed _pl. от child", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.card);
    EXPECT_EQ(PointerTargets(W(row.card)), row.want);
  }
}

TEST(FormsAdditions, PointerCardsAreFollowed) {
  const Dictionary d = MakeDictionary(
      {"child  [tSaIld] _n. ребёнок", "children  ['tSIldr@n] _pl. от child",
       "ice  [aIs] 1. _n. лёд 2. _v. замораживать", "iced  _p-p. от ice 2", "ring  _n. кольцо",
       "ringed  _p-p. от rings", "rings  _pl. от ringed", "house  _n. дом"});
  auto words = [&](std::vector<int32_t> shown, std::string_view query, bool english) {
    FormsQuestion q;
    q.query = query;
    q.english = english;
    q.shown = shown;
    std::vector<std::string> out;
    for (const FormsGroup& g : FormsAdditions(d, q, nullptr, nullptr)) {
      out.push_back(U(FormsHeadingMarkup(g)));
      for (int32_t n : g.cards) out.push_back(std::string(HeadwordOf(d.cards.card(n))));
    }
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(words({1}, "children", true),
            (V{"<color=clTeal><i>children -> child = ссылка (pointer)</i></color>", "child"}));
  EXPECT_EQ(words({3}, "iced", true),
            (V{"<color=clTeal><i>iced -> ice 2 = ссылка (pointer)</i></color>", "ice"}));
  // A ring of pointers ends.
  EXPECT_EQ(words({5}, "ringed", true).size(), 2u);
  // An ordinary card among the shown ones: nothing is added.
  EXPECT_TRUE(words({1, 7}, "x", true).empty());
  EXPECT_TRUE(words({7}, "house", true).empty());
  // The form of a pointer card: its base, then what the base points to.
  EXPECT_EQ(words({}, "children's", true),
            (V{"<color=clTeal><i>children's -> children = форма слова (word form)</i></color>",
               "children", "<color=clTeal><i>children -> child = ссылка (pointer)</i></color>",
               "child"}));
  // English forms only when asked.
  EXPECT_TRUE(words({}, "houses", false).empty());
  // Punctuation from running text around the word.
  EXPECT_EQ(words({}, "(children),", true),
            (V{"<color=clTeal><i>(children), -> children = форма слова (word form)</i></color>",
               "children", "<color=clTeal><i>children -> child = ссылка (pointer)</i></color>",
               "child"}));
  EXPECT_EQ(words({}, "houses.", true),
            (V{"<color=clTeal><i>houses -> house = форма слова (word form)</i></color>", "house"}));
  EXPECT_TRUE(words({}, ".,;!?", true).empty());
}

// ---------------------------------------------------------------------------------------------
// The Russian-English look-up.

TEST(PlaceOf, WhereTheWordStands) {
  struct Row {
    const char* card;
    const char* word;
    WordPlace want;
  } rows[] = {
      {"house  [haUs] 1. _n. 1> дом; здание", "дом", WordPlace::kSense},
      {"house  _n. дом", "дом", WordPlace::kSense},
      {"dwelling  _n. 1> жилище, дом 2> проживание", "дом", WordPlace::kListItem},
      {"dwelling  _n. 1> жилище; дом 2> проживание", "дом", WordPlace::kListItem},
      {"cottage  _n. загородный дом", "дом", WordPlace::kPhrase},
      {"occupy  _v. 1> занимать (дом, квартиру)", "дом", WordPlace::kPhrase},
      {"keep  _v. 1> держать; to keep house вести дом", "дом", WordPlace::kExample},
      {"home  _n. 1> дом _перен. очаг", "дом", WordPlace::kSense},
      {"home  _n. 1> дом 2> родина", "дом", WordPlace::kSense},
      {"steel  [sti:l] _n. сталь", "сталь", WordPlace::kSense},
      {"read  _II 1. _p. и _p-p. от read I, 1", "и", WordPlace::kPhrase},
      {"name  1. _n. 1> имя (тж. first name); фамилия", "имя", WordPlace::kSense},
      {"continue  _v. 1> продолжать(ся); оставаться", "продолжать", WordPlace::kSense},
      {"every  _pron. 1> каждый; every time а> всегда", "всегда", WordPlace::kExample},
      {"her  _I _pron. _obj. от she _II _pron. (атрибутивно; ср. hers) её; свой", "её",
       WordPlace::kSense},
      {"her  _pron. _obj. от she её, ей", "её", WordPlace::kSense},
      {"name  1. _n. 1> имя (тж. first name) и фамилия", "имя", WordPlace::kPhrase},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.card);
    const std::string card = W(row.card);
    const std::string word = W(row.word);
    EXPECT_EQ(PlaceOf(card, card.find(word), word.size()), row.want);
  }
}

// Also called from the threads of the WordForms test, which may be the first callers when that
// test runs alone. A local static is initialised once even then, and afterwards it is only read.
const Dictionary& Russian() {
  static const Dictionary* d = new Dictionary(MakeDictionary({
      "cottage  _n. загородный дом",                                                  // 0
      "house  [haUs] 1. _n. 1> дом; здание 2> семья; to keep house вести хозяйство",  // 1
      "home  _n. 1> дом, жилище 2> родина; at home дома",                             // 2
      "keep  _v. держать; to keep house вести дом",                                   // 3
      "domestic  _a. домашний",                                                       // 4
      "street  _n. улица; a street with houses улица с домами",                       // 5
      "steel  [sti:l] _n. сталь",                                                     // 6
      "become  _v. стать, становиться",                                               // 7
      "laugh  _v. смеяться",                                                          // 8
      "book  _n. книга",                                                              // 9
      "Дом  a Russian headword",                                                      // 10
  }));
  return *d;
}

std::vector<std::string> Groups(const Dictionary& d, std::string_view query_utf8,
                                const Lemmatizer* lemmatizer) {
  const std::string query = W(query_utf8);
  FormsQuestion q;
  q.query = query;
  q.russian = true;
  std::vector<std::string> out;
  for (const FormsGroup& g : FormsAdditions(d, q, lemmatizer, nullptr)) {
    out.push_back(U(FormsHeadingMarkup(g)));
    for (int32_t n : g.cards) out.push_back(std::string(HeadwordOf(d.cards.card(n))));
  }
  return out;
}

TEST(CardsHoldingWord, WholeWordsInOurOrder) {
  auto heads = [](std::string_view word) {
    std::vector<std::string> out;
    for (int32_t n : CardsHoldingWord(Russian().cards, W(word), 999)) {
      out.push_back(std::string(HeadwordOf(Russian().cards.card(n))));
    }
    return out;
  };
  using V = std::vector<std::string>;
  // A sense of its own first (the long card of a common word before a short one), then a
  // phrase, then an example; not домашний, not the headword Дом.
  EXPECT_EQ(heads("дом"), (V{"house", "home", "cottage", "keep"}));
  EXPECT_EQ(heads("ДОМ"), heads("дом"));
  EXPECT_EQ(heads("домами"), (V{"street"}));
  EXPECT_TRUE(heads("").empty());
  EXPECT_TRUE(heads("дом здание").empty());
  EXPECT_EQ(CardsHoldingWord(Russian().cards, W("дом"), 2).size(), 2u);
}

// Each signal of the order on its own: the cards of each row share every earlier signal and
// come in the order wanted.
TEST(CardsHoldingWord, OrderOfTheSignals) {
  struct Row {
    const char* why;
    std::vector<std::string> cards;  // best first
  } rows[] = {
      {"a whole item before a word in a phrase, that before one in an example",
       {"man  _n. 1> человек", "everyman  _n. простой человек", "one  no one ни один человек"}},
      {"a later item is whole too",
       {"person  _n. 1> особа, человек 2> лицо", "manly  мужественный человек"}},
      {"a register label pushes a sense down",
       {"man  _n. 1> человек", "wight  _n. _уст. человек, существо"}},
      {"so does one before the first sense",
       {"man  _n. 1> человек", "wight  _n. _уст. 1> человек 2> существо"}},
      {"but not one of an earlier sense",
       {"fellow  _n. 1> _разг. парень; a good fellow славный малый 2> человек",
        "man  _n. 1> мужчина 2> человек"}},
      {"the earlier sense first",
       {"body  _n. 1> тело 2> человек", "soul  _n. 1> душа 2> дух 3> человек"}},
      {"the senses of each part of speech count from 1",
       {"fellow  1. _a. свой 2. _n. 1> человек", "soul  1. _n. 1> душа 2> человек"}},
      {"the first item of a sense before a later one",
       {"man  _n. 1> человек, мужчина", "being  _n. 1> существо, человек"}},
      {"also after a semicolon",
       {"man  _n. 1> человек; мужчина", "being  _n. 1> существо; человек; man of letters"}},
      {"the longer card first when the rest is equal",
       {"man  _n. 1> человек; man of letters писатель", "chap  _n. 1> человек"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    // In the reverse order in the file, so card order cannot give the order wanted.
    std::vector<std::string> cards(row.cards.rbegin(), row.cards.rend());
    const Dictionary d = MakeDictionary(cards);
    std::vector<std::string> got;
    for (int32_t n : CardsHoldingWord(d.cards, W("человек"), 999)) {
      got.push_back(U(d.cards.card(n)));
    }
    EXPECT_EQ(got, row.cards);
  }
}

// The index of the Russian words gives what the pass over the cards gives, for every word of
// the fixture and for words it cannot answer (no Cyrillic, a dot), which go to the pass.
TEST(RussianWordIndex, AnswersAsThePassDoes) {
  const Dictionary d = MakeDictionary({
      "cottage  _n. загородный дом",
      "house  [haUs] 1. _n. 1> дом; здание 2> семья; to keep house вести хозяйство",
      "home  _n. 1> дом, жилище 2> родина; _уст. дом; at home дома",
      "keep  _v. держать; to keep house вести дом",
      "domestic  _a. домашний; дом-музей",
      "street  _n. улица; a street with houses улица с домами",
      "тж.  also также",
      "Дом  a Russian headword",
  });
  const RussianWordIndex index(d.cards);
  for (const char* word : {"дом", "ДОМ", "домами", "дом-музей", "музей", "тж.", "также", "house",
                           "вести", "с", "родина", "здание", "нет", "Дом"}) {
    SCOPED_TRACE(word);
    const HeldWord scanned = RankedCardsHoldingWords(d.cards, {W(word)}, 999, nullptr)[0];
    const HeldWord indexed = RankedCardsHoldingWords(d.cards, {W(word)}, 999, &index)[0];
    EXPECT_EQ(indexed.cards, scanned.cards);
    EXPECT_EQ(indexed.best, scanned.best);
    EXPECT_EQ(indexed.total, scanned.total);
    EXPECT_EQ(RankedCardsHoldingWords(d.cards, {W(word)}, 1, &index)[0].cards.size(),
              std::min<size_t>(scanned.cards.size(), 1));
  }
  // Kept beside the dictionary: none at the first look-up, then one and the same.
  EXPECT_EQ(RussianWordIndexOf(d), nullptr);
  const RussianWordIndex* kept = RussianWordIndexOf(d);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(RussianWordIndexOf(d), kept);
}

TEST(FormsAdditions, RussianLemmas) {
  const FakeLemmatizer lemmas({{"домами", {"дом"}},
                               {"стали", {"сталь", "стать"}},
                               {"смеялся", {"смеяться"}},
                               {"книги", {"книгаа"}},
                               {"дом", {"дом"}}});
  using V = std::vector<std::string>;
  // The lemma's cards first, then the form's own: "с домами" in an example hides nothing.
  EXPECT_EQ(Groups(Russian(), "домами", &lemmas),
            (V{"<color=clTeal><i>домами -> дом = в переводе (in translation)</i></color>", "house",
               "home", "cottage", "keep",
               "<color=clTeal><i>домами = в переводе (in translation)</i></color>", "street"}));
  // Two lemmas, each under its own heading.
  EXPECT_EQ(
      Groups(Russian(), "стали", &lemmas),
      (V{"<color=clTeal><i>стали -> сталь = в переводе (in translation)</i></color>", "steel",
         "<color=clTeal><i>стали -> стать = в переводе (in translation)</i></color>", "become"}));
  // A lemma in no card is tried without -ся.
  EXPECT_EQ(Groups(Russian(), "смеялся", &lemmas),
            (V{"<color=clTeal><i>смеялся -> смеяться = в переводе (in translation)</i></color>",
               "laugh"}));
  // The word is its own lemma: one group, headed by the word alone.
  EXPECT_EQ(Groups(Russian(), "дом", &lemmas),
            (V{"<color=clTeal><i>дом = в переводе (in translation)</i></color>", "house", "home",
               "cottage", "keep"}));
  // Without a lemmatizer, or for a word it does not know: the word itself.
  EXPECT_EQ(Groups(Russian(), "книга", nullptr),
            (V{"<color=clTeal><i>книга = в переводе (in translation)</i></color>", "book"}));
  EXPECT_TRUE(Groups(Russian(), "книги", &lemmas).empty());
  EXPECT_TRUE(Groups(Russian(), "house", &lemmas).empty());  // no Cyrillic
  // A Cyrillic headword of the list of abbreviations does not stop the look-up; an ordinary
  // card does.
  const Dictionary abbreviations = MakeDictionary({"also  _adv. также, тоже", "too  _adv. 1> также",
                                                   "тж.  also также", "также  _adv. also, too"});
  auto after = [&](std::string_view query_utf8, std::string_view shown_utf8) {
    const std::string query = W(query_utf8);
    const std::vector<int32_t> shown = {FindHeadword(abbreviations, W(shown_utf8), true)};
    FormsQuestion q;
    q.query = query;
    q.russian = true;
    q.shown = shown;
    std::vector<std::string> out;
    for (const FormsGroup& g : FormsAdditions(abbreviations, q, nullptr, nullptr)) {
      for (int32_t n : g.cards) out.push_back(std::string(HeadwordOf(abbreviations.cards.card(n))));
    }
    return out;
  };
  EXPECT_EQ(after("тж.", "тж."), (V{}));  // "тж." stands in no translation
  EXPECT_EQ(after("также", "тж."), (V{"also", "too"}));
  EXPECT_EQ(after("также", "также"), (V{}));
  // Punctuation from running text around the word; the lemmatizer is asked the word.
  EXPECT_EQ(Groups(Russian(), "«стали»,", &lemmas), Groups(Russian(), "стали", &lemmas));
}

// Mode "слово точно" shows a word's best cards, then how many more hold it; mode "в переводе"
// shows them all. The word is red only where it stands as a whole word.
TEST(FormsAdditions, BestRussianCardsThenHowManyMore) {
  std::vector<std::string> cards;
  for (size_t i = 0; i < kBestRussianCards + 3; ++i) {
    cards.push_back("cat" + std::to_string(100 + i) + "  _n. кот; котик");
  }
  const Dictionary d = MakeDictionary(cards);
  const std::string query = W("кот");
  FormsQuestion q;
  q.query = query;
  q.russian = true;
  q.russian_best = true;
  const std::vector<FormsGroup> best = FormsAdditions(d, q, nullptr, nullptr);
  ASSERT_EQ(best.size(), 2u);
  EXPECT_EQ(best[0].cards.size(), kBestRussianCards);
  EXPECT_TRUE(best[0].whole_word);
  EXPECT_TRUE(best[1].cards.empty());
  EXPECT_EQ(U(FormsHeadingMarkup(best[1])),
            "<color=clTeal><i>... ещё 3: кот в режиме \"в переводе\", \"целиком\" (3 more: mode "
            "\"in translation\", whole word)</i></color>");
  q.russian_best = false;
  const std::vector<FormsGroup> all = FormsAdditions(d, q, nullptr, nullptr);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].cards.size(), kBestRussianCards + 3);
  // No line when nothing more holds the word.
  cards.resize(kBestRussianCards);
  q.russian_best = true;
  EXPECT_EQ(FormsAdditions(MakeDictionary(cards), q, nullptr, nullptr).size(), 1u);
}

// The words a lemma leads to, over a fake set of the words the data knows: each candidate only
// when known, every verb after its imperfective partner.
TEST(RussianLemmaChain, RulesKeepOnlyKnownWords) {
  const std::vector<std::string> known_utf8 = {
      "написать",    "писать",     "найти",         "находить",  "ввести",    "вводить",
      "смирять",     "подождать",  "ждать",         "выбрать",   "выбирать",  "брать",
      "добавить",    "добавлять",  "создать",       "создавать", "удаться",   "удаваться",
      "открыть",     "открывать",  "взять",         "сказать",   "говорить",  "лечь",
      "ложиться",    "установить", "устанавливать", "сохранить", "сохранять", "прийтись",
      "приходиться", "получить",   "получать"};
  std::vector<std::string> known;
  for (const std::string& w : known_utf8) known.push_back(W(w));
  const RussianWordKnown is_known = [&](std::string_view w) {
    return std::find(known.begin(), known.end(), w) != known.end();
  };
  struct Row {
    const char* lemma;
    std::vector<std::string> want;
  } rows[] = {
      // Participles to their verb, after the verb's partner.
      {"написанный", {"написанный", "писать", "написать"}},
      {"найденный", {"найденный", "находить", "найти"}},
      {"сохранённый", {"сохранённый", "сохранять", "сохранить"}},
      {"полученный", {"полученный", "получать", "получить"}},
      // Imperatives, singular or plural, to the infinitive.
      {"введи", {"введи", "вводить", "ввести"}},
      {"введите", {"введите", "вводить", "ввести"}},
      {"смиряй", {"смиряй", "смирять"}},
      {"подожди", {"подожди", "ждать", "подождать"}},
      // The aspect partner first: the table, the endings, the prefix off; -ся and -сь kept.
      {"взять", {"брать", "взять"}},
      {"сказать", {"говорить", "сказать"}},
      {"лечь", {"ложиться", "лечь"}},
      {"выбрать", {"выбирать", "выбрать"}},
      {"добавить", {"добавлять", "добавить"}},
      {"создать", {"создавать", "создать"}},
      {"удаться", {"удаваться", "удаться"}},
      {"прийтись", {"приходиться", "прийтись"}},
      {"открыть", {"открывать", "открыть"}},
      {"написать", {"писать", "написать"}},
      // Nothing the data does not know, and nothing for a word that is no verb.
      {"установить", {"установить"}},
      {"дом", {"дом"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.lemma);
    std::vector<std::string> got;
    for (const std::string& w : RussianLemmaChain(W(row.lemma), is_known)) got.push_back(U(w));
    EXPECT_EQ(got, row.want);
  }
}

// Lemmatizers that answer anything: no crash and an answer for every query.
TEST(FormsAdditions, BadInput) {
  // Answers every word with lemmas no sound table would hold, since FormsAdditions must check what
  // it is given and not rely on it.
  class Wild : public Lemmatizer {
   public:
    // Gives back the word itself, an empty lemma, 70000 Cyrillic letters, blanks, and line ends
    // with a zero byte; the explicit length 3 keeps that zero in the string.
    std::vector<std::string> Lemmas(std::string_view word) const override {
      return {std::string(word), std::string(), std::string(70000, '\xE0'), std::string("  "),
              std::string("\r\n\0", 3)};
    }
  } wild;
  // Holds each byte value once, starting with zero, so nothing that reads it may stop at the first
  // zero byte or take a byte above 127 for a negative index.
  std::string binary;
  for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
  // Two queries are 64 KB of one Latin or one Cyrillic letter, which puts the limits on length to
  // the test on both paths. The strings with zero bytes are built with their lengths, as a bare
  // literal would end at the zero.
  const std::string queries[] = {
      std::string(64 * 1024, 's'), std::string(64 * 1024, '\xE4'), binary, "...!!!", "'", "-",
      std::string("\0\0", 2),      W("дом") + std::string(1, '\0')};
  for (const std::string& query : queries) {
    SCOPED_TRACE(query.size());
    std::vector<int32_t> shown;
    FormsQuestion q;
    q.query = query;
    q.english = true;
    q.russian = true;
    // The result is dropped on purpose: the call has only to return, without a crash or an
    // exception, for whatever the lemmatizer says.
    FormsAdditions(Sample(), q, &wild, nullptr);
    FormsAdditions(Russian(), q, &wild, nullptr);
    // None of these is a headword, not even дом with a zero byte behind it, so the search must say
    // -1 and not match a part of the query.
    EXPECT_EQ(FindHeadword(Sample(), query, true), -1);
  }
}

// ---------------------------------------------------------------------------------------------
// The program's forms: the lemmatizer is made once, when first wanted or by Prepare.

TEST(WordForms, MakesTheLemmatizerOnceAndOnlyWhenWanted) {
  // Counts the calls of the factory. Atomic because the factory runs on whichever thread first
  // wants the lemmatizer.
  std::atomic<int> made{0};
  // The factory reports a problem and still returns a lemmatizer, so one object lets the test
  // follow both: the text through problem() and the lemmas through the answers. The second
  // argument names a missing list, which means no names.
  WordForms forms(
      [&made](std::string* problem) -> std::unique_ptr<Lemmatizer> {
        ++made;
        *problem = "no ru_RU data";
        return std::make_unique<FakeLemmatizer>(
            std::map<std::string, std::vector<std::string>>{{"домами", {"дом"}}});
      },
      "no/such/file.dic");
  // Both languages are switched on, so it is the Latin query, not a switch, that keeps the factory
  // from being called.
  FormsQuestion english;
  const std::string houses = "houses";
  english.query = houses;
  english.english = true;
  english.russian = true;
  forms.Additions(Sample(), english);
  EXPECT_EQ(made, 0);  // a Latin query never wants it
  EXPECT_EQ(forms.problem(), "");

  // The question and the query behind it are shared by reference with the threads and must not
  // change or go away before the joins below.
  FormsQuestion russian;
  const std::string query = W("домами");
  russian.query = query;
  russian.russian = true;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    // Two groups are expected in each thread: домами -> дом, and домами itself from the example in
    // street. A thread that went on before the lemmatizer was ready would get only the second.
    threads.emplace_back([&] { EXPECT_EQ(forms.Additions(Russian(), russian).size(), 2u); });
  }
  for (std::thread& t : threads) t.join();
  // Read after the joins, when all four threads have asked: the first made the lemmatizer and the
  // others used the same one.
  EXPECT_EQ(made, 1);
  EXPECT_EQ(forms.problem(), "no ru_RU data");
  // Prepare makes the lemmatizer ahead of need. Called after it exists, and called twice, it must
  // not run the factory again.
  forms.Prepare();
  forms.Prepare();
  EXPECT_NE(forms.Russian(), nullptr);
  EXPECT_EQ(made, 1);

  // An empty factory is allowed: Prepare does nothing harmful, there is no lemmatizer, and the
  // look-up goes on without one.
  WordForms none({}, "no/such/file.dic");
  none.Prepare();
  EXPECT_EQ(none.Russian(), nullptr);
  EXPECT_EQ(none.Additions(Russian(), russian).size(), 1u);  // the word itself
}

}  // namespace
}  // namespace tolkar
