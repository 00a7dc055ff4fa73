// The Russian-English look-up judged on the real dictionary: a table of everyday Russian words
// from real text (tests/data/russian_everyday_words.txt), each with the English headwords a
// reader wants first, looked up as mode "слово точно" does with the word forms of the system's
// ru_RU data. Needs Debian's Mueller database (installed, or fetched into the build tree as the
// comparison with dictd does) and the ru_RU data; skipped with the reason when either is missing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dictd_support.h"
#include "dictionary/headword.h"
#include "dictionary/load_dictionary.h"
#include "search/run_search.h"
#include "support/files.h"
#include "text/cp1251.h"
#include "text/fold.h"
#include "wordforms/russian_lemmatizer.h"
#include "wordforms/russian_lookup.h"
#include "wordforms/word_forms.h"

namespace tolkar {
namespace {

struct JudgedWord {
  std::string form;                   // Windows-1251
  std::vector<std::string> accepted;  // folded English headwords
};

std::vector<JudgedWord> ReadTable(const std::string& path) {
  std::vector<JudgedWord> words;
  const std::string text = ReadFile(path);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    const size_t colon = line.find(": ");
    if (line.empty() || line[0] == '#' || colon == std::string::npos) continue;
    JudgedWord word{Utf8ToCp1251(line.substr(0, colon)), {}};
    for (size_t i = colon + 2; i < line.size();) {
      size_t comma = line.find(", ", i);
      if (comma == std::string::npos) comma = line.size();
      word.accepted.push_back(FoldCase(line.substr(i, comma - i)));
      i = comma + 2;
    }
    words.push_back(std::move(word));
  }
  return words;
}

// The 1-based place of the first card with an accepted headword among `cards`; 0 for none.
size_t RankOf(const Dictionary& d, const std::vector<int32_t>& cards, const JudgedWord& word) {
  for (size_t i = 0; i < cards.size(); ++i) {
    const std::string headword = FoldCase(HeadwordOf(d.cards.card(cards[i])));
    for (const std::string& accepted : word.accepted) {
      if (headword == accepted) return i + 1;
    }
  }
  return 0;
}

TEST(JudgedRussianWords, RightEnglishWordFirst) {
  const dictd_test::ReferenceFiles files =
      dictd_test::FindReference(TOLKAR_DICTD_REFERENCE_SCRIPT, TOLKAR_DICTD_REFERENCE_CACHE,
                                TOLKAR_MAKE_DICTIONARY, TOLKAR_MKDIC_PATH);
  if (!files.skipped.empty()) GTEST_SKIP() << files.skipped;
  const std::string folder = kDefaultHunspellFolder;
  if (::access((folder + "/ru_RU.aff").c_str(), R_OK) != 0 ||
      ::access((folder + "/ru_RU.dic").c_str(), R_OK) != 0) {
    GTEST_SKIP() << "no ru_RU data in " << folder << " (hunspell-ru)";
  }
  const Dictionary dictionary = LoadDictionaryFile(files.dic);
  WordForms forms([](std::string* problem) { return MakeRussianLemmatizer(problem); }, "");
  ASSERT_NE(forms.Russian(), nullptr);
  ASSERT_EQ(forms.problem(), "");

  const std::vector<JudgedWord> table = ReadTable(TOLKAR_JUDGED_RUSSIAN_WORDS);
  ASSERT_GE(table.size(), 150u);
  size_t top1 = 0, top3 = 0, top10 = 0;
  std::string misses;
  for (const JudgedWord& word : table) {
    SearchRequest request;
    request.query = word.form;
    const size_t rank = RankOf(dictionary, SearchCards(dictionary, request, &forms), word);
    top1 += rank == 1;
    top3 += rank >= 1 && rank <= 3;
    top10 += rank >= 1 && rank <= 10;
    if (rank != 1) misses += " " + Cp1251ToUtf8(word.form) + ":" + std::to_string(rank);
  }
  std::printf(
      "judged Russian words: %zu; right first %zu, in the first 3 %zu, in the first 10 %zu\n"
      "not first (place, 0 = none):%s\n",
      table.size(), top1, top3, top10, misses.c_str());
  // The index of the Russian words answers as the pass over the cards does, for every word of
  // the table, its lemmas and each of their first three letters.
  const RussianWordIndex index(dictionary.cards);
  std::vector<std::string> words;
  for (const JudgedWord& word : table) {
    words.push_back(word.form);
    for (const std::string& lemma : forms.Russian()->Lemmas(word.form)) words.push_back(lemma);
  }
  for (size_t i = 0, n = words.size(); i < n; ++i) words.push_back(words[i].substr(0, 3));
  for (const std::string& word : words) {
    SCOPED_TRACE(Cp1251ToUtf8(word));
    const HeldWord scanned = RankedCardsHoldingWords(dictionary.cards, {word}, 999, nullptr)[0];
    const HeldWord indexed = RankedCardsHoldingWords(dictionary.cards, {word}, 999, &index)[0];
    EXPECT_EQ(indexed.cards, scanned.cards);
    EXPECT_EQ(indexed.best, scanned.best);
    EXPECT_EQ(indexed.total, scanned.total);
  }

  // Floors a little below what the look-up reaches today, as shares of the table.
  EXPECT_GE(top1 * 100, table.size() * 72);
  EXPECT_GE(top3 * 100, table.size() * 89);
  EXPECT_GE(top10 * 100, table.size() * 95);
}

}  // namespace
}  // namespace tolkar
