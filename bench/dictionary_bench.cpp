// The load of dic.dat against zlib's own inflate of the same bytes, on the generated
// 50,000-card dictionary and, when present, on the real one (TOLKAR_REAL_DIC, by default
// build/dictionary/dic.dat in the repository).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>

#include "dictionary/byte_buffer.h"
#include "dictionary/decompress.h"
#include "dictionary/load_dictionary.h"
#include "support/gen_dictionary.h"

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

const std::string& GeneratedDic() {
  static const std::string dic = GenerateDicDat(kGeneratedCards);
  return dic;
}


bool Register() {
  benchmark::RegisterBenchmark("BM_InflateOnly/generated", [](benchmark::State& state) {
    InflateOnly(state, GeneratedDic());
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_InflateOnlyReusedHeap/generated", [](benchmark::State& state) {
    InflateOnlyReusedHeap(state, GeneratedDic());
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_LoadDictionary/generated", [](benchmark::State& state) {
    LoadDictionary(state, GeneratedDic());
  })->Unit(benchmark::kMillisecond);

  std::ifstream file(RealDicPath(), std::ios::binary);
  if (!file) return true;
  static const std::string real((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
  if (real.empty()) return true;
  benchmark::RegisterBenchmark("BM_InflateOnly/real", [](benchmark::State& state) {
    InflateOnly(state, real);
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_InflateOnlyReusedHeap/real", [](benchmark::State& state) {
    InflateOnlyReusedHeap(state, real);
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_LoadDictionary/real", [](benchmark::State& state) {
    LoadDictionary(state, real);
  })->Unit(benchmark::kMillisecond);
  return true;
}

const bool registered = Register();

}  // namespace
}  // namespace tolkar
