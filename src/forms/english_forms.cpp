#include "forms/english_forms.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <sstream>

#include "dictionary/headword.h"
#include "forms/headword_lookup.h"

namespace tolkar {
namespace {

// Irregular forms and their bases, sorted by form. A form with two bases lists both, the
// commoner first ("lay" is not here: it is a headword of its own).
struct Irregular {
  std::string_view form;
  std::string_view bases;  // blank-separated
};
constexpr std::array<Irregular, 130> kIrregular = {{
    {"ain't", "be"},         {"am", "be"},          {"are", "be"},
    {"arisen", "arise"},     {"arose", "arise"},    {"ate", "eat"},
    {"awoke", "awake"},      {"awoken", "awake"},   {"became", "become"},
    {"began", "begin"},      {"begun", "begin"},    {"bent", "bend"},
    {"bitten", "bite"},      {"bled", "bleed"},     {"blew", "blow"},
    {"blown", "blow"},       {"bore", "bear"},      {"borne", "bear"},
    {"bought", "buy"},       {"bred", "breed"},     {"broke", "break"},
    {"broken", "break"},     {"brought", "bring"},  {"built", "build"},
    {"burnt", "burn"},       {"can't", "can"},      {"caught", "catch"},
    {"children", "child"},   {"chose", "choose"},   {"chosen", "choose"},
    {"clung", "cling"},      {"crept", "creep"},    {"dealt", "deal"},
    {"did", "do"},           {"does", "do"},        {"doesn't", "do"},
    {"done", "do"},          {"drank", "drink"},    {"drawn", "draw"},
    {"dreamt", "dream"},     {"drew", "draw"},      {"driven", "drive"},
    {"drove", "drive"},      {"drunk", "drink"},    {"eaten", "eat"},
    {"fallen", "fall"},      {"feet", "foot"},      {"fell", "fall"},
    {"felt", "feel"},        {"fled", "flee"},      {"flew", "fly"},
    {"flown", "fly"},        {"forbade", "forbid"}, {"forgave", "forgive"},
    {"forgiven", "forgive"}, {"forgot", "forget"},  {"forgotten", "forget"},
    {"fought", "fight"},     {"found", "find"},     {"froze", "freeze"},
    {"frozen", "freeze"},    {"gave", "give"},      {"geese", "goose"},
    {"given", "give"},       {"gone", "go"},        {"got", "get"},
    {"gotten", "get"},       {"grew", "grow"},      {"grown", "grow"},
    {"had", "have"},         {"has", "have"},       {"heard", "hear"},
    {"held", "hold"},        {"hid", "hide"},       {"hidden", "hide"},
    {"hung", "hang"},        {"is", "be"},          {"kept", "keep"},
    {"knelt", "kneel"},      {"knew", "know"},      {"known", "know"},
    {"laid", "lay"},         {"lain", "lie"},       {"led", "lead"},
    {"left", "leave"},       {"lent", "lend"},      {"lice", "louse"},
    {"lost", "lose"},        {"made", "make"},      {"meant", "mean"},
    {"men", "man"},          {"met", "meet"},       {"mice", "mouse"},
    {"oxen", "ox"},          {"paid", "pay"},       {"people", "person"},
    {"ran", "run"},          {"rang", "ring"},      {"ridden", "ride"},
    {"risen", "rise"},       {"rode", "ride"},      {"rose", "rise"},
    {"said", "say"},         {"sang", "sing"},      {"sank", "sink"},
    {"sat", "sit"},          {"saw", "see"},        {"seen", "see"},
    {"shan't", "shall"},     {"slept", "sleep"},    {"sold", "sell"},
    {"sought", "seek"},      {"spoke", "speak"},    {"spoken", "speak"},
    {"stole", "steal"},      {"stolen", "steal"},   {"stood", "stand"},
    {"sworn", "swear"},      {"taught", "teach"},   {"teeth", "tooth"},
    {"thought", "think"},    {"threw", "throw"},    {"took", "take"},
    {"was", "be"},           {"went", "go"},        {"were", "be"},
    {"women", "woman"},      {"won't", "will"},     {"written", "write"},
    {"wrote", "write"},
}};

constexpr bool SortedByForm() {
  for (size_t i = 1; i < kIrregular.size(); ++i) {
    if (!(kIrregular[i - 1].form < kIrregular[i].form)) return false;
  }
  return true;
}
static_assert(SortedByForm(), "kIrregular must stay sorted by form");

// Apostrophes as running text writes them: ’ ‘ ` ´.
bool IsApostropheLike(char c) {
  return c == '\'' || c == '\x92' || c == '\x91' || c == '`' || c == '\xB4';
}
bool IsLatin(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
bool IsVowel(char c) {
  c = Lower(c);
  return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u';
}
bool IsConsonant(char c) { return IsLatin(c) && !IsVowel(c); }

std::string LowerCopy(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Lower(c);
  return out;
}

bool EndsWith(std::string_view lower, std::string_view suffix) { return lower.ends_with(suffix); }

// Consonant, vowel, consonant at the end of a stem (not w, x or y last): the shape whose
// inflection doubles the consonant, so the same shape before a plain -ed came from a silent e.
bool EndsConsonantVowelConsonant(std::string_view stem) {
  const size_t n = stem.size();
  if (n < 2) return false;
  const char last = Lower(stem[n - 1]);
  if (!IsConsonant(last) || last == 'w' || last == 'x' || last == 'y') return false;
  if (!IsVowel(stem[n - 2])) return false;
  return n == 2 || IsConsonant(stem[n - 3]);
}

bool EndsDoubledConsonant(std::string_view stem) {
  const size_t n = stem.size();
  return n >= 3 && IsConsonant(stem[n - 1]) && Lower(stem[n - 1]) == Lower(stem[n - 2]);
}

class Candidates {
 public:
  explicit Candidates(std::vector<FormCandidate>& out) : out_(out) {}
  void Add(std::string base, FormRule rule) {
    if (base.size() < 2 && rule != FormRule::kContraction) return;
    for (const FormCandidate& c : out_) {
      if (c.base == base) return;  // the likelier rule that gave it first keeps it
    }
    out_.push_back({std::move(base), rule});
  }

 private:
  std::vector<FormCandidate>& out_;
};

// Words end in these letters doubled (add, call, pass, err), so a doubled one of them before a
// suffix is more likely the word's own than the inflection's.
constexpr std::string_view kOwnDoubles = "dflrsz";

// The stems a suffix leaves, for "hoped" with "ed": the silent e first when the stem ends
// consonant-vowel-consonant (hope), then the plain stem (hop), then stem + e (agreed -> agree
// is found by "d"). A doubled consonant is undone first (bigger -> big, not bigg), except the
// doubles words end in, which are undone last (added -> add, not ad).
void SuffixRule(Candidates& c, std::string_view word, std::string_view lower,
                std::string_view suffix, FormRule rule) {
  if (!EndsWith(lower, suffix) || word.size() < suffix.size() + 2) return;
  const std::string_view stem = word.substr(0, word.size() - suffix.size());
  const bool doubled = EndsDoubledConsonant(stem);
  const bool own_double = doubled && kOwnDoubles.find(Lower(stem.back())) != std::string_view::npos;
  const std::string undoubled(stem.substr(0, stem.size() - (doubled ? 1 : 0)));
  if (doubled && !own_double) c.Add(undoubled, rule);
  if (EndsConsonantVowelConsonant(stem)) c.Add(std::string(stem) + "e", rule);
  c.Add(std::string(stem), rule);
  c.Add(std::string(stem) + "e", rule);
  if (own_double) c.Add(undoubled, rule);
}

// "carried" -> "carry" for the suffix "ied", and the like.
void YRule(Candidates& c, std::string_view word, std::string_view lower, std::string_view suffix,
           FormRule rule) {
  if (!EndsWith(lower, suffix) || word.size() < suffix.size() + 2) return;
  c.Add(std::string(word.substr(0, word.size() - suffix.size())) + "y", rule);
}

void Inflections(Candidates& c, std::string_view word) {
  const std::string lower = LowerCopy(word);
  // Plural and third person.
  if (EndsWith(lower, "s") && !EndsWith(lower, "ss")) {
    c.Add(std::string(word.substr(0, word.size() - 1)), FormRule::kPlural);
    if (EndsWith(lower, "es")) {
      const std::string_view stem = word.substr(0, word.size() - 2);
      const std::string stem_lower = LowerCopy(stem);
      for (std::string_view tail : {"s", "x", "z", "ch", "sh", "o"}) {
        if (stem_lower.ends_with(tail)) {
          c.Add(std::string(stem), FormRule::kPlural);
          break;
        }
      }
    }
    YRule(c, word, lower, "ies", FormRule::kPlural);
  }
  if (EndsWith(lower, "ves") && word.size() >= 5) {
    const std::string stem(word.substr(0, word.size() - 3));
    c.Add(stem + "f", FormRule::kPluralVes);
    c.Add(stem + "fe", FormRule::kPluralVes);
  }
  // Past and participle.
  YRule(c, word, lower, "ied", FormRule::kPast);
  SuffixRule(c, word, lower, "ed", FormRule::kPast);
  // -ing, with -ying from -ie (dying -> die).
  if (EndsWith(lower, "ying") && word.size() >= 5) {
    c.Add(std::string(word.substr(0, word.size() - 4)) + "ie", FormRule::kIng);
  }
  SuffixRule(c, word, lower, "ing", FormRule::kIng);
  // Comparison.
  YRule(c, word, lower, "ier", FormRule::kComparative);
  SuffixRule(c, word, lower, "er", FormRule::kComparative);
  YRule(c, word, lower, "iest", FormRule::kSuperlative);
  SuffixRule(c, word, lower, "est", FormRule::kSuperlative);
  // Adverbs.
  if (EndsWith(lower, "ly") && word.size() >= 5) {
    const std::string stem(word.substr(0, word.size() - 2));
    YRule(c, word, lower, "ily", FormRule::kAdverb);
    c.Add(stem, FormRule::kAdverb);
    if (EndsWith(lower, "ally")) c.Add(stem.substr(0, stem.size() - 2), FormRule::kAdverb);
    c.Add(stem + "le", FormRule::kAdverb);
  }
}

// The contracted parts of a contraction. "'s" is also the possessive, so its card is not shown
// for it.
constexpr std::string_view kContractions[] = {"n't", "'s", "'re", "'ve", "'ll", "'d", "'m"};

}  // namespace

std::vector<FormCandidate> EnglishCandidates(std::string_view raw, bool name) {
  std::vector<FormCandidate> out;
  if (raw.empty() || raw.size() > kMaxFormLength) return out;
  std::string word(raw);
  bool apostrophe = false;
  bool typographic = false;
  for (char& c : word) {
    if (IsApostropheLike(c)) {
      typographic = typographic || c != '\'';
      c = '\'';
      apostrophe = true;
    } else if (!IsLatin(c) && c != '-') {
      return out;
    }
  }
  if (!IsLatin(word.front()) && word.front() != '\'') return out;
  Candidates c(out);
  const std::string lower = LowerCopy(word);

  const auto irregular = std::lower_bound(
      kIrregular.begin(), kIrregular.end(), lower,
      [](const Irregular& entry, const std::string& form) { return entry.form < form; });
  if (!name && irregular != kIrregular.end() && irregular->form == lower) {
    std::istringstream bases{std::string(irregular->bases)};
    for (std::string base; bases >> base;) c.Add(base, FormRule::kIrregular);
  }
  if (typographic) c.Add(word, FormRule::kApostrophe);

  if (apostrophe) {
    // Possessives: "John's" -> "John", "dogs'" -> "dogs" (and its own forms, below).
    std::string owner;
    if (EndsWith(lower, "'s") && word.size() > 2) owner = word.substr(0, word.size() - 2);
    if (EndsWith(lower, "s'") && word.size() > 2) owner = word.substr(0, word.size() - 1);
    if (!owner.empty()) c.Add(owner, FormRule::kApostrophe);
    // Contractions: the word before the apostrophe, then the contracted part.
    for (std::string_view part : kContractions) {
      if (!EndsWith(lower, part) || word.size() <= part.size()) continue;
      c.Add(word.substr(0, word.size() - part.size()), FormRule::kContraction);
      if (part != "'s") c.Add(std::string(part), FormRule::kContraction);
      break;
    }
    const size_t at = word.find('\'');
    if (at > 0) c.Add(word.substr(0, at), FormRule::kContraction);
    if (!name && !owner.empty() && owner.find('\'') == std::string::npos) Inflections(c, owner);
    return out;
  }
  if (!name) Inflections(c, word);
  return out;
}

NameList NameList::FromWordList(std::string_view text) {
  NameList list;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    line = line.substr(0, line.find_first_of("/\t\r "));
    if (line.empty() || line[0] < 'A' || line[0] > 'Z') continue;
    if (!std::all_of(line.begin(), line.end(),
                     [](char c) { return IsLatin(c) || c == '\'' || c == '-'; })) {
      continue;
    }
    list.names_.emplace(line);
  }
  return list;
}

NameList NameList::FromFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return NameList();
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return FromWordList(text);
}

bool NameList::IsName(std::string_view word) const {
  return !word.empty() && word[0] >= 'A' && word[0] <= 'Z' &&
         names_.find(std::string(word)) != names_.end();
}

std::vector<EnglishBase> EnglishBases(const Dictionary& dictionary, std::string_view word,
                                      bool fold, const NameList* names) {
  std::vector<EnglishBase> bases;
  if (word.size() > kMaxFormLength) return bases;
  // A name keeps its possessive and contraction rules only: "Rogers" is no plural of "roger".
  std::string_view owner = word;
  for (std::string_view tail : {"'s", "\x92s", "'", "\x92"}) {
    if (owner.size() > tail.size() && owner.ends_with(tail)) {
      owner.remove_suffix(tail.size());
      break;
    }
  }
  const bool name = names != nullptr && (names->IsName(word) || names->IsName(owner));
  const std::vector<FormCandidate> candidates = EnglishCandidates(word, name);
  const std::string self = fold ? LowerCopy(word) : std::string(word);
  std::vector<FormRule> done;
  bool irregular_found = false;
  for (const FormCandidate& candidate : candidates) {
    if (irregular_found && candidate.rule != FormRule::kIrregular) break;
    // Each rule gives one base, except the table, whose every base stands, and the
    // contractions, whose word and contracted part both do.
    const bool one_per_rule =
        candidate.rule != FormRule::kIrregular && candidate.rule != FormRule::kContraction;
    if (one_per_rule && std::find(done.begin(), done.end(), candidate.rule) != done.end()) {
      continue;
    }
    if ((fold ? LowerCopy(candidate.base) : candidate.base) == self) continue;
    const int32_t card = FindHeadword(dictionary, candidate.base, fold);
    if (card < 0) continue;
    if (std::any_of(bases.begin(), bases.end(),
                    [card](const EnglishBase& b) { return b.card == card; })) {
      continue;
    }
    bases.push_back({std::string(HeadwordOf(dictionary.cards.card(card))), card});
    done.push_back(candidate.rule);
    if (candidate.rule == FormRule::kIrregular) irregular_found = true;
  }
  return bases;
}

}  // namespace tolkar
