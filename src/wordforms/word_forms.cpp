#include "wordforms/word_forms.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "dictionary/headword.h"
#include "text/cp1251_literal.h"
#include "text/fold.h"
#include "wordforms/headword_lookup.h"
#include "wordforms/pointer_cards.h"
#include "wordforms/russian_lookup.h"

namespace tolkar {
namespace {

// The reflexive endings a lemma is tried without.
constexpr std::string_view kReflexive[] = {"ся"_cp1251, "сь"_cp1251};

// Running text leaves punctuation around a copied word: "houses,", "(домами)", "«дом»". The
// apostrophe and the hyphen stay: they can belong to the word ("dogs'", "-ness").
std::string_view WordOf(std::string_view query) {
  constexpr std::string_view kAround = ".,;:!?\"()[]{}<>*«»„“”…"_cp1251;
  const size_t first = query.find_first_not_of(kAround);
  if (first == std::string_view::npos) return std::string_view();
  const size_t last = query.find_last_not_of(kAround);
  return query.substr(first, last - first + 1);
}

bool IsLatinWord(std::string_view query) {
  if (query.empty()) return false;
  return std::all_of(query.begin(), query.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '\'' || c == '-' ||
           c == '\x92' || c == '\x91' || c == '`' || c == '\xB4';
  });
}

// Collects the groups, keeping every card once and the total within kMaxAddedCards.
class Groups {
 public:
  explicit Groups(std::span<const int32_t> shown) : seen_(shown.begin(), shown.end()) {}

  // Adds a group of `kind` from `from` to `to` with the cards not yet seen, at most `most` of
  // them; returns how many it added.
  size_t Add(FormsKind kind, std::string_view from, std::string_view to, std::string_view word,
             const std::vector<int32_t>& cards, bool whole_word = false,
             size_t most = kMaxAddedCards) {
    FormsGroup group{kind, std::string(from), std::string(to), std::string(word), {}, whole_word};
    for (const int32_t n : cards) {
      if (total_ >= kMaxAddedCards || group.cards.size() >= most) break;
      if (!seen_.insert(n).second) continue;
      group.cards.push_back(n);
      ++total_;
    }
    const size_t added = group.cards.size();
    if (added > 0) groups_.push_back(std::move(group));
    return added;
  }
  // Adds the line that says `more` cards more hold `word`.
  void AddMore(std::string_view word, size_t more) {
    FormsGroup line;
    line.kind = FormsKind::kMoreCards;
    line.word = word;
    line.more = more;
    groups_.push_back(std::move(line));
  }
  bool full() const { return total_ >= kMaxAddedCards; }
  bool Seen(int32_t n) const { return seen_.count(n) > 0; }
  std::vector<FormsGroup> Take() { return std::move(groups_); }

 private:
  std::unordered_set<int32_t> seen_;
  std::vector<FormsGroup> groups_;
  size_t total_ = 0;
};

// Returns the card a pointer's target names: the headword; for a phrase ("= does not") that is
// none, its first word; for a word that is none, its first English base ("does" -> "do").
int32_t TargetCard(const Dictionary& d, std::string_view target) {
  int32_t card = FindHeadword(d, target, true);
  if (card >= 0) return card;
  const std::string_view first = target.substr(0, target.find(' '));
  if (first.size() < target.size()) card = FindHeadword(d, first, true);
  if (card >= 0) return card;
  const std::vector<EnglishBase> bases = EnglishBases(d, first, true, nullptr);
  return bases.empty() ? -1 : bases.front().card;
}

// Adds the cards that pointer card `n` points to, and, one step further, the cards those
// point to when they are pointer cards again (ice -> ...). Depth keeps a ring of pointers
// from running on.
void FollowPointer(const Dictionary& d, int32_t n, Groups& groups, int depth) {
  if (depth > 2) return;
  const std::string_view card = d.cards.card(n);
  const std::string_view headword = HeadwordOf(card);
  for (const PointerTarget& target : PointerTargets(card)) {
    const int32_t to = TargetCard(d, target.headword);
    if (to < 0 || groups.Seen(to)) continue;
    // The heading names the card shown ("doesn't -> do" for "= does not") and the part.
    const std::string_view shown = HeadwordOf(d.cards.card(to));
    std::string named(shown);
    if (!target.part.empty()) named += " " + target.part;
    if (groups.Add(FormsKind::kPointerTarget, headword, named, shown, {to})) {
      FollowPointer(d, to, groups, depth + 1);
    }
  }
}

bool IsPointer(const CardStore& store, int32_t n) { return !PointerTargets(store.card(n)).empty(); }

// An entry of the dictionary's list of abbreviations: a Cyrillic abbreviation with its dot (in
// the headword or, for one of two words, at the article's start) and a short gloss without
// labels or transcription ("тж.  also также", "и  пр. et cetera и прочее"). It shows how the
// cards abbreviate, not a translation of the word.
bool IsAbbreviationCard(std::string_view card) {
  if (!HasHeadword(card) || !HasCyrillic(HeadwordOf(card))) return false;
  const std::string_view headword = HeadwordOf(card);
  const std::string_view article = card.substr(headword.size() + kHeadwordSeparator.size());
  const std::string_view first = article.substr(0, article.find(' '));
  if (!headword.ends_with('.') && !(HasCyrillic(first) && first.ends_with('.'))) return false;
  const bool latin = std::any_of(article.begin(), article.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
  return latin && article.size() <= 80 && article.find_first_of("_[>") == std::string_view::npos;
}

// The shown cards that a Russian look-up follows all the same.
bool OnlyAbbreviations(const CardStore& store, std::span<const int32_t> shown) {
  return std::all_of(shown.begin(), shown.end(),
                     [&](int32_t n) { return IsAbbreviationCard(store.card(n)); });
}

// The tier of a word's best place: a whole item of a sense, a phrase, an example.
int TierOf(WordPlace place) {
  return place <= WordPlace::kListItem ? 0 : place == WordPlace::kPhrase ? 1 : 2;
}

void RussianGroups(const Dictionary& d, std::string_view query, const Lemmatizer* lemmatizer,
                   bool best, Groups& groups) {
  const std::string folded_query = FoldCase(query);
  std::vector<std::string> words;
  if (lemmatizer != nullptr) words = lemmatizer->Lemmas(query);
  const bool query_is_lemma = std::any_of(words.begin(), words.end(), [&](const std::string& w) {
    return FoldCase(w) == folded_query;
  });
  if (!query_is_lemma) words.emplace_back(query);
  // The lemmas and the form share their stem: one pass over the cards finds them all.
  const RussianWordIndex* index = RussianWordIndexOf(d);
  std::vector<HeldWord> held = RankedCardsHoldingWords(d.cards, words, kMaxAddedCards, index);
  for (size_t i = 0; i < words.size(); ++i) {
    if (!held[i].cards.empty() || (!query_is_lemma && i + 1 == words.size())) continue;
    for (std::string_view ending : kReflexive) {
      if (words[i].size() > ending.size() + 1 && words[i].ends_with(ending)) {
        words[i].resize(words[i].size() - ending.size());
        held[i] = RankedCardsHoldingWords(d.cards, {words[i]}, kMaxAddedCards, index).front();
        break;
      }
    }
  }
  // The words whose cards hold them as a whole item of a sense first, each kind in the
  // lemmatizer's order; the form itself after its lemmas of the same kind, so that its
  // standing in some example hides none of its lemmas' cards.
  std::vector<size_t> order(words.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return TierOf(held[a].best) < TierOf(held[b].best); });
  for (const size_t i : order) {
    if (groups.full()) break;
    const bool same = FoldCase(words[i]) == folded_query;
    const size_t added = groups.Add(
        FormsKind::kTranslation, query, same ? std::string_view() : std::string_view(words[i]),
        words[i], held[i].cards, true, best ? kBestRussianCards : kMaxAddedCards);
    if (best && added > 0 && held[i].total > added) {
      groups.AddMore(words[i], held[i].total - added);
    }
  }
}

}  // namespace

bool AddsNothingAfter(std::string_view card) {
  return PointerTargets(card).empty() && !IsAbbreviationCard(card);
}

namespace {

// FormsAdditions for `word`, the query without the punctuation around it (WordOf).
std::vector<FormsGroup> AdditionsFor(const Dictionary& d, const FormsQuestion& question,
                                     std::string_view word, const Lemmatizer* lemmatizer,
                                     const NameList* names) {
  Groups groups(question.shown);
  const bool only_pointers =
      !question.shown.empty() && std::all_of(question.shown.begin(), question.shown.end(),
                                             [&](int32_t n) { return IsPointer(d.cards, n); });
  const bool only_abbreviations = OnlyAbbreviations(d.cards, question.shown);
  if (!question.shown.empty() && !only_pointers && !only_abbreviations) return {};
  for (const int32_t n : question.shown) FollowPointer(d, n, groups, 0);
  if (question.english && question.shown.empty() && IsLatinWord(word)) {
    // The word itself, when the punctuation around it hid it, and then its bases; with no base,
    // the word as the dictionary spells it otherwise (realise -> realize, birthmark ->
    // birth-mark).
    const int32_t self =
        word.size() < question.query.size() ? FindHeadword(d, word, question.fold) : -1;
    auto add = [&](std::string_view from, int32_t card) {
      const std::string_view headword = HeadwordOf(d.cards.card(card));
      if (groups.Add(FormsKind::kEnglishBase, from, headword, headword, {card}) &&
          IsPointer(d.cards, card)) {
        FollowPointer(d, card, groups, 1);
      }
    };
    if (self >= 0) add(question.query, self);
    const std::vector<EnglishBase> bases = EnglishBases(d, word, question.fold, names);
    for (const EnglishBase& base : bases) add(word, base.card);
    if (self < 0 && bases.empty()) {
      if (const int32_t other = FindOtherSpelling(d, word, question.fold); other >= 0) {
        add(word, other);
      }
    }
  }
  if (question.russian && only_abbreviations && HasCyrillic(word)) {
    RussianGroups(d, word, lemmatizer, question.russian_best, groups);
  }
  return groups.Take();
}

}  // namespace

std::vector<FormsGroup> FormsAdditions(const Dictionary& d, const FormsQuestion& question,
                                       const Lemmatizer* lemmatizer, const NameList* names) {
  return AdditionsFor(d, question, WordOf(question.query), lemmatizer, names);
}

WordForms::WordForms(LemmatizerFactory russian, std::string names_path)
    : factory_(std::move(russian)), names_path_(std::move(names_path)) {}

WordForms::~WordForms() {
  if (preparing_.valid()) preparing_.wait();
}

void WordForms::Prepare() {
  std::call_once(prepare_once_, [this] {
    preparing_ = std::async(std::launch::async, [this] {
      Russian();
      Names();
    });
  });
}

std::vector<FormsGroup> WordForms::Additions(const Dictionary& dictionary,
                                             const FormsQuestion& question) const {
  // The word as the additions take it, without the punctuation around it ("(Wells)" is Wells),
  // taken once: it decides which of the lemmatizer and the names the question can use.
  const std::string_view word = WordOf(question.query);
  // The lemmatizer is made only for a question that can use it.
  const Lemmatizer* lemmatizer =
      question.russian && HasCyrillic(word) && OnlyAbbreviations(dictionary.cards, question.shown)
          ? Russian()
          : nullptr;
  // The names matter only for a capitalised word that has forms to look for.
  const bool capitalised = !word.empty() && word[0] >= 'A' && word[0] <= 'Z';
  const NameList* names =
      question.english && question.shown.empty() && capitalised ? &Names() : nullptr;
  return AdditionsFor(dictionary, question, word, lemmatizer, names);
}

const Lemmatizer* WordForms::Russian() const {
  std::call_once(russian_once_, [this] {
    if (factory_) russian_ = factory_(&problem_);
  });
  return russian_.get();
}

const NameList& WordForms::Names() const {
  std::call_once(names_once_, [this] { names_ = NameList::FromFile(names_path_); });
  return names_;
}

std::string WordForms::problem() const {
  // Read only after Russian() has run: call_once orders the write before.
  return problem_;
}

namespace {
LemmatizerFactory& ProgramFactory() {
  static LemmatizerFactory factory;
  return factory;
}
}  // namespace

void SetProgramLemmatizerFactory(LemmatizerFactory factory) {
  ProgramFactory() = std::move(factory);
}

WordForms& ProgramWordForms() {
  static WordForms forms(ProgramFactory(), kSystemNameList);
  return forms;
}

}  // namespace tolkar
