#include "wordforms/english_forms.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <sstream>

#include "dictionary/headword.h"
#include "wordforms/headword_lookup.h"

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

// Colloquial and shortened forms of running text and what they stand for, sorted by form; the
// bases are separated by '|', since a base may be a phrase ("et cetera").
constexpr std::array<Irregular, 18> kColloquial = {{
    {"'cause", "because"},
    {"'em", "them"},
    {"cos", "because"},
    {"cuz", "because"},
    {"dunno", "know"},
    {"etc", "et cetera"},
    {"gimme", "give"},
    {"gonna", "going|go"},
    {"gotta", "got|get"},
    {"kinda", "kind"},
    {"lemme", "let"},
    {"ok", "okay"},
    {"outta", "out"},
    {"sorta", "sort"},
    {"vs", "versus"},
    {"wanna", "want"},
    {"y'all", "you"},
    {"ya", "you"},
}};

template <size_t N>
constexpr bool SortedByForm(const std::array<Irregular, N>& table) {
  for (size_t i = 1; i < table.size(); ++i) {
    if (!(table[i - 1].form < table[i].form)) return false;
  }
  return true;
}
static_assert(SortedByForm(kIrregular), "kIrregular must stay sorted by form");
static_assert(SortedByForm(kColloquial), "kColloquial must stay sorted by form");

template <size_t N>
const Irregular* FindForm(const std::array<Irregular, N>& table, std::string_view lower) {
  const auto it = std::lower_bound(
      table.begin(), table.end(), lower,
      [](const Irregular& entry, std::string_view form) { return entry.form < form; });
  return it != table.end() && it->form == lower ? &*it : nullptr;
}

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
  // A final c takes a k before -ed, -ing and -er: panicked -> panic, picnicking -> picnic.
  if (stem.size() >= 4 && LowerCopy(stem.substr(stem.size() - 2)) == "ck") {
    c.Add(std::string(stem.substr(0, stem.size() - 1)), rule);
  }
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
      // A z doubles before -es: quizzes -> quiz.
      if (stem_lower.ends_with("zz"))
        c.Add(std::string(stem.substr(0, stem.size() - 1)), FormRule::kPlural);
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
  // Who or what does: specifiers -> specify, programmers -> program, processor -> process.
  std::string agent = lower.ends_with("ers") || lower.ends_with("ors")
                          ? std::string(word.substr(0, word.size() - 1))
                          : std::string(word);
  const std::string agent_lower = LowerCopy(agent);
  if (agent_lower.ends_with("er") && agent != word) {
    YRule(c, agent, agent_lower, "ier", FormRule::kAgent);
    SuffixRule(c, agent, agent_lower, "er", FormRule::kAgent);
  } else if (agent_lower.ends_with("or") && agent.size() >= 6) {
    const std::string stem = agent.substr(0, agent.size() - 2);
    c.Add(stem, FormRule::kAgent);
    c.Add(stem + "e", FormRule::kAgent);
  }
}

// The contracted parts of a contraction. "'s" is also the possessive, so its card is not shown
// for it.
constexpr std::string_view kContractions[] = {"n't", "'s", "'re", "'ve", "'ll", "'d", "'m"};

// Endings spelt two ways, each pair tried both ways: the first of a pair that ends the word is
// replaced by the second.
struct Spelling {
  std::string_view ending;
  std::string_view other;
};
constexpr Spelling kSpellings[] = {
    {"ization", "isation"},
    {"isation", "ization"},
    {"izes", "ises"},
    {"ises", "izes"},
    {"ize", "ise"},
    {"ise", "ize"},
    {"izer", "iser"},
    {"iser", "izer"},
    {"yzes", "yses"},
    {"yses", "yzes"},
    {"yze", "yse"},
    {"yse", "yze"},
    {"our", "or"},
    {"or", "our"},
    {"ourite", "orite"},
    {"orite", "ourite"},
    {"re", "er"},
    {"er", "re"},
    {"llful", "lful"},
    {"lful", "llful"},
    {"ll", "l"},
    {"l", "ll"},
    {"ical", "ic"},
    {"ic", "ical"},
    {"ence", "ense"},
    {"ense", "ence"},
    {"ogue", "og"},
    {"og", "ogue"},
};

}  // namespace

std::vector<std::string> SpellingVariants(std::string_view word) {
  std::vector<std::string> out;
  if (word.size() > kMaxFormLength) return out;
  const std::string lower = LowerCopy(word);
  for (const Spelling& s : kSpellings) {
    // Some letters stay before the ending: "ore" is no spelling of "oer".
    if (lower.size() < s.ending.size() + 3 || !lower.ends_with(s.ending)) continue;
    // -re and -er follow a consonant but r (centre, center), a final -l a vowel (fulfil),
    // -lful no l (skilful), and -ful is no -l spelt otherwise.
    const char before = lower[lower.size() - s.ending.size() - 1];
    if ((s.ending == "re" || s.ending == "er") && (!IsConsonant(before) || before == 'r')) {
      continue;
    }
    if (s.ending == "l" && (!IsVowel(before) || lower.ends_with("ful"))) continue;
    if (s.ending == "lful" && before == 'l') continue;
    std::string variant(word.substr(0, word.size() - s.ending.size()));
    variant += s.other;
    if (std::find(out.begin(), out.end(), variant) == out.end()) out.push_back(std::move(variant));
  }
  return out;
}

int32_t FindOtherSpelling(const Dictionary& dictionary, std::string_view word, bool fold) {
  const std::vector<std::string> variants = SpellingVariants(word);
  for (const std::string& variant : variants) {
    if (const int32_t card = FindHeadword(dictionary, variant, fold); card >= 0) return card;
  }
  if (const int32_t card = FindJoinedHeadword(dictionary, word, fold); card >= 0) return card;
  for (const std::string& variant : variants) {
    if (const int32_t card = FindJoinedHeadword(dictionary, variant, fold); card >= 0) return card;
  }
  return -1;
}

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

  if (const Irregular* irregular = FindForm(kIrregular, lower); !name && irregular != nullptr) {
    std::istringstream bases{std::string(irregular->bases)};
    for (std::string base; bases >> base;) c.Add(base, FormRule::kIrregular);
  }
  if (const Irregular* colloquial = FindForm(kColloquial, lower); !name && colloquial != nullptr) {
    for (std::string_view bases = colloquial->bases; !bases.empty();) {
      const size_t bar = std::min(bases.find('|'), bases.size());
      c.Add(std::string(bases.substr(0, bar)), FormRule::kIrregular);
      bases.remove_prefix(std::min(bar + 1, bases.size()));
    }
    return out;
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
    if (line.empty() || !std::all_of(line.begin(), line.end(),
                                     [](char c) { return IsLatin(c) || c == '\'' || c == '-'; })) {
      continue;
    }
    if (line[0] >= 'A' && line[0] <= 'Z') {
      list.names_.emplace(line);
    } else if (line[0] >= 'a' && line[0] <= 'z') {
      list.words_.emplace(line);
    }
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

bool NameList::IsWord(std::string_view lower) const {
  return words_.find(std::string(lower)) != words_.end();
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
  std::vector<FormCandidate> candidates = EnglishCandidates(word, false);
  if (name) {
    // A name's possessive and contraction stand; a stem only when it is an ordinary word too.
    std::erase_if(candidates, [names](const FormCandidate& c) {
      return c.rule != FormRule::kApostrophe && c.rule != FormRule::kContraction &&
             !names->IsWord(LowerCopy(c.base));
    });
  }
  const std::string self = fold ? LowerCopy(word) : std::string(word);
  std::vector<FormRule> done;
  bool irregular_found = false;
  // The candidates in runs of one rule: each run is tried as headwords, then, when none is one,
  // in their other spellings.
  for (size_t run = 0; run < candidates.size();) {
    const FormRule rule = candidates[run].rule;
    size_t end = run;
    while (end < candidates.size() && candidates[end].rule == rule) ++end;
    if (irregular_found && rule != FormRule::kIrregular) break;
    if (rule == FormRule::kAgent && !bases.empty()) break;
    // Each rule gives one base, except the table, whose every base stands, and the
    // contractions, whose word and contracted part both do.
    const bool one_per_rule = rule != FormRule::kIrregular && rule != FormRule::kContraction;
    for (const bool other_spelling : {false, true}) {
      bool found = false;
      for (size_t i = run; i < end; ++i) {
        const FormCandidate& candidate = candidates[i];
        if (one_per_rule && std::find(done.begin(), done.end(), rule) != done.end()) break;
        if ((fold ? LowerCopy(candidate.base) : candidate.base) == self) continue;
        const int32_t card = other_spelling ? FindOtherSpelling(dictionary, candidate.base, fold)
                                            : FindHeadword(dictionary, candidate.base, fold);
        if (card < 0) continue;
        if (std::any_of(bases.begin(), bases.end(),
                        [card](const EnglishBase& b) { return b.card == card; })) {
          continue;
        }
        bases.push_back({std::string(HeadwordOf(dictionary.cards.card(card))), card});
        done.push_back(rule);
        found = true;
        if (rule == FormRule::kIrregular) irregular_found = true;
      }
      if (found) break;
    }
    run = end;
  }
  return bases;
}

}  // namespace tolkar
