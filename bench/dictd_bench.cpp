// tolkar-dictd under load on 127.0.0.1, beside dictd serving the same Debian database
// (mueller7-dict; tolkar-dictd gets the dic.dat that tolkar-make-dictionary makes of it), both
// started here on free ports and stopped by their pids. Each run is a fixed number of requests
// spread over 1, 16 or 256 clients, each client on its own connection asking one request after
// another (a few client threads wait on all of them with poll). Reported per run: the time of
// the whole load (the figure scripts/bench compares with the baseline: dictd), the requests per
// second, and the median and 99th percentile of one request's latency; at the end a table of
// the medians of every run, side by side. MATCH translation and MATCH forms (of Russian words)
// have no counterpart in dictd and stand alone. The words repeat (40 English, 10 and 20
// Russian), so after the first pass tolkar-dictd answers DEFINE from the card texts it keeps.
// Beside them, whole processes of tolkar-lookup against dict and rg (BM_Process*, below).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dictd_support.h"
#include "dictionary/load_dictionary.h"
#include "support/compress.h"
#include "support/gen_dictionary.h"

namespace tolkar {
namespace {

using Clock = std::chrono::steady_clock;

// Headwords of the Mueller dictionary, and Russian words found in its articles.
const std::vector<std::string> kEnglish = {
    "home",  "cat",   "water", "book",  "run",   "table", "house", "good",  "time", "day",
    "light", "hand",  "word",  "world", "life",  "work",  "place", "way",   "man",  "child",
    "night", "money", "story", "point", "fact",  "head",  "side",  "game",  "war",  "law",
    "car",   "city",  "tree",  "stone", "river", "bread", "milk",  "horse", "dog",  "bird"};
const std::vector<std::string> kRussian = {"дом",  "вода", "книга",  "кошка", "дерево",
                                           "река", "хлеб", "лошадь", "птица", "город"};
// Russian words as a reader copies them, the short stop words among them: what MATCH forms
// looks up in the translations with their lemmas.
const std::vector<std::string> kRussianForms = {
    "домами", "человеком", "землю",   "дать", "простым", "собака", "а",     "в",     "и",     "с",
    "не",     "того",      "написал", "взял", "лучше",   "людей",  "водой", "книги", "нашёл", "на"};

struct Servers {
  std::string dic;  // the dic.dat made of the database
  std::unique_ptr<TempDir> dir;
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
    s->dic = files.dic;
    s->dir = std::make_unique<TempDir>();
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

// One client connection of the load: a non-blocking socket asking one request after another.
struct Connection {
  int fd = -1;
  std::string in;
  size_t parsed = 0;
  bool in_text = false;
  Clock::time_point sent;
  int done = 0;
  int client = 0;
};

// True when the answer in `c.in` is complete (then it is taken out): the status lines and text
// blocks up to a final status (2xx to 5xx). `ok` becomes false for an answer that is no
// definition, match or "no match".
bool AnswerDone(Connection& c, bool& ok) {
  while (true) {
    const size_t end = c.in.find("\r\n", c.parsed);
    if (end == std::string::npos) return false;
    const std::string_view line(c.in.data() + c.parsed, end - c.parsed);
    c.parsed = end + 2;
    if (c.in_text) {
      if (line == ".") c.in_text = false;
      continue;
    }
    const int code = line.size() >= 3 ? std::atoi(std::string(line.substr(0, 3)).c_str()) : 0;
    if (code == 151 || code == 152) {
      c.in_text = true;
      continue;
    }
    if (code == 150) continue;
    ok = code == 250 || code == 552;
    c.in.erase(0, c.parsed);
    c.parsed = 0;
    return true;
  }
}

int Connect(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  // Read the banner, then go non-blocking.
  timeval tv{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string banner;
  char chunk[4096];
  while (banner.find("\r\n") == std::string::npos) {
    const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) {
      close(fd);
      return -1;
    }
    banner.append(chunk, static_cast<size_t>(n));
  }
  if (!banner.starts_with("220 ")) {
    close(fd);
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  return fd;
}

// `clients` connections at once, each asking `per_client` requests one after another; the
// connections are shared out among a few threads, each waiting on its own with poll(2), so that
// the load is made by as little client work as possible. Bounded: a run that takes more than
// 60 s fails.
void Load(benchmark::State& state, bool reference, const std::string& command,
          const std::vector<std::string>& words, const std::string& name, int total) {
  Servers& servers = TheServers();
  if (!servers.skipped.empty()) {
    state.SkipWithError(servers.skipped.c_str());
    return;
  }
  const uint16_t port = reference ? servers.dictd->port() : servers.ours->port();
  const int clients = static_cast<int>(state.range(0));
  // dictd closes a connection after 2,000 commands.
  const int per_client = std::clamp(total / clients, 8, 1000);
  const int threads = std::min(clients, 8);
  for (auto _ : state) {
    std::vector<Connection> connections(clients);
    for (int c = 0; c < clients; ++c) {
      connections[c].fd = Connect(port);
      connections[c].client = c;
      if (connections[c].fd < 0) {
        for (Connection& open : connections) {
          if (open.fd >= 0) close(open.fd);
        }
        state.SkipWithError("a client could not connect");
        return;
      }
    }
    std::vector<std::vector<double>> latencies(threads);
    std::atomic<int> failures{0};
    auto request = [&](Connection& c) {
      const std::string& word = words[(c.client * 7 + c.done) % words.size()];
      const std::string line = command + " \"" + word + "\"\r\n";
      c.sent = Clock::now();
      if (send(c.fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
        ++failures;
      }
    };
    auto work = [&](int t) {
      std::vector<Connection*> mine;
      for (int c = t; c < clients; c += threads) mine.push_back(&connections[c]);
      std::vector<pollfd> polls;
      for (Connection* c : mine) request(*c);
      const auto deadline = Clock::now() + std::chrono::seconds(60);
      size_t open = mine.size();
      char chunk[65536];
      while (open > 0 && failures == 0 && Clock::now() < deadline) {
        polls.clear();
        for (Connection* c : mine) {
          polls.push_back({c->done < per_client ? c->fd : -1, POLLIN, 0});
        }
        if (poll(polls.data(), polls.size(), 1000) < 0) break;
        for (size_t i = 0; i < mine.size(); ++i) {
          if (!(polls[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
          Connection& c = *mine[i];
          const ssize_t n = recv(c.fd, chunk, sizeof chunk, 0);
          if (n <= 0) {
            ++failures;
            break;
          }
          c.in.append(chunk, static_cast<size_t>(n));
          // Acknowledge at once rather than after the kernel's delay (up to 40 ms), which a
          // server that writes one answer in several small pieces (dictd) would wait for.
          const int on = 1;
          setsockopt(c.fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
          bool ok = true;
          if (!AnswerDone(c, ok)) continue;
          latencies[t].push_back(
              std::chrono::duration<double, std::milli>(Clock::now() - c.sent).count());
          if (!ok) ++failures;
          if (++c.done < per_client) {
            request(c);
          } else {
            --open;
          }
        }
      }
      if (open > 0) ++failures;
    };
    const auto start = Clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back(work, t);
    for (auto& t : pool) t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (Connection& c : connections) close(c.fd);
    state.SetIterationTime(seconds);
    if (failures > 0) {
      state.SkipWithError("a request failed or the run took too long");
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

// The number of requests of one run: enough for the queues of 256 clients to settle; fewer for
// the translation, which scans the whole dictionary each time.
constexpr int kLookUps = 20'000;
constexpr int kScans = 2'000;

void BM_DictdDefine(benchmark::State& s) {
  Load(s, false, "DEFINE mueller", kEnglish, "DEFINE", kLookUps);
}
void BM_DictdDefine_Baseline(benchmark::State& s) {
  Load(s, true, "DEFINE mueller", kEnglish, "DEFINE dictd", kLookUps);
}
void BM_DictdMatchExact(benchmark::State& s) {
  Load(s, false, "MATCH mueller exact", kEnglish, "MATCH exact", kLookUps);
}
void BM_DictdMatchExact_Baseline(benchmark::State& s) {
  Load(s, true, "MATCH mueller exact", kEnglish, "MATCH exact dictd", kLookUps);
}
void BM_DictdMatchTranslation(benchmark::State& s) {
  Load(s, false, "MATCH mueller translation", kRussian, "MATCH translation", kScans);
}
// The Russian look-up with its lemmas, beside an exact MATCH of the same server.
void BM_DictdMatchForms(benchmark::State& s) {
  Load(s, false, "MATCH mueller forms", kRussianForms, "MATCH forms", kLookUps);
  s.SetLabel("baseline=BM_DictdMatchExact");
}

// --- A bystander under a flood of word-form scans ---------------------------------------------
//
// One server on the real dictionary (else the Mueller dic.dat of the comparison), four search
// threads. `attackers` connections from 127.0.0.1 ask MATCH forms of short Russian words one
// after another as fast as they are answered, each a scan of every card; meanwhile one bystander
// connection asks its own scanned requests (MATCH forms of a Russian and an English word, MATCH
// lev), one at a time with a short pause, and its latencies are measured. The flood comes from
// the bystander's own user (other_user:0), or from another local user (other_user:1: a child
// process that becomes nobody, which needs root). The time of a run is the bystander's median
// latency; the baseline is the same bystander on the quiet server. Bounded: the bystander asks
// kBystanderAsks requests, and a flood gives up after 90 s.

struct FloodServer {
  std::unique_ptr<TempDir> dir;
  std::unique_ptr<dictd_test::Server> server;
  std::string skipped;
};

FloodServer* started_flood_server = nullptr;

FloodServer& TheFloodServer() {
  static FloodServer* flood = [] {
    auto* f = new FloodServer;
    std::string dic = RealDicPath();
    if (access(dic.c_str(), R_OK) != 0) {
      const dictd_test::ReferenceFiles files =
          dictd_test::FindReference(TOLKAR_DICTD_REFERENCE_SCRIPT, TOLKAR_DICTD_REFERENCE_CACHE,
                                    TOLKAR_MAKE_DICTIONARY, TOLKAR_MKDIC_PATH);
      if (!files.skipped.empty()) {
        f->skipped = "no real dictionary, and " + files.skipped;
        return f;
      }
      dic = files.dic;
    }
    f->dir = std::make_unique<TempDir>();
    f->server = std::make_unique<dictd_test::Server>(
        TOLKAR_DICTD_PATH,
        std::vector<std::string>{"--dict", "en-ru=" + dic, "--threads", "4", "--max-connections",
                                 "600", "--log", "errors"},
        *f->dir, "flood");
    if (f->server->port() == 0) f->skipped = "tolkar-dictd did not start: " + f->server->Log();
    started_flood_server = f;
    return f;
  }();
  return *flood;
}

constexpr int kBystanderAsks = 60;

// `attackers` connections asking MATCH forms of short Russian words, each the next as soon as
// its answer is in, until `stop` or 90 s; returns the answers. `failures` counts what went wrong.
int64_t Flood(uint16_t port, int attackers, const std::atomic<bool>& stop,
              std::atomic<int>& failures) {
  const std::vector<std::string> words = {"а", "в", "и", "с", "к", "о", "у", "я"};
  std::atomic<int64_t> answers{0};
  std::vector<Connection> connections(attackers);
  for (int c = 0; c < attackers; ++c) {
    connections[c].fd = Connect(port);
    connections[c].client = c;
    if (connections[c].fd < 0) ++failures;
  }
  auto request = [&](Connection& c) {
    const std::string line =
        "MATCH en-ru forms " + words[(c.client + c.done) % words.size()] + "\r\n";
    if (send(c.fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
      ++failures;
    }
  };
  const auto deadline = Clock::now() + std::chrono::seconds(90);
  const int threads = std::min(attackers, 4);
  auto attack = [&](int t) {
    std::vector<Connection*> mine;
    for (int c = t; c < attackers; c += threads) {
      if (connections[c].fd >= 0) mine.push_back(&connections[c]);
    }
    for (Connection* c : mine) request(*c);
    std::vector<pollfd> polls;
    char chunk[65536];
    while (!stop && failures == 0 && Clock::now() < deadline) {
      polls.clear();
      for (Connection* c : mine) polls.push_back({c->fd, POLLIN, 0});
      if (poll(polls.data(), polls.size(), 100) < 0) break;
      for (size_t i = 0; i < mine.size(); ++i) {
        if (!(polls[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        Connection& c = *mine[i];
        const ssize_t n = recv(c.fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
          ++failures;
          break;
        }
        c.in.append(chunk, static_cast<size_t>(n));
        bool ok = true;
        while (AnswerDone(c, ok)) {
          ++c.done;
          ++answers;
          request(c);
        }
      }
    }
  };
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) pool.emplace_back(attack, t);
  for (auto& t : pool) t.join();
  for (Connection& c : connections) {
    if (c.fd >= 0) close(c.fd);
  }
  return answers;
}

std::atomic<bool> flood_stop{false};

// The flood in a child process of its own user (nobody), stopped by SIGTERM to its pid; its
// count of answers comes back through a pipe. Returns the pid, or -1.
pid_t FloodAsAnotherUser(uint16_t port, int attackers, int& count_pipe) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    signal(SIGTERM, [](int) { flood_stop = true; });
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    std::atomic<int> failures{0};
    const int64_t answers = Flood(port, attackers, flood_stop, failures);
    if (write(fds[1], &answers, sizeof answers) != sizeof answers) _exit(4);
    _exit(failures == 0 ? 0 : 1);
  }
  close(fds[1]);
  count_pipe = fds[0];
  return pid;
}

void Bystander(benchmark::State& state, int attackers, bool other_user) {
  FloodServer& flood = TheFloodServer();
  if (!flood.skipped.empty()) {
    state.SkipWithError(flood.skipped.c_str());
    return;
  }
  if (other_user && geteuid() != 0) {
    state.SkipWithError("a flood of another user needs root to become nobody");
    return;
  }
  const uint16_t port = flood.server->port();
  const std::vector<std::string> asks = {"MATCH en-ru forms домами", "MATCH en-ru forms houses",
                                         "MATCH en-ru lev hoose"};
  for (auto _ : state) {
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    int64_t flooded = 0;
    std::thread same_user;
    pid_t child = -1;
    int count_pipe = -1;
    if (attackers > 0 && other_user) {
      child = FloodAsAnotherUser(port, attackers, count_pipe);
      if (child < 0) ++failures;
    } else if (attackers > 0) {
      same_user = std::thread([&] { flooded = Flood(port, attackers, stop, failures); });
    }
    // Let the flood fill the pool's queue before the bystander comes.
    if (attackers > 0) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::vector<double> latencies;
    const auto deadline = Clock::now() + std::chrono::seconds(80);
    {
      dictd_test::Client client(port, std::chrono::seconds(60));
      client.AckAtOnce();
      if (!client.ReadLine().starts_with("220 ")) ++failures;
      for (int i = 0; i < kBystanderAsks && failures == 0 && Clock::now() < deadline; ++i) {
        const auto start = Clock::now();
        const std::string answer = client.Ask(asks[i % asks.size()]);
        latencies.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (!answer.starts_with("152 ")) ++failures;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    stop = true;
    if (same_user.joinable()) same_user.join();
    if (child > 0) {
      kill(child, SIGTERM);
      int status = 0;
      const auto end = Clock::now() + std::chrono::seconds(10);
      while (waitpid(child, &status, WNOHANG) == 0) {
        if (Clock::now() > end) {
          kill(child, SIGKILL);
          waitpid(child, &status, 0);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
          read(count_pipe, &flooded, sizeof flooded) != sizeof flooded) {
        ++failures;
      }
      close(count_pipe);
    }
    if (failures > 0 || static_cast<int>(latencies.size()) < kBystanderAsks) {
      state.SkipWithError("a request failed or the run took too long");
      return;
    }
    const double p50 = Percentile(latencies, 0.50);
    const double p99 = Percentile(latencies, 0.99);
    state.SetIterationTime(p50 / 1000);
    state.counters["p50_ms"] = p50;
    state.counters["p99_ms"] = p99;
    state.counters["flood_answers"] = static_cast<double>(flooded);
  }
  if (attackers > 0) state.SetLabel("baseline=BM_DictdBystanderQuiet");
}

void BM_DictdBystander(benchmark::State& s) {
  Bystander(s, static_cast<int>(s.range(0)), s.range(1) != 0);
}
void BM_DictdBystanderQuiet(benchmark::State& s) { Bystander(s, 0, false); }
BENCHMARK(BM_DictdBystander)
    ->ArgNames({"attackers", "other_user"})
    ->ArgsProduct({{16, 240}, {0, 1}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DictdBystanderQuiet)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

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
TOLKAR_LOAD(BM_DictdMatchForms);

// Whole processes, one run an iteration, each beside its peer (scripts/lookup-figures takes the
// same pairs interleaved over hundreds of rounds, with medians and minima):
//   BM_ProcessExactHouse   tolkar-lookup --exact house, its load snapshot warm, beside dict
//                          asking the dictd above for house (a client of a running server);
//   BM_ProcessMissXyzzy    tolkar-lookup --translation xyzzy (no card) beside rg -i xyzzy over
//                          the same cards as Windows-1251 text;
//   BM_ProcessFor          tolkar-lookup --translation for (999 cards written) beside rg -i for
//                          printing its lines;
//   BM_ProcessMissTimes/N  the miss on N times the dictionary, beside rg -i on N times the text.
// Each writes its standard output to a file (rg treats /dev/null as "quiet").
struct Processes {
  std::unique_ptr<TempDir> dir;
  std::string dic, text, out;
  std::string skipped;
};

// Runs `argv` (looked up in PATH) with its standard output in `out`; false when it could not
// be started or was killed.
bool RunProcess(const std::vector<std::string>& argv, const std::string& out) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) != 127;
}

Processes& TheProcesses() {
  static Processes* processes = [] {
    auto* p = new Processes;
    const Servers& servers = TheServers();
    if (!servers.skipped.empty()) {
      p->skipped = servers.skipped;
      return p;
    }
    p->dir = std::make_unique<TempDir>();
    // The load snapshots of these runs, never the user's own; the children inherit it.
    setenv("XDG_CACHE_HOME", p->dir->Path("cache").c_str(), 1);
    unsetenv("TOLKAR_NO_CACHE");
    p->dic = servers.dic;
    p->text = p->dir->Write("cards.txt", LoadDictionaryFile(p->dic).cards.text());
    p->out = p->dir->Path("out");
    for (const char* tool : {"dict", "rg"}) {
      if (!RunProcess({tool, "--version"}, p->out)) p->skipped = std::string(tool) + " is missing";
    }
    // The first run writes the snapshot.
    RunProcess({TOLKAR_LOOKUP_PATH, "--quiet", "--dict", p->dic, "--", "xyzzy"}, p->out);
    return p;
  }();
  return *processes;
}

void TimeProcess(benchmark::State& state, const std::vector<std::string>& argv) {
  const Processes& p = TheProcesses();
  if (!p.skipped.empty()) {
    state.SkipWithError(p.skipped.c_str());
    return;
  }
  for (auto _ : state) {
    if (!RunProcess(argv, p.out)) {
      state.SkipWithError("the process failed");
      return;
    }
  }
}

std::vector<std::string> Lookup(std::vector<std::string> args) {
  std::vector<std::string> argv = {TOLKAR_LOOKUP_PATH, "--quiet", "--dict", TheProcesses().dic};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

void BM_ProcessExactHouse(benchmark::State& s) {
  TimeProcess(s, Lookup({"--exact", "--", "house"}));
}
void BM_ProcessExactHouse_Baseline(benchmark::State& s) {
  const std::string port = std::to_string(TheServers().dictd ? TheServers().dictd->port() : 0);
  TimeProcess(s, {"dict", "-h", "127.0.0.1", "-p", port, "-d", "mueller", "house"});
}
void BM_ProcessMissXyzzy(benchmark::State& s) {
  TimeProcess(s, Lookup({"--translation", "--", "xyzzy"}));
}
void BM_ProcessMissXyzzy_Baseline(benchmark::State& s) {
  TimeProcess(s, {"rg", "-i", "--", "xyzzy", TheProcesses().text});
}
void BM_ProcessFor(benchmark::State& s) { TimeProcess(s, Lookup({"--translation", "--", "for"})); }
void BM_ProcessFor_Baseline(benchmark::State& s) {
  TimeProcess(s, {"rg", "-i", "--", "for", TheProcesses().text});
}
BENCHMARK(BM_ProcessExactHouse)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProcessExactHouse_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProcessMissXyzzy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProcessMissXyzzy_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProcessFor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProcessFor_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime();

// The growth: the miss on a dictionary of each card N times in a row (N = 1, 2, 4, 8, 16: 5.8
// to 92 MB of text), its snapshot warm, beside rg -i over the same text. A flat ratio across N
// is a load that grows as the text does.
struct Scaled {
  std::string dic, text;
};

const Scaled& ScaledDictionary(int times) {
  static std::map<int, Scaled> made;
  if (auto it = made.find(times); it != made.end()) return it->second;
  const Processes& p = TheProcesses();
  const Dictionary d = LoadDictionaryFile(p.dic);
  std::string text;
  text.reserve(d.cards.text().size() * static_cast<size_t>(times) + 2 * d.cards.count() * times);
  for (int32_t i = 0; i < d.cards.count(); ++i) {
    for (int k = 0; k < times; ++k) text.append(d.cards.card(i)).append("\r\n");
  }
  Scaled& scaled = made[times];
  const std::string name = "times" + std::to_string(times);
  scaled.dic = p.dir->Write(name + ".dat", Compress(text, 1));
  scaled.text = p.dir->Write(name + ".txt", text);
  // The first run writes the snapshot.
  RunProcess({TOLKAR_LOOKUP_PATH, "--quiet", "--dict", scaled.dic, "--", "xyzzy"}, p.out);
  return scaled;
}

void BM_ProcessMissTimes(benchmark::State& s) {
  if (!TheProcesses().skipped.empty()) return TimeProcess(s, {});
  const Scaled& scaled = ScaledDictionary(static_cast<int>(s.range(0)));
  TimeProcess(
      s, {TOLKAR_LOOKUP_PATH, "--quiet", "--dict", scaled.dic, "--translation", "--", "xyzzy"});
}
void BM_ProcessMissTimes_Baseline(benchmark::State& s) {
  if (!TheProcesses().skipped.empty()) return TimeProcess(s, {});
  const Scaled& scaled = ScaledDictionary(static_cast<int>(s.range(0)));
  TimeProcess(s, {"rg", "-i", "--", "xyzzy", scaled.text});
}
BENCHMARK(BM_ProcessMissTimes)
    ->RangeMultiplier(2)
    ->Range(1, 16)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ProcessMissTimes_Baseline)
    ->RangeMultiplier(2)
    ->Range(1, 16)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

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
  for (const std::string op : {"DEFINE", "MATCH exact", "MATCH translation", "MATCH forms"}) {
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
  if (tolkar::started_flood_server != nullptr) {
    tolkar::started_flood_server->server->process().Stop(SIGTERM);
  }
  if (servers.dictd) servers.dictd->process().Stop(SIGTERM);
  benchmark::Shutdown();
  return 0;
}
