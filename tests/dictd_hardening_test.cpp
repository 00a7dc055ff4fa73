// tolkar-dictd against hostile files, administrators and clients: a database with no cards,
// signals during a reload, clients that leave during a search, an unread standard error, many
// local clients, stalled readers of long answers, and the small faults of the command line.
// The servers listen on free ports of 127.0.0.1 and are stopped by their pids.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "dictd/catalog.h"
#include "dictd/database.h"
#include "dictd/dictd_options.h"
#include "dictd/session.h"
#include "dictd_support.h"
#include "dictionary/decompress.h"
#include "dictionary/load_dictionary.h"
#include "presentation/load_messages.h"
#include "search/rank.h"
#include "search/run_search.h"
#include "search/scan.h"
#include "support/compress.h"
#include "support/files.h"
#include "support/gen_dictionary.h"
#include "support/make_dic.h"
#include "support/sanitizers.h"
#include "support/w.h"

namespace tolkar {
namespace {

using dictd_test::Client;
using dictd_test::RunCommand;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Under the sanitizers freed memory stays in quarantine or shadow: the resident size says nothing.
constexpr bool kResidentSizeMeans = !kUnderAddressSanitizer && !kUnderThreadSanitizer;

// Steps on by one character after each hit, so overlapping hits count too: "aa" stands twice in
// "aaa". The tests compare the result with an exact number of log lines, so `what` must be a
// phrase that a line holds once.
size_t Count(const std::string& text, std::string_view what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Waits up to `limit` for `done`.
template <typename Done>
bool WaitFor(Done done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    // The deadline is looked at after `done` has failed, so `done` runs at least once and once
    // more after the last sleep. `done` is called many times and may have effects of its own, as
    // the one that drains the log FIFO does.
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return true;
}

// --- In-process ------------------------------------------------------------------------------

TEST(LoadCatalog, NoCardsIsAFailureThatKeepsTheLoadedCopy) {
  TempDir dir;
  WriteFile(dir.Path("good.dat"), MakeDic({"cat  _n. кот"}));
  WriteFile(dir.Path("empty.dat"), "");
  const std::vector<DatabaseSpec> specs = {{"good", dir.Path("good.dat")},
                                           {"empty", dir.Path("empty.dat")}};
  std::vector<std::string> lines;
  auto log = [&lines](const std::string& line) { lines.push_back(line); };

  const LoadedCatalog at_start = LoadCatalog(specs, {}, log);
  EXPECT_FALSE(at_start.complete);
  ASSERT_EQ(at_start.catalog.size(), 1u);
  EXPECT_EQ(at_start.catalog[0]->name(), "good");
  EXPECT_EQ(lines.back(), "database empty: no cards in " + dir.Path("empty.dat"));

  // On a reload the copy in service stays, for an empty file as for a broken one.
  Catalog old = at_start.catalog;
  old.push_back(std::make_shared<const Database>("empty", "x", MakeDictionary({"dog  _n. пёс"})));
  for (const std::string& bytes : {std::string(), std::string("not a dictionary")}) {
    WriteFile(dir.Path("empty.dat"), bytes);
    const LoadedCatalog reloaded = LoadCatalog(specs, old, log);
    EXPECT_FALSE(reloaded.complete);
    ASSERT_EQ(reloaded.catalog.size(), 2u);
    EXPECT_EQ(reloaded.catalog[1], old[1]);
    EXPECT_EQ(reloaded.kept, std::vector<std::string>{"empty"});
    EXPECT_NE(lines.back().find("the loaded copy stays"), std::string::npos) << lines.back();
  }
  WriteFile(dir.Path("empty.dat"), MakeDic({"dog  _n. собака"}));
  EXPECT_TRUE(LoadCatalog(specs, old, log).complete);
}

// A dictionary of `count` cards over several pieces of the stoppable scan: a card holding
// "дом" every seventh, an exact card "дом" near the end.
Dictionary ManyCards(int count) {
  std::vector<std::string> cards;
  for (int i = 0; i < count; ++i) {
    cards.push_back("w" + std::to_string(i) + (i % 7 == 0 ? "  _n. дом " : "  _n. слово ") +
                    std::to_string(i));
  }
  // Replaces the third card from the end, so `count` must be at least 3. This is the one card
  // whose headword is the query itself; the others hold "дом" in their text.
  cards[count - 3] = "дом  _n. house";
  return MakeDictionary(cards);
}

TEST(Database, RankedStrategiesInPiecesGiveWhatOneScanGives) {
  // Two full steps of kCardsPerStopCheck and 500 cards over. The exact card then lies at place 497
  // of that last, partial step, so it comes first in the answer only if the pieces are joined
  // before the order is made.
  const int count = kCardsPerStopCheck * 2 + 500;
  const Database db("big", "big.dat", ManyCards(count));
  for (const bool whole_word : {false, true}) {
    SCOPED_TRACE(whole_word ? "word" : "translation");
    // The window's way: one scan of every card, the exact ones first, then the ranked rest.
    std::vector<int32_t> expected;
    // The callback receives the exact cards during the scan, while the others gather in
    // scan.matches. That is why `expected` starts with the exact card and the ranked ones are
    // appended after the scan.
    const ScanResult scan = Scan(db.cards(), W("дом"), CardRange{0, count - 1},
                                 ScanOptions{.fold = true, .whole_word = whole_word},
                                 [&expected](int32_t card) { expected.push_back(card); });
    for (const int32_t i : RankOrder(scan.matches)) expected.push_back(scan.matches.entry(i).card);
    // resize would also pad a shorter list with zeros, so the dictionary must give at least
    // kMatchLimit matches. With one match in seven cards, 999 of them take about 7,000 cards.
    expected.resize(kMatchLimit);  // at most 999 in all, the exact card among them
    const auto found = db.Match(whole_word ? Strategy::kWord : Strategy::kTranslation, W("дом"));
    EXPECT_EQ(found, expected);
    EXPECT_EQ(found.front(), count - 3) << "the exact card comes first";
  }
  // The stop is requested before the search begins, and the answer must then be empty rather than
  // a part of the matches.
  std::stop_source stop;
  stop.request_stop();
  EXPECT_TRUE(db.Match(Strategy::kTranslation, W("дом"), stop.get_token()).empty());
}

TEST(Session, MatchKeepsALeadingBlankAndShowsNoPath) {
  Catalog catalog;
  catalog.push_back(std::make_shared<const Database>(
      "test", "/srv/secret/place/test.dat",
      MakeDictionary({"cat  _n. кот", " cat  _n. кот с пробелом", "dog  _n. собака"})));
  Session session;
  // A blank after the word is dropped and one before it counts: "cat " finds the card "cat", while
  // " cat" finds just the card that begins with a blank. The prefix " d" must not find "dog", and
  // a query of blanks alone matches nothing.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"MATCH test exact cat", "152 1 matches found\r\ntest \"cat\"\r\n"},
      {"MATCH test exact \"cat \"", "152 1 matches found\r\ntest \"cat\"\r\n"},
      {"MATCH test exact \" cat\"", "152 1 matches found\r\ntest \" cat\"\r\n"},
      {"MATCH test prefix \" d\"", "552 No match\r\n"},
      {"MATCH test exact \"  \"", "552 No match\r\n"},
  };
  for (const auto& [command, start] : cases) {
    SCOPED_TRACE(command);
    EXPECT_TRUE(session.Handle(command, catalog, {}).wire.starts_with(start))
        << session.Handle(command, catalog, {}).wire;
  }
  // The database was made with a full path, of which the client may see the last part alone.
  const std::string info = session.Handle("SHOW INFO test", catalog, {}).wire;
  EXPECT_EQ(info.find("/srv"), std::string::npos) << info;
  EXPECT_NE(info.find("File: test.dat\r\n"), std::string::npos) << info;
  EXPECT_NE(session.Handle("SHOW DB", catalog, {})
                .wire.find("test \"Tolkar dictionary test, 3 cards\"\r\n"),
            std::string::npos);
}

// --- The real server --------------------------------------------------------------------------

class DictdHardened : public testing::Test {
 protected:
  std::unique_ptr<dictd_test::Server> Start(const std::vector<std::string>& args,
                                            std::string_view name = "server") {
    // The server's standard error goes to a file in dir_ called after `name`, with ".log" added.
    // Two tests rely on this and put a FIFO or a file of that name there before the start.
    auto server = std::make_unique<dictd_test::Server>(TOLKAR_DICTD_PATH, args, dir_, name);
    // ASSERT_NE cannot stand in a function that returns a value, so a failed start is recorded
    // here and the caller still gets the server. Tests that cannot go on without a port assert it
    // again.
    EXPECT_NE(server->port(), 0) << server->Log();
    return server;
  }
  std::string Dic(std::string_view file, const std::vector<std::string>& cards) {
    WriteFile(dir_.Path(std::string(file)), MakeDic(cards));
    return dir_.Path(std::string(file));
  }
  // A member of the fixture, so it is destroyed after the locals of the test body: the directory
  // outlives the servers that read and write in it.
  TempDir dir_;
};

TEST_F(DictdHardened, AnEmptyDatabaseIsAnErrorAtStartAndKeptOutOnSighup) {
  WriteFile(dir_.Path("empty.dat"), "");
  const auto refused = RunCommand(
      {TOLKAR_DICTD_PATH, "--dict", "x=" + dir_.Path("empty.dat"), "--listen", "127.0.0.1:0"});
  EXPECT_EQ(refused.status, 1) << refused.output;
  EXPECT_NE(refused.output.find("database x: no cards in " + dir_.Path("empty.dat")),
            std::string::npos)
      << refused.output;

  const std::string live = Dic("live.dat", {"cat  _n. кот"});
  auto server = Start({"--dict", "live=" + live});
  Client client(server->port());
  client.ReadLine();
  WriteFile(live, "");
  kill(server->process().pid(), SIGHUP);
  // The reload is told as refused, with what stays in service; never as done.
  EXPECT_TRUE(WaitFor([&] {
    return server->Log().find(
               "reload refused: no file loaded, the databases in service stay as "
               "they were (live)") != std::string::npos;
  })) << server->Log();
  EXPECT_EQ(server->Log().find("reloaded:"), std::string::npos) << server->Log();
  EXPECT_NE(server->Log().find("did not load (no cards in " + live + "); the loaded copy stays"),
            std::string::npos)
      << server->Log();
  EXPECT_EQ(client.Ask("DEFINE live cat").substr(0, 4), "150 ");
  EXPECT_EQ(server->process().Stop(SIGTERM), 0) << server->Log();
}

// The lines of the explanation of `error` for `file`, but the command (the server's own).
std::vector<std::string> ExplanationLines(const std::exception& error, const std::string& file) {
  std::vector<std::string> lines;
  const std::string text = ExplainLoadFailure(error, file, "M");
  for (size_t start = 0; start < text.size();) {
    const size_t end = std::min(text.find('\n', start), text.size());
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  lines.pop_back();
  return lines;
}

// The dictionary files that would hang the server (a FIFO), fill its memory (/dev/zero) or have
// it read 3 GiB of holes: refused at once at start (the server does not start) and on a
// reload (the loaded copy stays), each time with the loader's message and the explanation.
TEST_F(DictdHardened, HostileDictionaryFilesAreRefusedAtStartAndOnReload) {
  struct Row {
    const char* name;
    HostileFile kind;
    std::string why;  // the loader's message; %s the file
    std::function<std::vector<std::string>(const std::string&)> explanation;
  } rows[] = {
      {"a FIFO", HostileFile::kFifo, "Cannot open file \"%s\". Not a regular file",
       [](const std::string& f) { return ExplanationLines(ENotRegularFile(f), f); }},
      {"/dev/zero", HostileFile::kDevZero, "Cannot open file \"%s\". Not a regular file",
       [](const std::string& f) { return ExplanationLines(ENotRegularFile(f), f); }},
      {"3 GiB of holes", HostileFile::kSparse3GiB,
       "The dictionary file is larger than 1073741824 bytes",
       [](const std::string& f) { return ExplanationLines(EDictionaryFileTooLarge(), f); }},
  };
  // The loader's message of `file`.
  const auto Why = [](std::string text, const std::string& file) {
    if (const size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, file);
    return text;
  };
  const std::string live = Dic("live.dat", {"cat  _n. кот"});
  auto server = Start({"--dict", "live=" + live});
  Client client(server->port());
  client.ReadLine();
  int reloads = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string bad = dir_.Path(std::string("bad-") + std::to_string(reloads) + ".dat");
    MakeHostileFile(bad, row.kind);
    const std::string why = Why(row.why, bad);

    const auto refused =
        RunCommand({TOLKAR_DICTD_PATH, "--dict", "x=" + bad, "--listen", "127.0.0.1:0"});
    EXPECT_EQ(refused.status, 1) << refused.output;
    EXPECT_NE(refused.output.find("database x: " + why + "\n"), std::string::npos)
        << refused.output;
    for (const std::string& line : row.explanation(bad)) {
      EXPECT_NE(refused.output.find(line), std::string::npos) << line << "\n" << refused.output;
    }
    EXPECT_NE(refused.output.find("not started"), std::string::npos) << refused.output;

    ASSERT_EQ(rename(bad.c_str(), live.c_str()), 0);
    kill(server->process().pid(), SIGHUP);
    ++reloads;
    ASSERT_TRUE(WaitFor([&] { return Count(server->Log(), "reload refused:") == size_t(reloads); }))
        << server->Log();
    const std::string log = server->Log();
    EXPECT_NE(log.find("did not load (" + Why(row.why, live) + "); the loaded copy stays"),
              std::string::npos)
        << log;
    for (const std::string& line : row.explanation(live)) {
      EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
    EXPECT_EQ(client.Ask("DEFINE live cat").substr(0, 4), "150 ");
    if (kResidentSizeMeans) {
      EXPECT_LT(dictd_test::ResidentKb(server->process().pid()), 256 * 1024) << "kB";
    }
    ASSERT_EQ(unlink(live.c_str()), 0);
    WriteFile(live, MakeDic({"cat  _n. кот"}));
  }
  rusage children{};
  getrusage(RUSAGE_CHILDREN, &children);
  EXPECT_LT(children.ru_maxrss, 256 * 1024) << "kB";
  EXPECT_EQ(server->process().Stop(SIGTERM), 0) << server->Log();
}

// A dic.dat whose stream inflates past the 2 GiB limit: refused at start and on a reload with
// the limit and the fix. It inflates to the limit twice, seconds and 2 GiB; it runs only with
// TOLKAR_HUGE_TESTS.
TEST_F(DictdHardened, StreamPastTheInflatedLimit) {
  if (std::getenv("TOLKAR_HUGE_TESTS") == nullptr) GTEST_SKIP() << "set TOLKAR_HUGE_TESTS=1";
  const std::string bomb = dir_.Path("bomb.dat");
  WriteFile(bomb, ZerosStream(2100));
  const std::string why = "The dictionary inflates to more than 2147483647 bytes";
  const auto refused =
      RunCommand({TOLKAR_DICTD_PATH, "--dict", "x=" + bomb, "--listen", "127.0.0.1:0"});
  EXPECT_EQ(refused.status, 1) << refused.output;
  EXPECT_NE(refused.output.find("database x: " + why + "\n"), std::string::npos) << refused.output;
  for (const std::string& line : ExplanationLines(EDictionaryTooLarge(kMaxInflatedSize), bomb)) {
    EXPECT_NE(refused.output.find(line), std::string::npos) << line << "\n" << refused.output;
  }
  const std::string live = Dic("live.dat", {"cat  _n. кот"});
  auto server = Start({"--dict", "live=" + live});
  ASSERT_EQ(rename(bomb.c_str(), live.c_str()), 0);
  kill(server->process().pid(), SIGHUP);
  ASSERT_TRUE(WaitFor([&] { return Count(server->Log(), "reload refused:") == 1; }))
      << server->Log();
  EXPECT_NE(server->Log().find("did not load (" + why + "); the loaded copy stays"),
            std::string::npos)
      << server->Log();
  Client client(server->port());
  client.ReadLine();
  EXPECT_EQ(client.Ask("DEFINE live cat").substr(0, 4), "150 ");
  EXPECT_EQ(server->process().Stop(SIGTERM), 0) << server->Log();
}

TEST_F(DictdHardened, ASighupStormDuringAReloadGivesOneMoreAndSearchesGoOn) {
  const std::string fixed = Dic("fixed.dat", {"cat  _n. кот", "home  _n. дом"});
  const std::string live = dir_.Path("live.dat");
  // 1,500,000 cards: a reload of them takes a second or more, much longer than the storm of
  // signals below (a FIFO, which would hold it as long as the test liked, is refused).
  WriteFile(live, Compress(GenerateCards(1'500'000), 1));
  // --log commands: every SIGHUP during a reload has its line, so the test waits for each.
  auto server = Start({"--threads", "1", "--log", "commands", "--dict", "fixed=" + fixed, "--dict",
                       "live=" + live});
  ASSERT_NE(server->port(), 0);
  const pid_t pid = server->process().pid();
  kill(pid, SIGHUP);
  ASSERT_TRUE(
      WaitFor([&] { return server->Log().find("SIGHUP: reloading") != std::string::npos; }));
  // Twenty more, each sent once the one before was handled (signals sent faster would merge
  // into one), all during the first reload.
  for (size_t i = 1; i <= 20; ++i) {
    kill(pid, SIGHUP);
    ASSERT_TRUE(WaitFor([&] { return Count(server->Log(), "SIGHUP during a reload") == i; }))
        << i << "\n"
        << server->Log();
  }
  // The reload holds neither the look-ups nor the searches.
  Client client(server->port());
  client.ReadLine();
  EXPECT_EQ(client.Ask("DEFINE fixed cat").substr(0, 4), "150 ");
  EXPECT_EQ(client.Ask("MATCH fixed translation дом").substr(0, 4), "152 ");
  // Put in place whole (the running reload keeps the file it opened): the reload that follows
  // reads it, whenever the running one ends.
  WriteFile(live + ".new", MakeDic({"second  _n. второе"}));
  ASSERT_EQ(rename((live + ".new").c_str(), live.c_str()), 0);
  // The first reload, of the large file, takes a second, or many under the sanitizers.
  ASSERT_TRUE(
      WaitFor([&] { return Count(server->Log(), "reloaded:") == 2; }, std::chrono::seconds(120)))
      << server->Log();
  // A third reload would start in the handler that logs the second's end, before the event loop
  // (the only one) takes this command, so its line comes before the command's.
  EXPECT_EQ(client.Ask("DEFINE live second").substr(0, 4), "150 ");
  ASSERT_TRUE(WaitFor([&] { return Count(server->Log(), "DEFINE live:") == 1; })) << server->Log();
  const std::string log = server->Log();
  EXPECT_EQ(Count(log, "SIGHUP: reloading"), 2u) << log;
  EXPECT_EQ(Count(log, "one more reload follows it"), 1u) << log;
  EXPECT_EQ(server->process().Stop(SIGTERM), 0) << server->Log();
}

TEST_F(DictdHardened, AClosedClientsSearchIsDropped) {
  // Long scans on one search thread: the searches of clients that leave wait in its queue.
  std::vector<std::string> cards;
  for (int i = 0; i < 150'000; ++i) {
    // Each card holds both "текста" and "номер", so the two queries of this test match all 150,000
    // cards.
    cards.push_back("w" + std::to_string(i) + "  _n. какое-то длинное слово номер " +
                    std::to_string(i) + " и ещё немного текста для поиска");
  }
  auto server =
      Start({"--threads", "1", "--log", "commands", "--dict", "big=" + Dic("big.dat", cards)});
  ASSERT_NE(server->port(), 0);
  for (int i = 0; i < 30; ++i) {
    Client c(server->port());
    c.ReadLine();
    c.Send("MATCH big translation текста\r\n");
  }  // each closes at once
  Client bystander(server->port());
  bystander.ReadLine();
  EXPECT_EQ(bystander.Ask("DEFINE big w7").substr(0, 4), "150 ");
  // Thirty such lines mean that the server has noticed all the departures; the bystander is still
  // connected and adds none.
  EXPECT_TRUE(WaitFor([&] { return Count(server->Log(), "closed after") >= 30; })) << server->Log();
  // This search queues behind those of the clients that left, so its answer also shows that the
  // queue has moved on. The number of matches is cut to the limit of 999.
  const std::string answer = bystander.Ask("MATCH big translation номер");
  EXPECT_TRUE(answer.starts_with("152 999 matches found")) << answer.substr(0, 100);
  const std::string log = server->Log();
  // A search is dropped while it waits in the queue and stopped while it runs. Twenty of thirty
  // leaves room for those that finish before the server sees their client go.
  EXPECT_GE(Count(log, "search dropped: the connection closed") +
                Count(log, "search stopped: the connection closed"),
            20u)
      << log;
  EXPECT_GE(Count(log, "search dropped"), 1u) << log;
  EXPECT_EQ(server->process().Stop(SIGTERM), 0) << server->Log();
}

TEST_F(DictdHardened, UnreadStandardErrorDropsLinesAndKeepsTheMemory) {
  const std::string fifo = dir_.Path("unread.log");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // O_NONBLOCK lets this open return before there is a writer, and makes the reads at the end
  // return instead of waiting when the FIFO is empty. With a reader present, the server's side can
  // be opened without blocking too.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // read only at the end
  ASSERT_GE(reader, 0);
  auto server =
      Start({"--log", "commands", "--dict", "test=" + Dic("t.dat", {"cat  _n. кот"})}, "unread");
  ASSERT_NE(server->port(), 0);
  const pid_t pid = server->process().pid();
  const int64_t before = dictd_test::ResidentKb(pid);
  std::vector<std::thread> clients;
  for (int t = 0; t < 4; ++t) {
    // The port is copied into the lambda, so the threads do not touch `server`.
    clients.emplace_back([port = server->port()] {
      Client c(port);
      c.ReadLine();
      for (int round = 0; round < 50; ++round) {
        std::string many;
        for (int i = 0; i < 200; ++i) many += "DEFINE test cat\r\n";
        // The 200 commands go out in one piece and their answers are read before the next round.
        // Answers therefore do not pile up, and growth of the server would come from the log
        // lines: 4 threads * 50 rounds * 200 commands = 40,000.
        c.Send(many);
        for (int i = 0; i < 200; ++i) c.ReadAnswer();
      }
    });
  }
  for (std::thread& t : clients) t.join();  // 40,000 commands, a log line each
  const int64_t after = dictd_test::ResidentKb(pid);
  std::printf("resident kB: before %lld, after 40,000 commands %lld\n",
              static_cast<long long>(before), static_cast<long long>(after));
  if (kResidentSizeMeans && before > 0) {
    EXPECT_LT(after - before, 16 * 1024) << "kB";
  }
  // Once standard error is read again, the count of the dropped lines follows.
  std::string text;
  // Each poll empties the FIFO, which gives the server room to write again. `text` keeps what
  // earlier polls read, so a phrase split between two reads is still found.
  EXPECT_TRUE(WaitFor([&] {
    char buffer[65536];
    ssize_t n = 0;
    while ((n = read(reader, buffer, sizeof buffer)) > 0) text.append(buffer, n);
    return text.find("log lines dropped") != std::string::npos;
  })) << text.size();
  // The server is stopped before the reader is closed, because writing to a FIFO without a reader
  // raises SIGPIPE or fails with EPIPE.
  EXPECT_EQ(server->process().Stop(SIGTERM), 0);
  close(reader);
}

TEST_F(DictdHardened, EveryLocalClientIsServed) {
  // Must come before Start: a child process inherits the limit, and the server needs a descriptor
  // for each connection just as this process does.
  if (!dictd_test::RaiseOpenFiles(700)) GTEST_SKIP() << "the hard limit of open files is below 700";
  auto server = Start({"--dict", "test=" + Dic("t.dat", {"cat  _n. кот"})});
  ASSERT_NE(server->port(), 0);
  std::vector<std::unique_ptr<Client>> clients;
  // All 256 connections are open together before the first greeting is read, so none can take a
  // place that another has given up.
  for (int i = 0; i < 256; ++i) clients.push_back(std::make_unique<Client>(server->port()));
  int greeted = 0;
  for (auto& c : clients) greeted += c->ReadLine().starts_with("220 ") ? 1 : 0;
  EXPECT_EQ(greeted, 256) << "all from 127.0.0.1, beyond the per-address limit of 32";
  EXPECT_EQ(clients.back()->Ask("DEFINE test cat").substr(0, 4), "150 ");
  EXPECT_EQ(server->process().Stop(SIGTERM), 0);
}

TEST_F(DictdHardened, StalledReadersShareOneBudgetAndTheMemoryComesBack) {
  // Answers of about 6 MB, more than the kernel buffers of a connection take.
  std::vector<std::string> cards;
  for (int i = 0; i < 60; ++i) {
    std::string card = "big  _n.";
    while (card.size() < 100'000) card += " огромный";
    cards.push_back(card);
  }
  auto server = Start({"--threads", "2", "--max-answer", "16777216", "--max-buffered", "16777216",
                       "--command-timeout", "3", "--dict", "test=" + Dic("big.dat", cards)});
  ASSERT_NE(server->port(), 0);
  const pid_t pid = server->process().pid();
  {
    Client warm(server->port());  // the card texts are made and kept once
    warm.ReadLine();
    ASSERT_TRUE(warm.Ask("DEFINE test big").starts_with("150 60 definitions retrieved"));
  }
  const int64_t before = dictd_test::ResidentKb(pid);
  std::vector<std::unique_ptr<Client>> stalled;
  int refused = 0;
  int64_t peak = before;
  for (int i = 0; i < 30; ++i) {
    auto c = std::make_unique<Client>(server->port(), std::chrono::seconds(2));
    const int small = 4096;
    setsockopt(c->fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    c->ReadLine();
    c->Send("DEFINE test big\r\n");
    char first[4] = {};
    if (recv(c->fd(), first, sizeof first, MSG_WAITALL) == 4 &&
        std::string_view(first, 4) == "420 ") {
      ++refused;
    }
    peak = std::max(peak, dictd_test::ResidentKb(pid));
    stalled.push_back(std::move(c));
  }
  EXPECT_GE(refused, 20) << "30 answers of 6 MB against a budget of 16 MB";
  stalled.clear();  // gone: their answers are let go
  EXPECT_TRUE(WaitFor([&] { return Count(server->Log(), "closed after") >= 31; })) << server->Log();
  // The last answer is let go a moment after its connection's line: wait, boundedly, for the
  // memory to come back.
  int64_t after = 0;
  WaitFor([&] {
    after = dictd_test::ResidentKb(pid);
    return !kResidentSizeMeans || before <= 0 || after - before < 8 * 1024;
  });
  std::printf("resident kB: before %lld, peak %lld, after %lld\n", static_cast<long long>(before),
              static_cast<long long>(peak), static_cast<long long>(after));
  if (kResidentSizeMeans && before > 0) {
    EXPECT_LT(peak - before, 64 * 1024) << "kB, where 30 held answers would take 180 MB";
    EXPECT_LT(after - before, 8 * 1024) << "kB";
  }
  EXPECT_EQ(server->process().Stop(SIGTERM), 0) << server->Log();
}

TEST_F(DictdHardened, CommandLineFaults) {
  const std::string dic = Dic("t.dat", {"cat  _n. кот"});
  // A port file that cannot be written stops the start.
  const auto unwritable = RunCommand({TOLKAR_DICTD_PATH, "--dict", "t=" + dic, "--listen",
                                      "127.0.0.1:0", "--port-file", dir_.Path("no/such/port")});
  // A start that fails gives status 1, a wrong option such as the --log level below gives 2.
  EXPECT_EQ(unwritable.status, 1) << unwritable.output;
  EXPECT_NE(unwritable.output.find("cannot write the port into " + dir_.Path("no/such/port")),
            std::string::npos)
      << unwritable.output;
  const auto level = RunCommand({TOLKAR_DICTD_PATH, "--log", "loud"});
  EXPECT_EQ(level.status, 2);
  EXPECT_NE(level.output.find("option '--log' needs errors, connections or commands"),
            std::string::npos);

  // A host name to listen on; only the connections at --log connections; each line stamped.
  dictd_test::Process named({TOLKAR_DICTD_PATH, "--dict", "t=" + dic, "--listen", "localhost:0",
                             "--port-file", dir_.Path("named.port")},
                            dir_.Path("named.log"));
  uint16_t port = 0;
  WaitFor([&] {
    const std::string text = ReadFile(dir_.Path("named.port"));
    // The number is taken only once its line end is there. Without that check, a file caught half
    // written could give 41 for port 41234.
    if (!text.empty() && text.back() == '\n') port = static_cast<uint16_t>(std::stoi(text));
    return port != 0;
  });
  ASSERT_NE(port, 0) << ReadFile(dir_.Path("named.log"));
  {
    Client c(port);  // localhost's first IPv4 address: loopback
    c.ReadLine();
    EXPECT_EQ(c.Ask("DEFINE t cat").substr(0, 4), "150 ");
  }
  // The log is read after the server has ended, so its last lines are in it.
  EXPECT_EQ(named.Stop(SIGTERM), 0);
  const std::string log = ReadFile(dir_.Path("named.log"));
  EXPECT_NE(log.find("listening on localhost (127."), std::string::npos) << log;
  EXPECT_NE(log.find(" open from 127.0.0.1:"), std::string::npos) << log;
  EXPECT_EQ(log.find("DEFINE"), std::string::npos) << log;
  for (size_t at = 0; at < log.size(); at = log.find('\n', at) + 1) {
    const std::string line = log.substr(at, log.find('\n', at) - at);
    // The places fit a stamp of the form YYYY-MM-DDThh:mm:ss.mmmZ, 24 characters from 0 to 23. The
    // 14 characters after it are a blank, the program's name and a colon.
    EXPECT_TRUE(line.size() > 25 && line[4] == '-' && line[10] == 'T' && line[23] == 'Z' &&
                line.substr(24, 14) == " tolkar-dictd:")
        << line;
  }
}

TEST_F(DictdHardened, NoTimestampsWhenStandardErrorIsTheJournal) {
  // The log file stands for the journal's stream: JOURNAL_STREAM names its device and inode.
  const std::string journal = dir_.Path("journal.log");
  // The file must exist before the start, because its device and inode go into the variable.
  // Writing to it later keeps the inode.
  WriteFile(journal, "");
  struct stat st {};
  ASSERT_EQ(stat(journal.c_str(), &st), 0);
  setenv("JOURNAL_STREAM", (std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino)).c_str(),
         1);
  auto server =
      Start({"--log", "errors", "--dict", "t=" + Dic("t.dat", {"cat  _n. кот"})}, "journal");
  // The server got its copy of the environment when it started. The variable is removed here so
  // that servers of later tests do not inherit it.
  unsetenv("JOURNAL_STREAM");
  ASSERT_NE(server->port(), 0);
  {
    // A connection is made so that there is something for --log errors to leave out.
    Client c(server->port());
    c.ReadLine();
  }
  EXPECT_EQ(server->process().Stop(SIGTERM), 0);
  const std::string log = server->Log();
  EXPECT_TRUE(log.starts_with("tolkar-dictd: database t: 1 cards from ")) << log;
  EXPECT_EQ(log.find("conn "), std::string::npos) << "--log errors: " << log;
}

// Emacs' dictionary mode reads the answers of a database named "mueller" as KOI8-R: the
// default name must not be one it misreads.
TEST_F(DictdHardened, EmacsShowsTheDefaultDatabasesCyrillic) {
  if (RunCommand({"sh", "-c", "command -v emacs"}).status != 0) {
    GTEST_SKIP() << "emacs is not installed";
  }
  const std::string dic = Dic("dic.dat", {"cat  [k&t] _n. кошка; кот"});
  struct Case {
    std::string name;
    bool readable;
  };
  const std::vector<Case> cases = {{"en-ru", true}, {"mueller", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = Start({"--dict", c.name + "=" + dic}, c.name);
    ASSERT_NE(server->port(), 0);
    // Searches through Emacs' own dictionary client, then writes the buffer it shows into a file.
    // The file is written as UTF-8 whatever coding the answer was read in, so misread letters stay
    // visible as wrong letters.
    const std::string script =
        "(progn (require 'dictionary)"
        " (setq dictionary-server \"127.0.0.1\" dictionary-port " +
        std::to_string(server->port()) +
        ")"
        " (dictionary-search \"cat\" \"" +
        c.name +
        "\")"
        " (with-current-buffer \"*Dictionary*\""
        "  (let ((coding-system-for-write 'utf-8)) (write-region nil nil \"" +
        dir_.Path(c.name + ".txt") + "\"))))";
    // -Q and a HOME in the test's directory keep the user's Emacs settings from changing the
    // result.
    const auto emacs = RunCommand({"emacs", "--batch", "-Q", "--eval", script},
                                  {"HOME=" + dir_.path(), "LC_ALL=C.UTF-8"});
    EXPECT_EQ(emacs.status, 0) << emacs.output;
    const std::string shown = ReadFile(dir_.Path(c.name + ".txt"));
    // This line is plain ASCII, which KOI8-R and UTF-8 encode alike, so it must appear for both
    // names. It shows that the answer arrived, and a missing "кошка; кот" then means misread
    // letters and not a failed search.
    EXPECT_NE(shown.find("From Tolkar dictionary " + c.name + ", 1 cards"), std::string::npos)
        << shown;
    // Checked both ways: if Emacs came to read "mueller" correctly, the test would fail and show
    // that the name need no longer be avoided.
    EXPECT_EQ(shown.find("кошка; кот") != std::string::npos, c.readable) << shown;
    EXPECT_EQ(server->process().Stop(SIGTERM), 0);
  }
  // And the default is that name.
  EXPECT_EQ(cases[0].name, std::string(kDefaultDatabaseName));
}

// Emacs' dictionary mode with its defaults (every database, DEFINE, then MATCH "." when nothing
// is defined, which stops with an error on 552): a form of an English headword and a Russian word
// as running text show the cards they lead to.
TEST_F(DictdHardened, EmacsWithItsDefaultsShowsTheCardsOfTheWordForms) {
  if (RunCommand({"sh", "-c", "command -v emacs"}).status != 0) {
    GTEST_SKIP() << "emacs is not installed";
  }
  const std::string dic =
      Dic("dic.dat", {"cat  [k&t] _n. кошка; кот", "home  _n. дом; at home дома",
                      "house  _n. дом, здание", "mouse  _n. мышь"});
  auto server = Start({"--dict", std::string(kDefaultDatabaseName) + "=" + dic});
  ASSERT_NE(server->port(), 0);
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"houses", {"house =  _n. дом, здание"}},
      {"домами", {"home =  _n. дом; at home дома", "house =  _n. дом, здание"}},
  };
  for (const auto& [word, shown] : cases) {
    SCOPED_TRACE(word);
    const std::string out = dir_.Path("emacs-" + std::to_string(word.size()) + ".txt");
    const std::string script =
        "(progn (require 'dictionary)"
        " (setq dictionary-server \"127.0.0.1\" dictionary-port " +
        std::to_string(server->port()) + ") (dictionary-search \"" + word +
        "\")"
        " (with-current-buffer \"*Dictionary*\""
        "  (let ((coding-system-for-write 'utf-8)) (write-region nil nil \"" +
        out + "\"))))";
    const auto emacs = RunCommand({"emacs", "--batch", "-Q", "--eval", script},
                                  {"HOME=" + dir_.path(), "LC_ALL=C.UTF-8"});
    EXPECT_EQ(emacs.status, 0) << emacs.output;
    const std::string text = ReadFile(out);
    for (const std::string& card : shown) {
      EXPECT_NE(text.find(card), std::string::npos) << text;
    }
    EXPECT_EQ(text.find("мышь"), std::string::npos) << text;
  }
  EXPECT_EQ(server->process().Stop(SIGTERM), 0) << server->Log();
}

}  // namespace
}  // namespace tolkar
