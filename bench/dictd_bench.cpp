// tolkar-dictd under load on 127.0.0.1, beside dictd serving the same Debian database
// (mueller7-dict; tolkar-dictd gets the dic.dat that tolkar-make-dictionary makes of it), both
// started here on free ports and stopped by their pids. Each run is a fixed number of requests
// spread over 1, 16 or 256 clients, each client on its own connection asking one request after
// another. Reported per run: the time of the whole load (the figure scripts/bench compares with
// the baseline: dictd), the requests per second, and the median and 99th percentile of one
// request's latency; at the end a table of the medians of every run, side by side.
// MATCH translation has no counterpart in dictd and stands alone.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dictd_support.h"

namespace tolkar {
namespace {

using dictd_test::Client;
using Clock = std::chrono::steady_clock;

// Headwords of the Mueller dictionary, and Russian words found in its articles.
const std::vector<std::string> kEnglish = {
    "home",  "cat",   "water", "book",  "run",   "table", "house", "good",  "time", "day",
    "light", "hand",  "word",  "world", "life",  "work",  "place", "way",   "man",  "child",
    "night", "money", "story", "point", "fact",  "head",  "side",  "game",  "war",  "law",
    "car",   "city",  "tree",  "stone", "river", "bread", "milk",  "horse", "dog",  "bird"};
const std::vector<std::string> kRussian = {"дом",  "вода", "книга",  "кошка", "дерево",
                                           "река", "хлеб", "лошадь", "птица", "город"};

struct Servers {
  std::unique_ptr<dictd_test::ScratchDir> dir;
  std::unique_ptr<dictd_test::Server> ours;
  std::unique_ptr<dictd_test::ReferenceServer> dictd;
  std::string skipped;
};

Servers& TheServers() {
  static Servers* servers = [] {
    auto* s = new Servers;
    const dictd_test::ReferenceFiles files =
        dictd_test::FindReference(TOLKAR_DICTD_REFERENCE_SCRIPT, TOLKAR_DICTD_REFERENCE_CACHE,
                                  TOLKAR_MAKE_DICTIONARY, TOLKAR_MKDIC_PATH);
    if (!files.skipped.empty()) {
      s->skipped = files.skipped;
      return s;
    }
    s->dir = std::make_unique<dictd_test::ScratchDir>("dictd_bench");
    s->dictd = std::make_unique<dictd_test::ReferenceServer>(files, *s->dir, 600);
    s->ours = std::make_unique<dictd_test::Server>(
        TOLKAR_DICTD_PATH,
        std::vector<std::string>{"--dict", "mueller=" + files.dic, "--max-connections", "600",
                                 "--max-per-address", "600"},
        *s->dir);
    if (s->dictd->port() == 0) s->skipped = "dictd did not start: " + s->dictd->Log();
    if (s->ours->port() == 0) s->skipped = "tolkar-dictd did not start: " + s->ours->Log();
    return s;
  }();
  return *servers;
}

struct Figures {
  double per_second = 0, p50_ms = 0, p99_ms = 0;
};
std::map<std::string, std::vector<Figures>>& AllFigures() {
  static auto* figures = new std::map<std::string, std::vector<Figures>>;
  return *figures;
}

double Percentile(std::vector<double>& values, double p) {
  if (values.empty()) return 0;
  const size_t k =
      std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())));
  std::nth_element(values.begin(), values.begin() + k, values.end());
  return values[k];
}

// `clients` connections at once, `total` requests in all; command i is make(i).
void Load(benchmark::State& state, bool reference, const std::string& command,
          const std::vector<std::string>& words, const std::string& name) {
  Servers& servers = TheServers();
  if (!servers.skipped.empty()) {
    state.SkipWithError(servers.skipped.c_str());
    return;
  }
  const uint16_t port = reference ? servers.dictd->port() : servers.ours->port();
  const int clients = static_cast<int>(state.range(0));
  // dictd closes a connection after 2,000 commands.
  const int per_client = std::clamp(2048 / clients, 8, 1000);
  for (auto _ : state) {
    std::vector<std::unique_ptr<Client>> connections;
    for (int c = 0; c < clients; ++c) {
      connections.push_back(std::make_unique<Client>(port));
      connections.back()->AckAtOnce();
      if (!connections.back()->connected() || !connections.back()->ReadLine().starts_with("220 ")) {
        state.SkipWithError("a client could not connect");
        return;
      }
    }
    std::vector<std::vector<double>> latencies(clients);
    std::atomic<int> failures{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
      threads.emplace_back([&, c] {
        while (!go) std::this_thread::yield();
        for (int i = 0; i < per_client; ++i) {
          const std::string& word = words[(c * 7 + i) % words.size()];
          const auto start = Clock::now();
          const std::string answer = connections[c]->Ask(command + " \"" + word + "\"");
          latencies[c].push_back(
              std::chrono::duration<double, std::milli>(Clock::now() - start).count());
          if (answer.empty() || (answer[0] != '1' && !answer.starts_with("552"))) {
            if (failures++ == 0) {
              std::fprintf(stderr, "%s \"%s\" after %d requests: %s\n", command.c_str(),
                           word.c_str(), i, answer.substr(0, 200).c_str());
            }
            return;
          }
        }
      });
    }
    const auto start = Clock::now();
    go = true;
    for (auto& t : threads) t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    if (failures > 0) {
      state.SkipWithError("a request failed");
      return;
    }
    std::vector<double> all;
    for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
    Figures f;
    f.per_second = static_cast<double>(all.size()) / seconds;
    f.p50_ms = Percentile(all, 0.50);
    f.p99_ms = Percentile(all, 0.99);
    state.counters["req_per_s"] = f.per_second;
    state.counters["p50_ms"] = f.p50_ms;
    state.counters["p99_ms"] = f.p99_ms;
    AllFigures()[name + "/clients:" + std::to_string(clients)].push_back(f);
  }
}

void BM_DictdDefine(benchmark::State& s) { Load(s, false, "DEFINE mueller", kEnglish, "DEFINE"); }
void BM_DictdDefine_Baseline(benchmark::State& s) {
  Load(s, true, "DEFINE mueller", kEnglish, "DEFINE dictd");
}
void BM_DictdMatchExact(benchmark::State& s) {
  Load(s, false, "MATCH mueller exact", kEnglish, "MATCH exact");
}
void BM_DictdMatchExact_Baseline(benchmark::State& s) {
  Load(s, true, "MATCH mueller exact", kEnglish, "MATCH exact dictd");
}
void BM_DictdMatchTranslation(benchmark::State& s) {
  Load(s, false, "MATCH mueller translation", kRussian, "MATCH translation");
}

#define TOLKAR_LOAD(bm)    \
  BENCHMARK(bm)            \
      ->ArgName("clients") \
      ->Arg(1)             \
      ->Arg(16)            \
      ->Arg(256)           \
      ->Iterations(1)      \
      ->UseManualTime()    \
      ->Unit(benchmark::kMillisecond)
TOLKAR_LOAD(BM_DictdDefine);
TOLKAR_LOAD(BM_DictdDefine_Baseline);
TOLKAR_LOAD(BM_DictdMatchExact);
TOLKAR_LOAD(BM_DictdMatchExact_Baseline);
TOLKAR_LOAD(BM_DictdMatchTranslation);

Figures Median(std::vector<Figures> runs) {
  auto median = [&runs](double Figures::*field) {
    std::vector<double> v;
    for (const Figures& f : runs) v.push_back(f.*field);
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  return Figures{median(&Figures::per_second), median(&Figures::p50_ms), median(&Figures::p99_ms)};
}

// The side-by-side table, on standard error (scripts/bench keeps standard output for JSON).
void PrintTable() {
  const auto& all = AllFigures();
  if (all.empty()) return;
  std::fprintf(stderr, "\n%-28s %12s %9s %9s   %-12s %9s %9s %9s\n", "tolkar-dictd", "req/s",
               "p50 ms", "p99 ms", "dictd req/s", "p50 ms", "p99 ms", "req/s ratio");
  for (const std::string op : {"DEFINE", "MATCH exact", "MATCH translation"}) {
    for (const int clients : {1, 16, 256}) {
      const std::string suffix = "/clients:" + std::to_string(clients);
      const auto ours = all.find(op + suffix);
      if (ours == all.end()) continue;
      const Figures o = Median(ours->second);
      const auto theirs = all.find(op + " dictd" + suffix);
      std::fprintf(stderr, "%-28s %12.0f %9.3f %9.3f", (op + suffix).c_str(), o.per_second,
                   o.p50_ms, o.p99_ms);
      if (theirs != all.end()) {
        const Figures t = Median(theirs->second);
        std::fprintf(stderr, "   %12.0f %9.3f %9.3f %9.2f\n", t.per_second, t.p50_ms, t.p99_ms,
                     o.per_second / t.per_second);
      } else {
        std::fprintf(stderr, "   %12s %9s %9s %9s\n", "(none)", "", "", "");
      }
    }
  }
}

}  // namespace
}  // namespace tolkar

int main(int argc, char** argv) {
  // 256 clients and the servers' ends of them.
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  signal(SIGPIPE, SIG_IGN);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  tolkar::PrintTable();
  tolkar::Servers& servers = tolkar::TheServers();
  if (servers.ours) servers.ours->process().Stop(SIGTERM);
  if (servers.dictd) servers.dictd->process().Stop(SIGTERM);
  benchmark::Shutdown();
  return 0;
}
