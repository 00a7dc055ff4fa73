// The Russian lemmatizer beside libhunspell on the system's ru_RU data: the first call in a fresh
// lemmatizer (construction through a warm cache file, then one look-up) beside libhunspell's own
// load and one stem(), the build of the table when no cache file exists beside the same
// baseline, and a warm look-up beside a warm stem() of the same words. Also the read of the
// table's cache file into memory of the process's own (ReadCacheFile: huge-page aligned and
// prefaulted) beside a plain read(2) into fresh memory. On the real dictionary (TOLKAR_REAL_DIC),
// the Russian-English look-up through the index of the cards' Russian words beside the pass
// over the cards, the index's build beside one pass, and mode "слово точно" of an inflected
// Russian word beside mode "в переводе", "целиком" of its lemma.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>
#include <hunspell/hunspell.hxx>
#include <optional>
#include <string>
#include <vector>

#include "dictionary/cache_folder.h"
#include "dictionary/load_dictionary.h"
#include "search/run_search.h"
#include "support/gen_dictionary.h"
#include "support/temp_dir.h"
#include "text/cp1251.h"
#include "wordforms/russian_lemmatizer.h"
#include "wordforms/russian_lookup.h"
#include "wordforms/word_forms.h"

namespace tolkar {
namespace {

const std::string kFolder = kDefaultHunspellFolder;

// A cache folder of the benchmark's own, holding the table once the first lemmatizer made it.
const TempDir& WarmCache() {
  static const TempDir dir;  // removed at exit
  static const bool made = MakeRussianLemmatizer({kFolder, dir.path()}, nullptr) != nullptr;
  (void)made;
  return dir;
}

const std::string& WarmCacheFolder() { return WarmCache().path(); }

const std::vector<std::string>& Words() {
  static const auto* words = new std::vector<std::string>{
      "домами", "книгами",  "водой",   "стали", "версии", "используется", "людьми", "шёл", "лучше",
      "детей",  "красивая", "говорил", "окнах", "столов", "кваклозябра",  "Чувашии"};
  return *words;
}

void BM_FirstLemmas(benchmark::State& state) {
  const std::string& cache = WarmCacheFolder();
  const std::string word = Utf8ToCp1251("домами");
  for (auto _ : state) {
    const auto lemmatizer = MakeRussianLemmatizer({kFolder, cache}, nullptr);
    benchmark::DoNotOptimize(lemmatizer->Lemmas(word));
  }
}
BENCHMARK(BM_FirstLemmas)->Unit(benchmark::kMillisecond);

void BM_FirstLemmas_Baseline(benchmark::State& state) {
  for (auto _ : state) {
    Hunspell hunspell((kFolder + "/ru_RU.aff").c_str(), (kFolder + "/ru_RU.dic").c_str());
    benchmark::DoNotOptimize(hunspell.stem("домами"));
  }
}
BENCHMARK(BM_FirstLemmas_Baseline)->Unit(benchmark::kMillisecond);

// No cache folder: the table is built from the data files each time, as on the first start
// after the data changed.
void BM_BuildTable(benchmark::State& state) {
  const std::string word = Utf8ToCp1251("домами");
  for (auto _ : state) {
    const auto lemmatizer = MakeRussianLemmatizer({kFolder, ""}, nullptr);
    benchmark::DoNotOptimize(lemmatizer->Lemmas(word));
  }
  state.SetLabel("baseline=BM_FirstLemmas_Baseline");
}
BENCHMARK(BM_BuildTable)->Unit(benchmark::kMillisecond);

// Reads the table's cache file (in the warm cache folder) with `read` at every iteration, each
// time into fresh memory, as a new process meets it. `read` returns false when it failed.
void RunTableRead(benchmark::State& state, bool (*read)(int fd, size_t size)) {
  const CacheFolder cache = OpenCacheFolder(WarmCacheFolder(), false, ::geteuid());
  CacheFile file;
  for (const std::string& name : WarmCache().Names()) {
    file = OpenCacheFile(cache.fd.get(), name, ::geteuid());
    if (file.fd.valid()) break;
  }
  if (!file.fd.valid()) {
    state.SkipWithError("no table file");
    return;
  }
  const auto size = static_cast<size_t>(file.st.st_size);
  for (auto _ : state) {
    if (!read(file.fd.get(), size)) {
      state.SkipWithError("the read failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

// Into memory of the process's own, taken in one go in huge pages.
bool ReadOwned(int fd, size_t size) {
  std::optional<ByteBuffer> bytes = ReadCacheFile(fd, size);
  benchmark::DoNotOptimize(bytes);
  return bytes.has_value();
}

// A plain read(2) into a fresh anonymous mapping, paged in by the read itself.
bool ReadPlain(int fd, size_t size) {
  void* block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return false;
  const bool read = ::pread(fd, block, size, 0) == static_cast<ssize_t>(size);
  benchmark::DoNotOptimize(block);
  ::munmap(block, size);
  return read;
}

void BM_ReadTableFile(benchmark::State& state) { RunTableRead(state, ReadOwned); }
BENCHMARK(BM_ReadTableFile)->Unit(benchmark::kMillisecond);

void BM_ReadTableFile_Baseline(benchmark::State& state) { RunTableRead(state, ReadPlain); }
BENCHMARK(BM_ReadTableFile_Baseline)->Unit(benchmark::kMillisecond);

void BM_WarmLemmas(benchmark::State& state) {
  const auto lemmatizer = MakeRussianLemmatizer({kFolder, WarmCacheFolder()}, nullptr);
  std::vector<std::string> words;
  for (const std::string& word : Words()) words.push_back(Utf8ToCp1251(word));
  for (auto _ : state) {
    for (const std::string& word : words) benchmark::DoNotOptimize(lemmatizer->Lemmas(word));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(words.size()));
}
BENCHMARK(BM_WarmLemmas)->Unit(benchmark::kMicrosecond);

void BM_WarmLemmas_Baseline(benchmark::State& state) {
  Hunspell hunspell((kFolder + "/ru_RU.aff").c_str(), (kFolder + "/ru_RU.dic").c_str());
  for (auto _ : state) {
    for (const std::string& word : Words()) benchmark::DoNotOptimize(hunspell.stem(word));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Words().size()));
}
BENCHMARK(BM_WarmLemmas_Baseline)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tolkar

// The Russian-English look-up on the real dictionary: ten words, the stop words among them.
namespace tolkar {
namespace {

const Dictionary& RealDictionary() {
  static const Dictionary* d = new Dictionary(LoadDictionaryFile(RealDicPath()));
  return *d;
}

const std::vector<std::string>& LookedUpWords() {
  static const auto* words = [] {
    auto* list = new std::vector<std::string>;
    for (const char* w :
         {"а", "в", "и", "с", "не", "дом", "человек", "давать", "простой", "земля"}) {
      list->push_back(Utf8ToCp1251(w));
    }
    return list;
  }();
  return *words;
}

void RunLookups(benchmark::State& state, const RussianWordIndex* index) {
  const Dictionary& d = RealDictionary();
  for (auto _ : state) {
    for (const std::string& word : LookedUpWords()) {
      benchmark::DoNotOptimize(RankedCardsHoldingWords(d.cards, {word}, kMaxAddedCards, index));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(LookedUpWords().size()));
}

void BM_RussianLookup(benchmark::State& state) {
  static const RussianWordIndex* index = new RussianWordIndex(RealDictionary().cards);
  RunLookups(state, index);
}

void BM_RussianLookup_Baseline(benchmark::State& state) { RunLookups(state, nullptr); }

void BM_RussianWordIndex(benchmark::State& state) {
  const Dictionary& d = RealDictionary();
  size_t bytes = 0;
  for (auto _ : state) {
    const RussianWordIndex index(d.cards);
    bytes = index.MemoryUse();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetLabel("baseline=BM_RussianWordPass");
}

// One pass over the cards for one word, what each look-up cost before the index.
void BM_RussianWordPass(benchmark::State& state) {
  const Dictionary& d = RealDictionary();
  const std::string word = Utf8ToCp1251("дом");
  for (auto _ : state) {
    benchmark::DoNotOptimize(RankedCardsHoldingWords(d.cards, {word}, kMaxAddedCards, nullptr));
  }
}

// Mode "слово точно" of "домами": no card, so its lemma's and its own look-up are added.
void BM_RussianExact(benchmark::State& state) {
  const Dictionary& d = RealDictionary();
  static WordForms* forms = new WordForms(
      [](std::string* problem) {
        return MakeRussianLemmatizer({kFolder, WarmCacheFolder()}, problem);
      },
      "");
  const std::string word = Utf8ToCp1251("домами");
  SearchRequest request;
  request.query = word;
  SearchCards(d, request, forms);  // the first look-up passes, the second makes the index
  SearchCards(d, request, forms);
  for (auto _ : state) benchmark::DoNotOptimize(SearchCards(d, request, forms));
}

void BM_RussianExact_Baseline(benchmark::State& state) {
  const Dictionary& d = RealDictionary();
  const std::string word = Utf8ToCp1251("дом");
  SearchRequest request;
  request.query = word;
  request.mode = SearchMode::kInTranslation;
  request.whole_word = true;
  for (auto _ : state) benchmark::DoNotOptimize(SearchCards(d, request, nullptr));
}

bool RegisterRussianLookups() {
  if (!std::filesystem::exists(RealDicPath())) return false;
  benchmark::RegisterBenchmark("BM_RussianLookup", BM_RussianLookup)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_RussianLookup_Baseline", BM_RussianLookup_Baseline)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_RussianWordIndex", BM_RussianWordIndex)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_RussianWordPass", BM_RussianWordPass)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_RussianExact", BM_RussianExact)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_RussianExact_Baseline", BM_RussianExact_Baseline)
      ->Unit(benchmark::kMicrosecond);
  return true;
}

const bool russian_lookups_registered = RegisterRussianLookups();

}  // namespace
}  // namespace tolkar
