// Fuzzes the word forms on small arbitrary stores: the additions for a query (English bases,
// pointer cards followed, the Russian look-up with lemmas taken from the input), and the rules
// under them. Checks that every answer comes, that the added cards are cards of the store, each
// once, none of them a shown card, at most kMaxAddedCards, every group non-empty and headed;
// that a pointer's targets are Latin words; and that each card found for a Russian word holds
// it.
//
// Input: byte 0 the question (bit 0 fold, 1 English, 2 Russian, bits 3..4 how many of the first
// cards were shown), then the query, a NUL, the lemmas the lemmatizer gives (one a line), a
// NUL, and the dictionary text (lines as in the inflated file).
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dictionary/load_dictionary.h"
#include "fuzz_check.h"
#include "presentation/forms_heading.h"
#include "text/fold.h"
#include "wordforms/english_forms.h"
#include "wordforms/lemmatizer.h"
#include "wordforms/pointer_cards.h"
#include "wordforms/russian_lookup.h"
#include "wordforms/word_forms.h"

namespace tolkar {
namespace {

std::string_view NextPart(std::string_view& input) {
  const size_t nul = input.find('\0');
  std::string_view part = input.substr(0, nul);
  input.remove_prefix(nul == std::string_view::npos ? input.size() : nul + 1);
  return part;
}

class InputLemmatizer : public Lemmatizer {
 public:
  explicit InputLemmatizer(std::string_view lines) {
    size_t at = 0;
    while (at <= lines.size()) {
      const size_t end = std::min(lines.find('\n', at), lines.size());
      lemmas_.emplace_back(lines.substr(at, end - at));
      at = end + 1;
    }
  }
  std::vector<std::string> Lemmas(std::string_view) const override { return lemmas_; }

 private:
  std::vector<std::string> lemmas_;
};

bool IsLatin(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace
}  // namespace tolkar

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tolkar;
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string query(NextPart(input));
  const InputLemmatizer lemmatizer(NextPart(input));

  Dictionary d;
  d.cards = CardStore(std::string(input));
  d.index = LetterIndex(d.cards);

  std::vector<int32_t> shown;
  for (int32_t n = 0; n < ((flags >> 3) & 3) && n < d.cards.count(); ++n) shown.push_back(n);
  FormsQuestion question;
  question.query = query;
  question.fold = (flags & 1) != 0;
  question.english = (flags & 2) != 0;
  question.russian = (flags & 4) != 0;
  question.shown = shown;

  const NameList names = NameList::FromWordList(input);
  const std::vector<FormsGroup> groups = FormsAdditions(d, question, &lemmatizer, &names);
  std::set<int32_t> seen(shown.begin(), shown.end());
  size_t total = 0;
  for (const FormsGroup& group : groups) {
    FUZZ_CHECK(!group.cards.empty());
    FUZZ_CHECK(!FormsHeadingMarkup(group).empty());
    for (const int32_t n : group.cards) {
      FUZZ_CHECK(n >= 0 && n < d.cards.count());
      FUZZ_CHECK(seen.insert(n).second);
      ++total;
    }
  }
  FUZZ_CHECK(total <= kMaxAddedCards);

  for (const FormCandidate& candidate : EnglishCandidates(query, (flags & 32) != 0)) {
    FUZZ_CHECK(!candidate.base.empty());
  }
  for (int32_t n = 0; n < d.cards.count() && n < 64; ++n) {
    for (const PointerTarget& target : PointerTargets(d.cards.card(n))) {
      FUZZ_CHECK(!target.headword.empty() && IsLatin(target.headword[0]));
    }
  }
  const std::vector<std::string> words = lemmatizer.Lemmas(query);
  const std::vector<std::vector<int32_t>> found = CardsHoldingWords(d.cards, words, 50);
  FUZZ_CHECK(found.size() == words.size());
  for (size_t k = 0; k < words.size(); ++k) {
    FUZZ_CHECK(found[k].size() <= 50);
    for (const int32_t n : found[k]) {
      FUZZ_CHECK(d.cards.folded_card(n).find(FoldCase(words[k])) != std::string_view::npos);
    }
  }
  return 0;
}
