// The load of dic.dat against zlib's own inflate of the same bytes, on the generated
// 50,000-card dictionary and, when present, on the real one (TOLKAR_REAL_DIC, by default
// build/dictionary/dic.dat in the repository):
//   BM_InflateOnly            zlib's inflate alone, the baseline of the others
//   BM_DecompressToBuffer     the load's inflater (libdeflate) alone
//   BM_LoadDictionary         the whole load from the bytes: inflate, split, fold, index
//   BM_LoadSnapshot           the load from a file whose load snapshot matches: open, key,
//                             read (summing and folding the text as it arrives) and check it
//   BM_WriteSnapshot          writing that snapshot (after the output, off the first paint)
//   BM_LoadSnapshotUnfolded   the same load leaving the folded copy to its caller, as
//                             tolkar-lookup and the window load, beside
//   BM_ReadSnapshotFile       the snapshot read whole into fresh memory of its own and nothing
//                             else: the floor of a load that reads it all
//   BM_LoadLetterRun          the cards of one letter (h) read alone, as tolkar-lookup --exact
//                             reads them, beside BM_LoadSnapshotUnfolded
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "dictionary/byte_buffer.h"
#include "dictionary/cache_folder.h"
#include "dictionary/decompress.h"
#include "dictionary/load_dictionary.h"
#include "dictionary/snapshot.h"
#include "support/gen_dictionary.h"
#include "support/temp_dir.h"

namespace tolkar {
namespace {

constexpr int kGeneratedCards = 50'000;

// The inflated size of `dic`, measured once so the baseline can inflate into a buffer of
// exactly that size.
size_t InflatedSize(const std::string& dic) { return DecompressStream(dic).size(); }

// One inflate call with Z_FINISH into one buffer of the known size.
void Inflate(const std::string& dic, char* out, size_t size) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) throw std::runtime_error("inflateInit failed");
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(dic.data()));
  stream.avail_in = static_cast<uInt>(dic.size());
  stream.next_out = reinterpret_cast<Bytef*>(out);
  stream.avail_out = static_cast<uInt>(size);
  const int result = inflate(&stream, Z_FINISH);
  inflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::runtime_error("inflate failed");
}

// Plain zlib into a buffer of fresh memory, taken the way the load takes its own (ByteBuffer),
// as the one load at start-up meets it: every page is new and must be faulted in.
void InflateOnly(benchmark::State& state, const std::string& dic) {
  const size_t size = InflatedSize(dic);
  for (auto _ : state) {
    ByteBuffer out(size);
    Inflate(dic, out.data(), size);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

// The same with new[]: after the first round the allocator hands back the pages it kept, so
// this measures inflate alone on memory already faulted in, which the one load at start-up
// never has. Shown for comparison.
void InflateOnlyReusedHeap(benchmark::State& state, const std::string& dic) {
  const size_t size = InflatedSize(dic);
  for (auto _ : state) {
    std::unique_ptr<char[]> out(new char[size]);
    Inflate(dic, out.get(), size);
    benchmark::DoNotOptimize(out.get());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

// The whole load: inflate, split into cards, the folded copy and the letter index.
void LoadDictionary(benchmark::State& state, const std::string& dic) {
  const size_t size = InflatedSize(dic);
  size_t memory = 0;
  int32_t cards = 0;
  for (auto _ : state) {
    Dictionary dictionary = LoadDictionaryBytes(dic);
    memory = dictionary.cards.MemoryUsage();
    cards = dictionary.cards.count();
    benchmark::DoNotOptimize(dictionary);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  state.SetLabel("baseline=BM_InflateOnly");
  // Memory of the store as a multiple of the inflated text.
  state.counters["store_x"] = static_cast<double>(memory) / static_cast<double>(size);
  state.counters["cards"] = cards;
  state.counters["inflated_MB"] = static_cast<double>(size) / 1e6;
  state.counters["file_MB"] = static_cast<double>(dic.size()) / 1e6;
}

// The load's own inflater: libdeflate into a fresh buffer, cut to size.
void DecompressOnly(benchmark::State& state, const std::string& dic) {
  const size_t size = InflatedSize(dic);
  for (auto _ : state) {
    ByteBuffer out = DecompressToBuffer(dic);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  state.SetLabel("baseline=BM_InflateOnly");
}

// `dic` written to a folder of its own, with a cache folder beside it.
struct SnapshotFixture {
  explicit SnapshotFixture(const std::string& dic)
      : file(dir.Write("dic.dat", dic)),
        options{.enabled = true, .folder = dir.Path("cache/tolkar")} {}
  // Writes the snapshot of the file; false (and the benchmark skipped) when that fails.
  bool Save(benchmark::State& state) const {
    DictionaryCache cache(options);
    if (cache.SaveSnapshot(cache.Load(file))) return true;
    state.SkipWithError(cache.save_error().c_str());
    return false;
  }
  TempDir dir;
  std::string file;
  CacheOptions options;
};

// The load from a matching snapshot, as a second start meets it (the snapshot in the page
// cache): what the window and tolkar-lookup pay instead of BM_LoadDictionary.
void LoadSnapshot(benchmark::State& state, const std::string& dic) {
  const SnapshotFixture fixture(dic);
  {
    DictionaryCache cache(fixture.options);
    if (!cache.SaveSnapshot(cache.Load(fixture.file))) {
      state.SkipWithError(cache.save_error().c_str());
      return;
    }
  }
  for (auto _ : state) {
    DictionaryCache cache(fixture.options);
    Dictionary dictionary = cache.Load(fixture.file);
    if (cache.source() != LoadSource::kSnapshot) {
      state.SkipWithError("the snapshot was not used");
      return;
    }
    benchmark::DoNotOptimize(dictionary);
  }
  state.SetLabel("baseline=BM_InflateOnly");
}

// The snapshot's load as tolkar-lookup and the window take it: without the folded copy.
void LoadSnapshotUnfolded(benchmark::State& state, const std::string& dic) {
  const SnapshotFixture fixture(dic);
  if (!fixture.Save(state)) return;
  for (auto _ : state) {
    DictionaryCache cache(fixture.options);
    Dictionary dictionary = cache.Load(fixture.file, Folding::kLeftToCaller);
    if (cache.source() != LoadSource::kSnapshot) {
      state.SkipWithError("the snapshot was not used");
      return;
    }
    benchmark::DoNotOptimize(dictionary);
  }
  state.SetLabel("baseline=BM_ReadSnapshotFile");
}

// The floor of a load that reads the whole snapshot: the file read into fresh memory of its
// own, through the trusted cache folder, without a check.
void ReadSnapshotFile(benchmark::State& state, const std::string& dic) {
  const SnapshotFixture fixture(dic);
  if (!fixture.Save(state)) return;
  const std::string name =
      std::filesystem::path(
          SnapshotPath(fixture.options.folder, std::filesystem::canonical(fixture.file).string()))
          .filename()
          .string();
  for (auto _ : state) {
    const CacheFolder folder = OpenCacheFolder(fixture.options.folder, false, ::geteuid());
    const CacheFile file = OpenCacheFile(folder.fd.get(), name, ::geteuid());
    std::optional<ByteBuffer> bytes =
        ReadCacheFile(file.fd.get(), static_cast<size_t>(file.st.st_size));
    if (!bytes) {
      state.SkipWithError("the snapshot was not read");
      return;
    }
    benchmark::DoNotOptimize(bytes->data());
  }
}

// The cards of the letter h alone, as tolkar-lookup --exact house reads them.
void LoadLetterRun(benchmark::State& state, const std::string& dic) {
  const SnapshotFixture fixture(dic);
  if (!fixture.Save(state)) return;
  for (auto _ : state) {
    DictionaryCache cache(fixture.options);
    std::optional<LetterRun> run = cache.LoadLetterRun(fixture.file, 'h');
    if (!run) {
      state.SkipWithError("the run was not read");
      return;
    }
    benchmark::DoNotOptimize(run->cards);
  }
  state.SetLabel("baseline=BM_LoadSnapshotUnfolded");
}

// Writing the snapshot: encode, write a temporary file, rename it over the snapshot, prune the
// cache (not synced: every snapshot is checked before use). Done once per dictionary file, after
// the first start has shown its result.
void WriteSnapshot(benchmark::State& state, const std::string& dic) {
  const SnapshotFixture fixture(dic);
  const Dictionary dictionary = LoadDictionaryFile(fixture.file);
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(fixture.dir.Path("cache"));
    DictionaryCache cache(fixture.options);
    const Dictionary loaded = cache.Load(fixture.file);
    state.ResumeTiming();
    if (!cache.SaveSnapshot(dictionary)) {
      state.SkipWithError(cache.save_error().c_str());
      return;
    }
  }
  state.SetLabel("baseline=BM_InflateOnly");
}

// Registers BM_<name>/<suffix> for each kind of load.
void RegisterAll(const char* suffix, const std::string& (*dic)()) {
  const auto add = [suffix, dic](const char* name,
                                 void (*run)(benchmark::State&, const std::string&)) {
    benchmark::RegisterBenchmark((std::string(name) + "/" + suffix).c_str(),
                                 [dic, run](benchmark::State& state) { run(state, dic()); })
        ->Unit(benchmark::kMillisecond);
  };
  add("BM_InflateOnly", InflateOnly);
  add("BM_InflateOnlyReusedHeap", InflateOnlyReusedHeap);
  add("BM_DecompressToBuffer", DecompressOnly);
  add("BM_LoadDictionary", LoadDictionary);
  add("BM_LoadSnapshot", LoadSnapshot);
  add("BM_WriteSnapshot", WriteSnapshot);
  add("BM_LoadSnapshotUnfolded", LoadSnapshotUnfolded);
  add("BM_ReadSnapshotFile", ReadSnapshotFile);
  add("BM_LoadLetterRun", LoadLetterRun);
}

const std::string& GeneratedDic() {
  static const std::string dic = GenerateDicDat(kGeneratedCards);
  return dic;
}

const std::string& RealDic() {
  static const std::string real = [] {
    std::ifstream file(RealDicPath(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  }();
  return real;
}

bool Register() {
  RegisterAll("generated", GeneratedDic);
  if (!RealDic().empty()) RegisterAll("real", RealDic);
  return true;
}

const bool registered = Register();

}  // namespace
}  // namespace tolkar
