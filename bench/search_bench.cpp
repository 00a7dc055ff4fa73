// The scan of the search, timed without rendering, each figure beside a plain memmem of the
// query over the same bytes; and whole searches into a view that keeps nothing, with the word
// forms beside the same search without them (a hit) or beside the plain look-up a reader would
// otherwise make (a miss). Runs on the 50,000-card generated dictionary and, when its file
// exists, on the real one (TOLKAR_REAL_DIC, by default build/dictionary/dic.dat).
#include <benchmark/benchmark.h>
#include <string.h>  // memmem

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dictionary/headword.h"
#include "dictionary/load_dictionary.h"
#include "presentation/colors.h"
#include "search/run_search.h"
#include "search/scan.h"
#include "support/gen_dictionary.h"
#include "text/fold.h"
#include "wordforms/word_forms.h"

namespace tolkar {
namespace {

// The dictionaries are loaded once, on first use.
const Dictionary& Store(const std::string& which) {
  static std::map<std::string, Dictionary>* stores = new std::map<std::string, Dictionary>;
  auto it = stores->find(which);
  if (it == stores->end()) {
    Dictionary d = which == "real" ? LoadDictionaryFile(RealDicPath())
                                   : LoadDictionaryBytes(GenerateDicDat(50'000));
    it = stores->emplace(which, std::move(d)).first;
  }
  return it->second;
}

const ExactCardSink& DiscardExact() {
  static const ExactCardSink* sink =
      new ExactCardSink([](int32_t card) { benchmark::DoNotOptimize(card); });
  return *sink;
}

// Mode InTranslation over the whole store, as the search runs it.
void BM_Scan(benchmark::State& state, std::string which, std::string query, bool fold,
             std::string baseline) {
  const CardStore& cards = Store(which).cards;
  ScanOptions options;
  options.fold = fold;
  const CardRange range{0, cards.count() - 1};
  int32_t matches = 0;
  for (auto _ : state) {
    const ScanResult result = Scan(cards, query, range, options, DiscardExact());
    matches = result.matches.count();
    benchmark::DoNotOptimize(matches);
  }
  state.counters["matches"] = matches;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(cards.text().size()));
  state.SetLabel("baseline=" + baseline);
}

// The same scan card by card through FindFolded, which folds both texts afresh on every call.
void BM_ScanPlain(benchmark::State& state, std::string which, std::string query, bool fold,
                  std::string baseline) {
  const CardStore& cards = Store(which).cards;
  ScanOptions options;
  options.fold = fold;
  const CardRange range{0, cards.count() - 1};
  for (auto _ : state) {
    const ScanResult result = ScanPlain(cards, query, range, options, DiscardExact());
    benchmark::DoNotOptimize(result.matches.count());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(cards.text().size()));
  state.SetLabel("baseline=" + baseline);
}

// Every occurrence of the query in the buffer the scan reads, by plain memmem.
void BM_MemmemBaseline(benchmark::State& state, std::string which, std::string query, bool fold) {
  const CardStore& cards = Store(which).cards;
  const std::string_view buffer = fold ? cards.folded_text() : cards.text();
  const std::string pattern = fold ? FoldCase(query) : query;
  int64_t hits = 0;
  for (auto _ : state) {
    hits = 0;
    const char* at = buffer.data();
    const char* const end = buffer.data() + buffer.size();
    while (static_cast<size_t>(end - at) >= pattern.size()) {
      const void* hit = memmem(at, static_cast<size_t>(end - at), pattern.data(), pattern.size());
      if (hit == nullptr) break;
      ++hits;
      at = static_cast<const char*>(hit) + 1;
    }
    benchmark::DoNotOptimize(hits);
  }
  state.counters["hits"] = static_cast<double>(hits);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(buffer.size()));
}

// The headword of the last card of the longest letter run: the farthest exact hit mode Exact
// can have in a store grouped by first letter.
std::string FarthestExactQuery(const Dictionary& d) {
  int32_t best_last = d.cards.count() - 1;
  int32_t best_length = -1;
  for (int32_t k = 0; k < d.index.count(); ++k) {
    const int32_t first = d.index.entry(k).first_card;
    const int32_t last =
        k + 1 < d.index.count() ? d.index.entry(k + 1).first_card - 1 : d.cards.count() - 1;
    if (last - first > best_length) {
      best_length = last - first;
      best_last = last;
    }
  }
  return std::string(HeadwordOf(d.cards.card(best_last)));
}

// Mode Exact on a hit: the range from the letter index, then the scan up to the exact card.
void BM_ExactHit(benchmark::State& state, std::string which) {
  const Dictionary& d = Store(which);
  const std::string query = FarthestExactQuery(d);
  ScanOptions options;
  options.fold = true;
  options.stop_on_exact = true;
  int32_t exact = -1;
  for (auto _ : state) {
    const CardRange range = ScanRange(d.cards, d.index, query, SearchMode::kExact);
    exact = Scan(d.cards, query, range, options, DiscardExact()).exact_card;
    benchmark::DoNotOptimize(exact);
  }
  state.counters["exact_card"] = exact;
  state.SetLabel("baseline=BM_ExactHit_Baseline/" + which);
}

// memmem of the exact card's start (the headword and two spaces) over the same letter run.
void BM_ExactHit_Baseline(benchmark::State& state, std::string which) {
  const Dictionary& d = Store(which);
  const std::string pattern = FoldCase(FarthestExactQuery(d)) + std::string(kHeadwordSeparator);
  const CardRange range = ScanRange(d.cards, d.index, pattern, SearchMode::kExact);
  const std::string_view buffer = d.cards.folded_text();
  const size_t begin = d.cards.start(range.first);
  const size_t end = d.cards.start(range.last) + d.cards.card(range.last).size();
  for (auto _ : state) {
    const void* hit = memmem(buffer.data() + begin, end - begin, pattern.data(), pattern.size());
    benchmark::DoNotOptimize(hit);
  }
}

// A window whose view keeps nothing: the search's own work, formatting and rendering included.
class NullView : public RichTextView {
 public:
  void SetInsertColor(ColorValue) override {}
  void SetInsertStyle(StyleSet) override {}
  void Insert(std::string_view text) override { benchmark::DoNotOptimize(text.data()); }
  void LineBreak() override {}
  void Clear() override {}
  void AppendLine(std::string_view) override {}
};

class NullWindow : public SearchWindow {
 public:
  NullWindow(std::string query, SearchMode mode, bool whole_word)
      : query_(std::move(query)), mode_(mode), whole_word_(whole_word) {}
  std::string QueryText() const override { return query_; }
  SearchMode CheckedMode() const override { return mode_; }
  bool IgnoreCase() const override { return true; }
  bool WholeWordApplies() const override { return whole_word_; }
  RichTextView& ResultView() override { return view_; }
  SearchShared& Shared() override { return shared_; }

 private:
  std::string query_;
  SearchMode mode_;
  bool whole_word_;
  NullView view_;
  SearchShared shared_;
};

// The lemmas of the Russian miss, as the lemmatizer gives them.
class BenchLemmatizer : public Lemmatizer {
 public:
  std::vector<std::string> Lemmas(std::string_view word) const override {
    if (word == "\xE4\xEE\xEC\xE0\xEC\xE8") return {"\xE4\xEE\xEC"};  // домами -> дом
    return {};
  }
};

const WordForms& BenchForms() {
  static const WordForms* forms = new WordForms(
      [](std::string*) -> std::unique_ptr<Lemmatizer> {
        return std::make_unique<BenchLemmatizer>();
      },
      kSystemNameList);
  return *forms;
}

struct WholeSearch {
  std::string query;
  SearchMode mode;
  bool whole_word;
  bool forms;
};

void BM_Search(benchmark::State& state, std::string which, WholeSearch search,
               std::string baseline) {
  const Dictionary& d = Store(which);
  const WordForms* forms = search.forms ? &BenchForms() : nullptr;
  SearchOutcome outcome;
  for (auto _ : state) {
    NullWindow window(search.query, search.mode, search.whole_word);
    outcome = RunSearch(window, d, forms);
    benchmark::DoNotOptimize(outcome);
  }
  state.counters["cards"] = outcome.cards;
  state.counters["added"] = outcome.added_cards;
  if (!baseline.empty()) state.SetLabel("baseline=" + baseline);
}

// The whole searches: a hit with and without the forms; an English miss with its additions
// beside the look-up of its base; a Russian miss in mode Exact beside the whole-word look-up
// of its lemma in mode InTranslation.
void RegisterWholeSearches(const std::string& which) {
  const Dictionary& d = Store(which);
  const std::string hit = FarthestExactQuery(d);
  const std::string house = which == "real" ? "house" : hit;
  const std::string houses = house + "s";
  struct Pair {
    std::string name;
    WholeSearch measured;
    WholeSearch baseline;
  };
  std::vector<Pair> pairs = {
      {"Hit", {hit, SearchMode::kExact, false, true}, {hit, SearchMode::kExact, false, false}},
      {"EnglishMiss",
       {houses, SearchMode::kExact, false, true},
       {house, SearchMode::kExact, false, false}},
  };
  if (which == "real") {
    pairs.push_back({"RussianMiss",
                     {"\xE4\xEE\xEC\xE0\xEC\xE8", SearchMode::kExact, false, true},  // домами
                     {"\xE4\xEE\xEC", SearchMode::kInTranslation, true, false}});    // дом
  }
  for (const Pair& pair : pairs) {
    const std::string name = "BM_Search" + pair.name;
    const std::string baseline = name + "_Baseline/" + which;
    benchmark::RegisterBenchmark((name + "/" + which).c_str(), BM_Search, which, pair.measured,
                                 baseline)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(baseline.c_str(), BM_Search, which, pair.baseline, std::string())
        ->Unit(benchmark::kMicrosecond);
  }
}

bool RegisterAll() {
  std::vector<std::string> stores = {"gen50k"};
  if (std::filesystem::exists(RealDicPath())) stores.push_back("real");
  const std::pair<const char*, std::string> queries[] = {
      {"xyzzy", "xyzzy"}, {"for", "for"}, {"dom", "\xE4\xEE\xEC"}};  // дом
  for (const std::string& which : stores) {
    for (const auto& [name, query] : queries) {
      for (bool fold : {false, true}) {
        const std::string suffix = "/" + which + "/" + name + (fold ? "/fold" : "/nofold");
        const std::string baseline = "BM_MemmemBaseline" + suffix;
        benchmark::RegisterBenchmark(("BM_Scan" + suffix).c_str(), BM_Scan, which, query, fold,
                                     baseline)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(baseline.c_str(), BM_MemmemBaseline, which, query, fold)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("BM_ScanPlain" + suffix).c_str(), BM_ScanPlain, which, query,
                                     fold, "BM_Scan" + suffix)
            ->Unit(benchmark::kMicrosecond);
      }
    }
    benchmark::RegisterBenchmark(("BM_ExactHit/" + which).c_str(), BM_ExactHit, which)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("BM_ExactHit_Baseline/" + which).c_str(), BM_ExactHit_Baseline,
                                 which)
        ->Unit(benchmark::kMicrosecond);
    RegisterWholeSearches(which);
  }
  return true;
}

const bool registered = RegisterAll();

}  // namespace
}  // namespace tolkar
