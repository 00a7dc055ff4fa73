// tolkar-dictd: the protocol in-process (command words, answers, strategies), then the real
// server on a free port of 127.0.0.1: the dict client against it, hostile clients, the limits
// and the signals.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "dictd/command_line.h"
#include "dictd/database.h"
#include "dictd/scan_pool.h"
#include "dictd/session.h"
#include "dictd_support.h"
#include "support/make_dic.h"
#include "support/sanitizers.h"
#include "support/w.h"

namespace tolkar {
namespace {

using dictd_test::Client;
using dictd_test::RunCommand;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr bool kSanitized = kUnderAddressSanitizer;

// The expected lists and counts below rest on these cards and their order. "cat" and "Cat" differ
// in case alone, "bobcat" and "catalog" hold the word inside a longer one, "house" has it in its
// translation, ".dot" needs dot-stuffing and "say "hi"" needs quoting. A card added here changes
// the "12 cards" and "13 cards" of the descriptions, and perhaps the match lists.
const std::vector<std::string> kCards = {
    "bobcat  _n. рысь",
    "cat  [k&t] _n. кошка; кот",
    "Cat  _n. катер",
    "catalog  _n. каталог, перечень",
    "hat  _n. шляпа",
    "home  [h@Um] _n. дом; at home дома",
    "homeless  _a. бездомный",
    "hose  _n. шланг",
    "house  _n. дом, здание; a cat's house",
    ".dot  _n. точка в начале строки",
    "say \"hi\"  _v. поздороваться",
    "a line without a pair of blanks",
};

size_t Count(const std::string& text, std::string_view what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Waits up to 10 s for `done`.
template <typename Done>
bool WaitFor(Done done) {
  const auto end = Clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return true;
}

// One card of about 100,000 characters: answers that fill the socket buffers.
std::string BigCard() {
  // size() counts UTF-8 bytes: a round adds 17 (a blank and eight letters of two bytes), so the 8
  // bytes of the start grow to 99,016.
  std::string card = "big  _n.";
  while (card.size() < 99'000) card += " огромный";
  return card;
}

// The order matters: "!" takes the first database that has the word, so "test" must stand before
// "second". Both have "cat", and "dog" is in the second alone, which lets the tests tell "!" from
// "*".
Catalog TestCatalog() {
  Catalog catalog;
  catalog.push_back(
      std::make_shared<const Database>("test", "dir/test.dat", MakeDictionary(kCards)));
  catalog.push_back(std::make_shared<const Database>(
      "second", "second.dat",
      MakeDictionary({"cat  _n. кот (второй словарь)", "dog  _n. собака"})));
  return catalog;
}

// The words of a 152 answer, as the client reads them.
std::vector<std::string> MatchedWords(const std::string& wire) {
  std::vector<std::string> words;
  size_t at = 0;
  // Finds the lines of the database "test" alone. The pattern is 8 characters long with its CRLF
  // and the opening quote, so the step of 8 lands on the first letter of the word.
  while ((at = wire.find("\r\ntest \"", at)) != std::string::npos) {
    at += 8;
    std::string word;
    while (at < wire.size() && wire[at] != '"') {
      // A backslash makes the next character part of the word, which undoes Quote: the escaped
      // quotes of say "hi" do not end it.
      if (wire[at] == '\\') ++at;
      word += wire[at++];
    }
    words.push_back(word);
  }
  return words;
}

// Quotes may begin or end inside a word and join what they touch: a"b c"d is the one word "ab cd",
// and 'it''s' is "its". An empty pair of quotes is an empty word, while a blank line has no words
// at all. An open quote or a backslash at the end gives nullopt, which is not the same as no
// words: Session answers the first with 501 and the second with 500.
TEST(SplitCommandLine, WordsAndQuotes) {
  using Words = std::vector<std::string>;
  const std::vector<std::pair<std::string, std::optional<Words>>> cases = {
      {"DEFINE * cat", Words{"DEFINE", "*", "cat"}},
      {"  define\t!  \"ice cream\"  ", Words{"define", "!", "ice cream"}},
      {"MATCH db . 'it''s'", Words{"MATCH", "db", ".", "its"}},
      {R"(MATCH db exact "say \"hi\"")", Words{"MATCH", "db", "exact", "say \"hi\""}},
      {R"(d db "")", Words{"d", "db", ""}},
      {R"(d db a"b c"d)", Words{"d", "db", "ab cd"}},
      {"", Words{}},
      {" \t ", Words{}},
      {"DEFINE db \"open", std::nullopt},
      {"DEFINE db 'x\\", std::nullopt},
      {"DEFINE db x\\", std::nullopt},
  };
  for (const auto& [line, words] : cases) EXPECT_EQ(SplitCommandLine(line), words) << line;
  // The reverse of the splitting: the word is put in double quotes, and quotes and backslashes
  // inside it are escaped. The strategy test builds its command lines with it.
  EXPECT_EQ(Quote(R"(a"b\c)"), R"("a\"b\\c")");
}

// Two neighbouring letters swapped count as one edit, so "hmoe" is near "home". "hmeo" is not, as
// it needs two, and neither is "house", which needs a replaced letter and an inserted one.
TEST(WithinOneEdit, InsertDeleteReplaceSwap) {
  const std::vector<std::tuple<std::string, std::string, bool>> cases = {
      {"home", "home", true},  {"home", "hom", true},   {"home", "hme", true},
      {"home", "homes", true}, {"home", "xhome", true}, {"home", "hose", true},
      {"home", "hmoe", true},  {"home", "ohme", true},  {"home", "hoem", true},
      {"home", "hm", false},   {"home", "hmeo", false}, {"home", "house", false},
      {"", "a", true},         {"", "ab", false},       {"ab", "ba", true},
  };
  for (const auto& [a, b, near] : cases) {
    // Asked both ways round, since an insertion seen from one side is a deletion seen from the
    // other.
    EXPECT_EQ(WithinOneEdit(a, b), near) << a << " / " << b;
    EXPECT_EQ(WithinOneEdit(b, a), near) << b << " / " << a;
  }
}

// SHOW STRAT's list, in its order: the headword strategies, then the window's, each of which
// runs the mode that names it with that mode's options.
TEST(Database, StrategiesAndTheSearchesTheyRun) {
  struct Row {
    const char* name;
    const char* description;
    bool indexed;
    std::optional<WindowStrategy> window;
  } rows[] = {
      {"exact", "Match headwords exactly", true, std::nullopt},
      {"prefix", "Match prefixes of headwords", true, std::nullopt},
      {"substring", "Match substrings of headwords", false, std::nullopt},
      {"suffix", "Match suffixes of headwords", false, std::nullopt},
      {"lev", "Match headwords within Levenshtein distance one", false, std::nullopt},
      {"word", "Match cards holding the whole word, ranked (at most 999)", false,
       WindowStrategy{SearchMode::kInTranslation, true, false}},
      {"translation",
       "Match cards holding the text anywhere, ranked (at most 999); Russian finds English", false,
       WindowStrategy{SearchMode::kInTranslation, false, false}},
      {"forms",
       "Match the headword, else the bases of its form or what its card points to; Russian finds "
       "English",
       false, WindowStrategy{SearchMode::kExact, false, true}},
  };
  const std::vector<StrategyInfo>& listed = Strategies();
  ASSERT_EQ(listed.size(), std::size(rows));
  for (size_t i = 0; i < listed.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(listed[i].name, row.name);
    EXPECT_EQ(listed[i].description, row.description);
    EXPECT_EQ(listed[i].indexed, row.indexed);
    EXPECT_EQ(StrategyNamed(row.name), listed[i].strategy);
    ASSERT_EQ(listed[i].window.has_value(), row.window.has_value());
    if (row.window) {
      EXPECT_EQ(listed[i].window->mode, row.window->mode);
      EXPECT_EQ(listed[i].window->whole_word, row.window->whole_word);
      EXPECT_EQ(listed[i].window->forms, row.window->forms);
    }
  }
}

TEST(Database, StrategiesFindTheseHeadwords) {
  const Catalog catalog = TestCatalog();
  Session session;
  const std::vector<std::tuple<std::string, std::string, std::vector<std::string>>> cases = {
      {"exact", "cat", {"cat", "Cat"}},
      {"exact", "CAT", {"cat", "Cat"}},
      {"prefix", "cat", {"cat", "Cat", "catalog"}},
      {"substring", "at", {"bobcat", "cat", "Cat", "catalog", "hat"}},
      {"suffix", "cat", {"bobcat", "cat", "Cat"}},
      {"lev", "hose", {"home", "hose", "house"}},
      {".", "hom", {"home"}},
      // The window's "in translation": exact cards first, then by where the word stands.
      {"translation", "cat", {"cat", "Cat", "catalog", "bobcat", "house"}},
      // ... and with "whole word": bobcat and catalog hold it only inside a longer word.
      {"word", "cat", {"cat", "Cat", "house"}},
      // Russian finds the English cards.
      {"translation", "дом", {"house", "home", "homeless"}},
      {"word", "ДОМ", {"home", "house"}},
      {"exact", "say \"hi\"", {"say \"hi\""}},
      {"substring", "zz", {}},
      // What the window shows with its word forms: the first exact card only, else the bases.
      {"forms", "cat", {"cat"}},
      {"forms", "cats", {"cat"}},
      {"forms", "HOUSES", {"house"}},
      {"forms", "дом", {"house", "home"}},
      {"forms", "xyzzy", {}},
      {"forms", "\xff\xfe\x80s", {}},  // not UTF-8
      {"forms", "...", {}},
  };
  for (const auto& [strategy, word, expected] : cases) {
    const Answer answer =
        session.Handle("MATCH test " + strategy + " " + Quote(word), catalog, ServerFacts{});
    EXPECT_EQ(MatchedWords(answer.wire), expected) << strategy << " " << word;
    if (expected.empty()) {
      EXPECT_EQ(answer.wire, "552 No match\r\n");
    } else {
      EXPECT_TRUE(
          answer.wire.starts_with("152 " + std::to_string(expected.size()) + " matches found\r\n"))
          << answer.wire;
      EXPECT_TRUE(answer.wire.ends_with("\r\n.\r\n250 ok\r\n")) << answer.wire;
    }
  }
}

TEST(Database, TranslationStopsAt999Cards) {
  std::vector<std::string> cards;
  for (int i = 0; i < 1500; ++i) cards.push_back("w" + std::to_string(i) + "  _n. дом");
  const Database db("big", "big.dat", MakeDictionary(cards));
  EXPECT_EQ(db.Match(Strategy::kTranslation, W("дом")).size(), 999u);
  EXPECT_EQ(db.Match(Strategy::kPrefix, "w1").size(), 611u);  // w1, w10..w19, w100..w199, ...
  // The status line says how many cards hold the word when the 999 cut them; the count stays
  // the number of lines that follow. The window's whole word counts as the window has it.
  Catalog catalog;
  catalog.push_back(std::make_shared<const Database>("big", "big.dat", MakeDictionary(cards)));
  cards.resize(600);
  catalog.push_back(std::make_shared<const Database>("small", "s.dat", MakeDictionary(cards)));
  Session session;
  auto status = [&](const std::string& line) {
    const std::string wire = session.Handle(line, catalog, {}).wire;
    return wire.substr(0, wire.find("\r\n"));
  };
  EXPECT_EQ(status("MATCH big translation дом"),
            "152 999 matches found; 1500 cards hold the word, the first 999 shown");
  EXPECT_EQ(status("MATCH big word дом"),
            "152 999 matches found; 1500 cards hold the word, the first 999 shown");
  EXPECT_EQ(status("MATCH * translation дом"),
            "152 1599 matches found; 2100 cards hold the word, the first 999 of each database "
            "shown");
  EXPECT_EQ(status("MATCH small translation дом"), "152 600 matches found");
  EXPECT_EQ(status("MATCH big translation w14"), "152 111 matches found");  // w14, w14x, w14xx
}

// Compares the whole wire text: a 150 with the count, then for each card a 151 line and a text
// closed by a lone full stop, and one 250 at the end. In the text, " =  " stands between headword
// and body, and the card's [k&t] is shown as [kæt].
TEST(Session, DefineShowsTheCardsAsPlainText) {
  const Catalog catalog = TestCatalog();
  Session session;
  EXPECT_EQ(session.Handle("DEFINE test cat", catalog, {}).wire,
            "150 2 definitions retrieved\r\n"
            "151 \"cat\" test \"Tolkar dictionary test, 12 cards\"\r\n"
            "cat =  [kæt] _n. кошка; кот\r\n.\r\n"
            "151 \"Cat\" test \"Tolkar dictionary test, 12 cards\"\r\n"
            "Cat =  _n. катер\r\n.\r\n"
            "250 ok\r\n");
  // A text line that begins with a full stop is sent with one more.
  EXPECT_EQ(session.Handle("DEFINE test .dot", catalog, {}).wire,
            "150 1 definitions retrieved\r\n"
            "151 \".dot\" test \"Tolkar dictionary test, 12 cards\"\r\n"
            "..dot =  _n. точка в начале строки\r\n.\r\n250 ok\r\n");
  // "*" asks every database, "!" the first that has the word.
  auto count = [&](const std::string& line) {
    // The first status line is enough here, since it carries the number of cards or words found.
    const std::string wire = session.Handle(line, catalog, {}).wire;
    return wire.substr(0, wire.find("\r\n"));
  };
  // "test" gives cat and Cat and "second" one more cat, hence 3. With "!" the search stops after
  // "test" with 2, and for "dog" it passes over "test" and finds 1 in "second".
  EXPECT_EQ(count("DEFINE * cat"), "150 3 definitions retrieved");
  EXPECT_EQ(count("DEFINE ! cat"), "150 2 definitions retrieved");
  EXPECT_EQ(count("DEFINE ! dog"), "150 1 definitions retrieved");
  EXPECT_EQ(count("MATCH ! exact cat"), "152 2 matches found");
  // Three words from "test" (cat, Cat, catalog) and one from "second".
  EXPECT_EQ(count("MATCH * prefix ca"), "152 4 matches found");
  EXPECT_EQ(count("D test \" cat \""), "150 2 definitions retrieved");  // trimmed as the window
}

// Without options a client asks DEFINE, then MATCH with the default strategy: a word without a
// card of its own gets the cards of its word forms, each under its own headword, while the
// named strategies stay strict.
TEST(Session, DefaultsTryTheWordForms) {
  const Catalog catalog = TestCatalog();
  Session session;
  const std::string db = " test \"Tolkar dictionary test, 12 cards\"\r\n";
  EXPECT_EQ(session.Handle("DEFINE test houses", catalog, {}).wire,
            "150 1 definitions retrieved; no card of the word itself, the cards its word forms "
            "lead to\r\n"
            "151 \"house\"" +
                db + "house =  _n. дом, здание; a cat's house\r\n.\r\n250 ok\r\n");
  const std::string russian = session.Handle("DEFINE * дом", catalog, {}).wire;
  EXPECT_TRUE(russian.starts_with("150 2 definitions retrieved; no card of the word itself"))
      << russian;
  EXPECT_NE(russian.find("\r\n151 \"home\"" + db + "home =  [həʊm]"), std::string::npos) << russian;
  EXPECT_NE(russian.find("\r\n151 \"house\"" + db), std::string::npos) << russian;
  EXPECT_EQ(session.Handle("DEFINE test cat", catalog, {}).summary, "DEFINE test: 150 2");
  EXPECT_EQ(session.Handle("DEFINE test houses", catalog, {}).summary,
            "DEFINE test: 150 1 by forms");

  const std::vector<std::tuple<std::string, std::vector<std::string>>> matches = {
      {"MATCH test . дом", {"house", "home"}},  // no headword within one edit: the forms, ranked
      {"MATCH test . hom", {"home"}},           // lev finds it: lev alone
      {"MATCH test . houses", {"house"}},       // lev (one letter more) and forms agree
      {"MATCH test lev дом", {}},
      {"MATCH test exact houses", {}},
      {"MATCH test . xyzzy", {}},
  };
  for (const auto& [line, words] : matches) {
    EXPECT_EQ(MatchedWords(session.Handle(line, catalog, {}).wire), words) << line;
  }
  EXPECT_EQ(session.Handle("DEFINE test xyzzy", catalog, {}).wire, "552 No match\r\n");
  // Only a DEFINE that its word forms answer goes to the search pool.
  EXPECT_FALSE(Session::NeedsScan("DEFINE test cat", catalog));
  EXPECT_TRUE(Session::NeedsScan("DEFINE test houses", catalog));
  EXPECT_TRUE(Session::NeedsScan("DEFINE * дом", catalog));
  EXPECT_FALSE(Session::NeedsScan("DEFINE nosuch houses", catalog));
  EXPECT_FALSE(Session::NeedsScan("MATCH test exact houses", catalog));
}

// The status tells the kinds of refusal apart: 500 for a command word that is not known, 501 for a
// known one with the wrong words or an open quote, 502 for the two authentication commands and 503
// for an OPTION the server does not have. None of these closes the connection; QUIT alone does.
TEST(Session, EveryCommandAndItsStatus) {
  const Catalog catalog = TestCatalog();
  // (command line, first status line, whether the connection closes)
  const std::vector<std::tuple<std::string, std::string, bool>> cases = {
      {"CLIENT dict 1.13", "250 ok", false},
      {"STATUS", "210 status: up 7 s, 2 connections open, 9 commands answered", false},
      {"HELP", "113 help text follows", false},
      {"SHOW DB", "110 2 databases present", false},
      {"show databases", "110 2 databases present", false},
      {"SHOW STRAT", "111 8 strategies available", false},
      {"SHOW STRATEGIES", "111 8 strategies available", false},
      {"SHOW INFO test", "112 database information follows", false},
      {"SHOW SERVER", "114 server information follows", false},
      {"OPTION MIME", "250 ok - using MIME headers", false},
      {"DEFINE test xyzzy", "552 No match", false},
      {"DEFINE nosuch cat", "550 Invalid database, use \"SHOW DB\" for list of databases", false},
      {"SHOW INFO nosuch", "550 Invalid database, use \"SHOW DB\" for list of databases", false},
      {"MATCH test nosuch cat", "551 Invalid strategy, use \"SHOW STRAT\" for a list of strategies",
       false},
      {"MATCH nosuch exact cat", "550 Invalid database, use \"SHOW DB\" for list of databases",
       false},
      {"", "500 Syntax error, command not recognized", false},
      {"FROBNICATE", "500 Syntax error, command not recognized", false},
      {"\x01\xff\xfe binary", "500 Syntax error, command not recognized", false},
      {"DEFINE", "501 Syntax error, illegal parameters", false},
      {"DEFINE test", "501 Syntax error, illegal parameters", false},
      {"DEFINE test a b", "501 Syntax error, illegal parameters", false},
      {"MATCH test exact", "501 Syntax error, illegal parameters", false},
      {"SHOW", "501 Syntax error, illegal parameters", false},
      {"SHOW FOO", "501 Syntax error, illegal parameters", false},
      {"DEFINE test \"open", "501 Syntax error, illegal parameters", false},
      {"OPTION", "501 Syntax error, illegal parameters", false},
      {"OPTION FOO", "503 Command parameter not implemented", false},
      {"AUTH user secret", "502 Command not implemented", false},
      {"SASLAUTH PLAIN", "502 Command not implemented", false},
      {"QUIT", "221 Closing connection", true},
  };
  // STATUS must repeat exactly these numbers, so they are chosen to differ from one another: 7 s,
  // 2 connections, 9 commands.
  const ServerFacts facts{
      .host = "h", .uptime_seconds = 7, .open_connections = 2, .commands_answered = 9};
  for (const auto& [line, status, close] : cases) {
    // A new session for each line, because OPTION MIME changes the later answers of its session.
    Session session;
    const Answer answer = session.Handle(line, catalog, facts);
    EXPECT_EQ(answer.wire.substr(0, answer.wire.find("\r\n")), status) << line;
    EXPECT_EQ(answer.close, close) << line;
    EXPECT_TRUE(answer.wire.ends_with("\r\n")) << line;
    // The log line names the command and its outcome, never the word looked up.
    EXPECT_EQ(answer.summary.find("xyzzy"), std::string::npos);
    // The arguments of AUTH must stay out of the log as well, though the command itself is
    // refused.
    EXPECT_EQ(answer.summary.find("secret"), std::string::npos);
  }
  Session session;
  EXPECT_EQ(session.Handle("SHOW DB", catalog, facts).wire,
            "110 2 databases present\r\n"
            "test \"Tolkar dictionary test, 12 cards\"\r\n"
            "second \"Tolkar dictionary second, 2 cards\"\r\n.\r\n250 ok\r\n");
  // The greeting names the host and the program and ends with the capabilities and the message id,
  // in that order.
  EXPECT_TRUE(Session::Banner("h", "<1.2.3@h>").starts_with("220 h tolkar-dictd "));
  EXPECT_TRUE(Session::Banner("h", "<1.2.3@h>").ends_with(" <mime> <1.2.3@h>\r\n"));
}

// Checks the store of finished card texts: a Database built with the width 20 keeps the text of a
// card once it has been made for that width, while other widths go past the store.
TEST(Session, KeptCardTextsAreTheTextsMadeAnew) {
  std::vector<std::string> cards;
  for (int i = 0; i < 50; ++i) {
    // Card i holds a run of 7 * i letters, from none up to 343, so that many runs are longer than
    // the wrap width and have to be cut.
    cards.push_back("w" + std::to_string(i) + "  _n. " + std::string(i * 7, 'x') + " слово " +
                    std::to_string(i) + " .точка");
  }
  Catalog catalog;
  catalog.push_back(std::make_shared<const Database>("c", "c.dat", MakeDictionary(cards), 20));
  const Database& db = *catalog[0];
  // Made on first use, from many threads at once, then kept: every answer is the plain one.
  std::vector<std::thread> threads;
  // Counted in an atomic, as all eight threads add to it, and compared once they have been joined.
  std::atomic<int> wrong{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int n = 0; n < db.cards().count(); ++n) {
        const std::string plain = DotStuffed(CardLines(db.cards().card(n), 20));
        // Whichever thread comes first, the text it hands over is the plain one. A different
        // result would mean a text half written or one kept under another card's number.
        const std::string kept = db.CachedText(n, 20, [&] { return plain; });
        if (kept != plain) ++wrong;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
  // Another width is made anew each time, and a session wraps to its own width.
  EXPECT_EQ(db.CachedText(3, 30, [] { return std::string("fresh"); }), "fresh");
  // The threads have already made card 3 at width 20, so the kept text comes back and not that of
  // the new maker.
  EXPECT_NE(db.CachedText(3, 20, [] { return std::string("fresh"); }), "fresh");
  Session narrow(SessionOptions{.wrap_column = 20});
  Session wide(SessionOptions{.wrap_column = 0});
  const std::string a = narrow.Handle("DEFINE c w30", catalog, {}).wire;
  const std::string b = wide.Handle("DEFINE c w30", catalog, {}).wire;
  // The 210 letters of w30 do not fit behind the headword at width 20, so the first line ends
  // after "_n.". With a wrap column of 0 they follow on the same line.
  EXPECT_NE(a.find("\r\nw30 =  _n.\r\n"), std::string::npos) << a;
  EXPECT_NE(b.find("\r\nw30 =  _n. xxx"), std::string::npos) << b;
  // Without wrapping, the full stop of ".точка" stands inside a line and is not doubled.
  EXPECT_NE(b.find("слово 30 .точка\r\n.\r\n"), std::string::npos) << b;
}

TEST(Session, MimeHeadersAndTheAnswerLimit) {
  const Catalog catalog = TestCatalog();
  Session session;
  session.Handle("OPTION MIME", catalog, {});
  // Each text begins with an empty MIME header, the blank line alone, as dictd's do: a client
  // that reads the lines after a 152 as the list meets no header line to take for a word.
  EXPECT_EQ(session.Handle("DEFINE test hat", catalog, {}).wire,
            "150 1 definitions retrieved\r\n"
            "151 \"hat\" test \"Tolkar dictionary test, 12 cards\"\r\n"
            "\r\n"
            "hat =  _n. шляпа\r\n.\r\n250 ok\r\n");
  EXPECT_EQ(session.Handle("MATCH test exact cat", catalog, {}).wire,
            "152 2 matches found\r\n\r\ntest \"cat\"\r\ntest \"Cat\"\r\n.\r\n250 ok\r\n");
  EXPECT_TRUE(session.Handle("SHOW DB", catalog, {})
                  .wire.starts_with("110 2 databases present\r\n\r\ntest "));
  Session small(SessionOptions{.max_answer_bytes = 100});
  const Answer answer = small.Handle("DEFINE test cat", catalog, {});
  EXPECT_TRUE(answer.wire.starts_with("420 ")) << answer.wire;
  EXPECT_TRUE(answer.close);
}

// A gate the scans of a test wait at until it is opened.
class Gate {
 public:
  void Open() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    opened_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

TEST(ScanPool, OnePeersFloodLeavesAThreadAndYieldsToAnotherPeer) {
  EXPECT_EQ(ScanPool::PerPeerLimit(4), 3u);
  EXPECT_EQ(ScanPool::PerPeerLimit(1), 1u);
  {
    // Four threads: the flooding peer runs three scans at once, never four, and another peer's
    // scan runs meanwhile on the fourth thread.
    ScanPool pool(4, ScanPool::PerPeerLimit(4));
    Gate gate;
    std::atomic<int> started{0};
    std::atomic<bool> other_done{false};
    for (uint64_t i = 1; i <= 5; ++i) {
      pool.Submit("flood", i, [&] {
        ++started;
        gate.Wait();
      });
    }
    ASSERT_TRUE(WaitFor([&] { return started == 3; }));
    pool.Submit("other", 6, [&] { other_done = true; });
    EXPECT_TRUE(WaitFor([&] { return other_done.load(); }));
    EXPECT_EQ(started, 3);
    gate.Open();
    pool.Join();
    EXPECT_EQ(started, 5);
  }
  {
    // One thread: a peer that comes while another's scans wait goes before them.
    ScanPool pool(1, 1);
    Gate gate;
    std::mutex mutex;
    std::vector<std::string> order;
    auto scan = [&](std::string name) {
      return [&, name] {
        const std::lock_guard<std::mutex> lock(mutex);
        order.push_back(name);
      };
    };
    std::atomic<bool> first{false};
    pool.Submit("flood", 1, [&] {
      first = true;
      gate.Wait();
      std::this_thread::sleep_for(milliseconds(5));  // longer than the first guess of a scan
      const std::lock_guard<std::mutex> lock(mutex);
      order.push_back("flood 1");
    });
    ASSERT_TRUE(WaitFor([&] { return first.load(); }));
    pool.Submit("flood", 2, scan("flood 2"));
    pool.Submit("flood", 3, scan("flood 3"));
    pool.Submit("bystander", 4, scan("bystander"));
    gate.Open();
    pool.Join();
    EXPECT_EQ(order, (std::vector<std::string>{"flood 1", "bystander", "flood 2", "flood 3"}));
  }
  {
    // Within one peer: a connection that has had the least goes first, though it came last.
    ScanPool pool(1, 1);
    std::mutex mutex;
    std::vector<int> order;
    auto scan = [&](int n, milliseconds takes = milliseconds(0)) {
      return [&, n, takes] {
        std::this_thread::sleep_for(takes);
        const std::lock_guard<std::mutex> lock(mutex);
        order.push_back(n);
      };
    };
    pool.Submit("user", 1, scan(1, milliseconds(20)));  // connection 1 has had 20 ms
    ASSERT_TRUE(WaitFor([&] {
      const std::lock_guard<std::mutex> lock(mutex);
      return !order.empty();
    }));
    Gate gate;
    std::atomic<bool> holding{false};
    pool.Submit("user", 2, [&] {
      holding = true;
      gate.Wait();
    });
    ASSERT_TRUE(WaitFor([&] { return holding.load(); }));
    pool.Submit("user", 1, scan(11));
    pool.Submit("user", 3, scan(3));  // new: level with connection 2, below connection 1
    gate.Open();
    pool.Forget(1);
    pool.Forget(2);
    pool.Join();
    EXPECT_EQ(order, (std::vector<int>{1, 3, 11}));
  }
  {
    // A connection's next scan may come while its last one is still ending on its thread (its
    // answer goes out from there), and the connection may close meanwhile.
    ScanPool pool(2, 2);
    Gate gate;
    std::atomic<int> ran{0};
    std::atomic<bool> running{false};
    pool.Submit("user", 7, [&] {
      running = true;
      gate.Wait();
      ++ran;
    });
    ASSERT_TRUE(WaitFor([&] { return running.load(); }));
    pool.Submit("user", 7, [&] { ++ran; });
    pool.Forget(7);
    gate.Open();
    pool.Join();
    EXPECT_EQ(ran, 2);
  }
}

// The width counts characters, not bytes: "three четыре" is exactly 12 characters and stays on one
// line. "one two" takes no "three", as that would make 13. The run of 30 letters starts on a new
// line and is cut into 12, 12 and 6.
TEST(CardLines, WrapsAtBlanksAndCutsLongWords) {
  const std::string card = W("word  _n. one two three четыре пять " + std::string(30, 'x'));
  const std::vector<std::string> lines = CardLines(card, 12);
  const std::vector<std::string> expected = {"word =  _n.",  "one two",      "three четыре", "пять",
                                             "xxxxxxxxxxxx", "xxxxxxxxxxxx", "xxxxxx"};
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(CardLines(card, 0).size(), 1u);
  // A tab or another control character inside a card comes out as a blank, so it cannot reach a
  // client's terminal.
  EXPECT_EQ(CardLines(W("tab\there  x\x01y"), 0), std::vector<std::string>{"tab here =  x y"});
  // The full stop is also doubled after a line end inside an element, or a client could take that
  // line for the end of the text. An empty element becomes an empty line, and the lone full stop
  // closes the block.
  EXPECT_EQ(DotStuffed({".a", "b\r\n.c", ""}), "..a\r\nb\r\n..c\r\n\r\n.\r\n");
}

// --- The real server --------------------------------------------------------------------------

class DictdServer : public testing::Test {
 protected:
  // Every server of this fixture serves these 13 cards, the 12 of kCards and the big one.
  void SetUp() override {
    std::vector<std::string> cards = kCards;
    cards.push_back(BigCard());
    WriteFile(dir_.Path("test.dat"), MakeDic(cards));
  }

  std::unique_ptr<dictd_test::Server> Start(std::vector<std::string> args,
                                            std::string_view name = "server") {
    // Put in front, so "test" is the first database even when a test adds another with its own
    // --dict.
    args.insert(args.begin(), {"--dict", "test=" + dir_.Path("test.dat")});
    auto server = std::make_unique<dictd_test::Server>(TOLKAR_DICTD_PATH, args, dir_, name);
    // An ASSERT works only in a function that returns void, so a server that did not start is
    // reported here and still returned with port 0.
    EXPECT_NE(server->port(), 0) << server->Log();
    return server;
  }

  ProgramResult Dict(uint16_t port, std::vector<std::string> args) {
    args.insert(args.begin(), {"dict", "-h", "127.0.0.1", "-p", std::to_string(port)});
    // The UTF-8 locale is for the Russian words on the command line and in the output. HOME points
    // into the scratch folder, so that a .dictrc of the person running the tests has no effect.
    return RunCommand(args, {"LC_ALL=C.UTF-8", "HOME=" + dir_.path()});
  }

  TempDir dir_;
};

// dict prints the matches of a database as "test:  one  two", two blanks between words.
std::vector<std::string> DictMatches(const std::string& output) {
  std::vector<std::string> words;
  const size_t at = output.find("test:");
  if (at == std::string::npos) return words;
  std::string rest = output.substr(at + 5);
  // Reads the rest of this one line, so the expected lists must be short enough for dict to print
  // on a single line.
  rest = rest.substr(0, rest.find('\n'));
  size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && rest[i] == ' ') ++i;
    // Two blanks end a word and a single one belongs to it, so a headword of several words stays
    // whole.
    size_t end = rest.find("  ", i);
    if (end == std::string::npos) end = rest.size();
    if (end > i) words.push_back(rest.substr(i, end - i));
    i = end;
  }
  return words;
}

TEST_F(DictdServer, TheDictClient) {
  if (RunCommand({"sh", "-c", "command -v dict"}).status != 0) {
    GTEST_SKIP() << "the dict client is not installed (scripts/deps installs it)";
  }
  auto server = Start({"--log", "commands"});
  const uint16_t port = server->port();

  auto define = Dict(port, {"-d", "test", "cat"});
  EXPECT_EQ(define.status, 0) << define.output;
  EXPECT_NE(define.output.find("2 definitions found"), std::string::npos) << define.output;
  EXPECT_NE(define.output.find("cat =  [kæt] _n. кошка; кот"), std::string::npos);
  EXPECT_NE(define.output.find("Cat =  _n. катер"), std::string::npos);
  EXPECT_EQ(define.output.find('\x1b'), std::string::npos) << "no terminal escapes";
  EXPECT_EQ(define.output.find("<b>"), std::string::npos) << "no markup";

  const std::vector<std::tuple<std::string, std::string, std::vector<std::string>>> matches = {
      {"exact", "cat", {"cat", "Cat"}},
      {"prefix", "cat", {"cat", "Cat", "catalog"}},
      {"substring", "at", {"bobcat", "cat", "Cat", "catalog", "hat"}},
      {"suffix", "cat", {"bobcat", "cat", "Cat"}},
      {"lev", "hose", {"home", "hose", "house"}},
      {"word", "cat", {"cat", "Cat", "house"}},
      {"translation", "cat", {"cat", "Cat", "catalog", "bobcat", "house"}},
      {"translation", "дом", {"house", "home", "homeless"}},
      {"forms", "houses", {"house"}},
  };
  for (const auto& [strategy, word, expected] : matches) {
    const auto result = Dict(port, {"-d", "test", "-m", "-s", strategy, word});
    EXPECT_EQ(result.status, 0) << strategy << ": " << result.output;
    EXPECT_EQ(DictMatches(result.output), expected) << strategy << " " << word << ":\n"
                                                    << result.output;
  }

  // The README's Russian-English look-up: dict defines every card the strategy finds.
  const auto russian = Dict(port, {"-d", "test", "-s", "translation", "дом"});
  EXPECT_EQ(russian.status, 0) << russian.output;
  const size_t house = russian.output.find("house =  _n. дом, здание");
  const size_t homeless = russian.output.find("homeless =  _a. бездомный");
  const size_t home = russian.output.find("home =  [həʊm] _n. дом; at home дома");
  EXPECT_NE(house, std::string::npos) << russian.output;
  EXPECT_LT(house, home);
  EXPECT_LT(home, homeless);
  EXPECT_NE(homeless, std::string::npos);

  // With dict's defaults (every database, DEFINE, then MATCH with strategy "."): a form of an
  // English headword and a Russian word as running text has it show the cards they lead to.
  const std::vector<std::pair<std::string, std::vector<std::string>>> defaults = {
      {"houses", {"house =  _n. дом, здание"}},
      {"домами", {"home =  [həʊm] _n. дом; at home дома", "house =  _n. дом, здание"}},
  };
  for (const auto& [word, shown] : defaults) {
    const auto result = Dict(port, {word});
    EXPECT_EQ(result.status, 0) << word << ": " << result.output;
    EXPECT_NE(result.output.find(std::to_string(shown.size()) + " definition"), std::string::npos)
        << word << ": " << result.output;
    for (const std::string& card : shown) {
      EXPECT_NE(result.output.find(card), std::string::npos) << word << ": " << result.output;
    }
  }
  // A word close to a headword is offered by the default strategy, as before.
  const auto offered = Dict(port, {"hosue"});
  EXPECT_NE(offered.output.find("perhaps you mean"), std::string::npos) << offered.output;
  EXPECT_NE(offered.output.find("house"), std::string::npos) << offered.output;

  const auto databases = Dict(port, {"-D"});
  EXPECT_NE(databases.output.find("test       Tolkar dictionary test, 13 cards"), std::string::npos)
      << databases.output;
  const auto strategies = Dict(port, {"-S"});
  for (const char* s :
       {"exact", "prefix", "substring", "suffix", "lev", "word", "translation", "forms"}) {
    EXPECT_NE(strategies.output.find(std::string(" ") + s + " "), std::string::npos)
        << s << ":\n"
        << strategies.output;
  }
  const auto info = Dict(port, {"-i", "test"});
  EXPECT_NE(info.output.find("Cards: 13"), std::string::npos) << info.output;

  const auto unknown = Dict(port, {"-d", "nosuch", "cat"});
  EXPECT_EQ(unknown.status, 39) << unknown.output;  // dict's "invalid database"
  EXPECT_NE(unknown.output.find("not a valid database"), std::string::npos) << unknown.output;
  const auto none = Dict(port, {"-d", "test", "xyzzy"});
  EXPECT_EQ(none.status, 20) << none.output;  // dict's "no match"
  EXPECT_NE(none.output.find("No definitions found for \"xyzzy\""), std::string::npos);
  const auto no_match = Dict(port, {"-d", "test", "-m", "-s", "exact", "xyzzy"});
  EXPECT_EQ(no_match.status, 20) << no_match.output;

  EXPECT_EQ(server->process().Stop(SIGTERM), 0) << server->Log();
  const std::string log = server->Log();
  EXPECT_NE(log.find("DEFINE test: 150 2"), std::string::npos) << log;
  // The log holds no word looked up and no card text.
  EXPECT_EQ(log.find("xyzzy"), std::string::npos) << log;
  EXPECT_EQ(log.find("кошка"), std::string::npos) << log;
}

// Runs the cases one after another against a single server while a second thread keeps asking an
// ordinary question. After each case the server must still run and the bystander must have had no
// wrong answer.
TEST_F(DictdServer, HostileClientsLeaveTheOthersServed) {
  // Raised before the server starts, because a child inherits the limit and both sides need a
  // descriptor for each of the 1,000 connections.
  if (!dictd_test::RaiseOpenFiles(1200))
    GTEST_SKIP() << "the hard limit of open files is below 1,200";
  // Time limits of 1 s keep the cases short, and 1,100 connections leave room for the 1,000 idle
  // ones, the bystander and one more.
  auto server = Start({"--idle-timeout", "1", "--command-timeout", "1", "--max-connections", "1100",
                       "--max-per-address", "1100"});
  const uint16_t port = server->port();
  // Has to stand before the thread is started: leaving the test with a thread not yet joined would
  // end the whole program. From there on the test body itself uses EXPECT alone.
  ASSERT_NE(port, 0);

  // A well-behaved client asks all the while; every answer must come, and soon.
  std::atomic<bool> done{false};
  std::atomic<int> asked{0};
  std::atomic<int> failed{0};
  std::atomic<int64_t> slowest_ms{0};
  std::thread bystander([&] {
    Client client(port);
    client.ReadLine();
    while (!done) {
      const auto start = Clock::now();
      const std::string answer = client.Ask("DEFINE test hat");
      const int64_t ms = std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
      // This thread is the only one that writes the value, so comparing first and storing
      // afterwards loses nothing.
      if (ms > slowest_ms) slowest_ms = ms;
      ++asked;
      if (!answer.starts_with("150 1 definitions retrieved") || !answer.ends_with("250 ok")) {
        ++failed;
        return;
      }
      // Far below the idle limit of 1 s, so the server does not close this connection as idle.
      std::this_thread::sleep_for(milliseconds(20));
    }
  });

  struct Case {
    const char* name;
    std::function<void()> run;
  };
  // The cases are functions without a result, so an ASSERT inside one leaves that case alone, and
  // the loop goes on to the checks after it.
  const std::vector<Case> cases = {
      {"a line of 1 MB",
       [&] {
         Client c(port);
         EXPECT_EQ(c.ReadLine().substr(0, 4), "220 ");
         c.Send(std::string(1 << 20, 'a'));  // the server may close before all of it is sent
         // Both outcomes count. A server that closes with bytes still unread makes the kernel send
         // a reset, and that can discard the 500 line before the client has read it.
         const std::string line = c.ReadLine();
         EXPECT_TRUE(c.eof() || line == "500 Syntax error, line too long") << line;
         EXPECT_TRUE(c.eof() || c.ClosedWithin(milliseconds(3000)));
       }},
      {"a command without its line end",
       [&] {
         Client c(port);
         c.ReadLine();
         c.Send("DEFINE test cat");
         // Nothing is answered; the idle limit (1 s) closes the connection with 420.
         const std::string line = c.ReadLine();
         EXPECT_EQ(line, "420 Server temporarily unavailable: idle too long");
         EXPECT_TRUE(c.ClosedWithin(milliseconds(3000)));
       }},
      {"binary bytes",
       [&] {
         Client c(port);
         c.ReadLine();
         std::string junk;
         for (int i = 0; i < 256; ++i) {
           // Left out are the line end, which would split the command, and the quotes and the
           // backslash, which could turn the 500 into a 501.
           if (i != '\n' && i != '"' && i != '\'' && i != '\\') junk += static_cast<char>(i);
         }
         for (int i = 0; i < 3; ++i) {
           // Asked three times on one connection: an unknown command must not close it. The two
           // questions after it show that a word that is not UTF-8 is simply not found, and that
           // the session still works.
           EXPECT_EQ(c.Ask(junk).substr(0, 4), "500 ");
         }
         EXPECT_EQ(c.Ask("DEFINE test \xff\xfe\x80").substr(0, 4), "552 ");
         EXPECT_EQ(c.Ask("DEFINE test cat").substr(0, 4), "150 ");
       }},
      {"a command every millisecond",
       [&] {
         Client c(port);
         c.ReadLine();
         // The commands go out without waiting for answers, so they pile up at the server. All 300
         // answers must still arrive, whole and one after another.
         for (int i = 0; i < 300; ++i) {
           c.Send("MATCH test prefix ca\r\n");
           std::this_thread::sleep_for(milliseconds(1));
         }
         for (int i = 0; i < 300; ++i) {
           const std::string answer = c.ReadAnswer();
           ASSERT_TRUE(answer.starts_with("152 3 matches found")) << i << ": " << answer;
         }
       }},
      {"a reader that never reads",
       [&] {
         const int64_t before = dictd_test::ResidentKb(server->process().pid());
         Client c(port);
         const int small = 4096;
         // A small receive buffer fills soon, so the server's sending stalls early.
         setsockopt(c.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
         std::string many;
         for (int i = 0; i < 60; ++i) many += "DEFINE test big\r\n";
         c.Send(many);
         // The answers (about 10 MB) stall in the socket; the command time limit (1 s)
         // closes the connection, and the server holds one answer at a time meanwhile. (The
         // client does not read the rest: through a 4 kB window that would take minutes.)
         bool closed = false;
         for (int i = 0; i < 500 && !closed; ++i) {
           // The log is the sign to wait for, as this client does not read and so would not see
           // the close. It is looked at up to 500 times with 10 ms between, about 5 s.
           closed = server->Log().find("commands: time limit of a command") != std::string::npos;
           if (!closed) std::this_thread::sleep_for(milliseconds(10));
         }
         EXPECT_TRUE(closed) << server->Log();
         // ResidentKb gives 0 when the size is unknown, and the comparison is then left out.
         const int64_t after = dictd_test::ResidentKb(server->process().pid());
         // (Under AddressSanitizer freed memory stays in quarantine, so the resident size
         // says nothing there.)
         if (before > 0 && after > 0 && !kSanitized) {
           EXPECT_LT(after - before, 8 * 1024) << "kB";
         }
       }},
      {"1,000 idle connections",
       [&] {
         // Holds the connections open until the case ends. Pointers are used because a Client
         // cannot be copied or moved.
         std::vector<std::unique_ptr<Client>> idle;
         for (int i = 0; i < 1000; ++i) {
           idle.push_back(std::make_unique<Client>(port));
           ASSERT_TRUE(idle.back()->connected()) << i;
         }
         // A greeting already received stays readable, even if the server has closed that
         // connection as idle in the meantime.
         for (auto& c : idle) ASSERT_EQ(c->ReadLine().substr(0, 4), "220 ");
         Client other(port);
         EXPECT_EQ(other.ReadLine().substr(0, 4), "220 ");
         EXPECT_EQ(other.Ask("MATCH test translation дом").substr(0, 4), "152 ");
       }},
      {"a client that leaves in the middle of an answer",
       [&] {
         for (int i = 0; i < 20; ++i) {
           Client c(port);
           c.ReadLine();
           c.Send("DEFINE test big\r\nDEFINE test big\r\n");
           char some[100];
           // Once some bytes have arrived an answer is under way. Two answers of about 99 kB are
           // asked for and at most 100 bytes taken, so the reset at the end of the round falls on
           // unread data.
           recv(c.fd(), some, sizeof some, 0);
           linger reset{1, 0};  // close with a reset, as a crashed client does
           setsockopt(c.fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
         }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.run();
    EXPECT_TRUE(server->process().running()) << c.name << "\n" << server->Log();
    EXPECT_EQ(failed, 0) << "the bystander's answer failed after: " << c.name;
  }
  // Waits for two more answers, because the first may belong to a question asked before the last
  // case ended. The second was asked and answered after it.
  const int before = asked;
  const auto end = Clock::now() + std::chrono::seconds(5);
  while (asked < before + 2 && Clock::now() < end) std::this_thread::sleep_for(milliseconds(10));
  // Set before the join, or the thread would not end; and joined before the server is stopped, or
  // the bystander would count the shutdown as a failure.
  done = true;
  bystander.join();
  EXPECT_EQ(failed, 0);
  EXPECT_GT(asked, before) << "the bystander was still answered at the end";
  EXPECT_LT(slowest_ms, 2000) << "the bystander waited too long for one answer";
  // SIGTERM ends it with 0; under the sanitizers that includes the leak check at exit.
  EXPECT_EQ(server->process().Stop(SIGTERM, std::chrono::seconds(20)), 0) << server->Log();
  const std::string log = server->Log();
  // Each reason must appear in the log, which shows that the connections were closed by the limits
  // meant for them.
  for (const char* reason :
       {"line over 1024 bytes", "idle time limit", "time limit of a command"}) {
    EXPECT_NE(log.find(reason), std::string::npos) << reason;
  }
}

// Many clients at once, each connecting anew and mixing look-ups on the event loops with scans
// on the search pool: handler memory is taken on one loop's thread and given back on another
// (the sanitizers' runs of the suite see a mismatched allocation or a race here).
TEST_F(DictdServer, SixteenClientsAtOnce) {
  auto server = Start({"--threads", "4"}, "concurrent");
  const uint16_t port = server->port();
  ASSERT_NE(port, 0);
  constexpr int kClients = 16;
  constexpr int kRounds = 12;
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  std::atomic<int> answered{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < kClients; ++t) {
    clients.emplace_back([&, t] {
      for (int round = 0; round < kRounds && Clock::now() < deadline; ++round) {
        Client c(port, std::chrono::seconds(20));
        if (!c.ReadLine().starts_with("220 ")) {
          ++wrong;
          return;
        }
        const std::vector<std::pair<std::string, std::string>> asks = {
            {"DEFINE test cat", "150 2 definitions retrieved"},
            {"MATCH test translation дом", "152 3 matches found"},
            {"MATCH test prefix ho", "152 4 matches found"},
            {"MATCH test forms houses", "152 1 matches found"},
            {"MATCH test lev hose", "152 3 matches found"},
        };
        for (size_t i = 0; i < asks.size(); ++i) {
          const auto& [command, status] = asks[(i + t + round) % asks.size()];
          if (c.Ask(command).starts_with(status)) {
            ++answered;
          } else {
            ++wrong;
          }
        }
        if (round % 2 == 0) c.Ask("QUIT");  // else the client just closes
      }
    });
  }
  for (std::thread& c : clients) c.join();
  EXPECT_EQ(wrong, 0) << server->Log();
  EXPECT_EQ(answered, kClients * kRounds * 5) << "every round within the time limit";
  EXPECT_TRUE(server->process().running()) << server->Log();
  EXPECT_EQ(server->process().Stop(SIGTERM, std::chrono::seconds(20)), 0) << server->Log();
}

TEST_F(DictdServer, ConnectionLimitsAnswer420) {
  // Loopback clients are not counted per address: two come in past a limit of one, and the
  // total turns the third away.
  auto server = Start({"--max-connections", "2", "--max-per-address", "1"}, "limits");
  const uint16_t port = server->port();
  // These two take both places. The third is told so with a 420 where the greeting would stand,
  // and is then closed.
  Client a(port), b(port);
  EXPECT_EQ(a.ReadLine().substr(0, 4), "220 ");
  EXPECT_EQ(b.ReadLine().substr(0, 4), "220 ");
  Client c(port);  // a third, over the total
  EXPECT_EQ(c.ReadLine(), "420 Server temporarily unavailable");
  EXPECT_TRUE(c.ClosedWithin(milliseconds(3000)));
  EXPECT_EQ(a.Ask("QUIT"), "221 Closing connection");
  EXPECT_TRUE(a.ClosedWithin(milliseconds(3000)));
  // The closed one makes room again.
  bool admitted = false;
  // The server may need a moment to notice that the place is free, so this tries up to 100 times,
  // 20 ms apart. A client turned away is closed at the end of its round and takes up no place.
  for (int i = 0; i < 100 && !admitted; ++i) {
    Client d(port);
    admitted = d.ReadLine().starts_with("220 ");
    if (!admitted) std::this_thread::sleep_for(milliseconds(20));
  }
  EXPECT_TRUE(admitted);
  EXPECT_EQ(server->process().Stop(SIGTERM), 0);
}

TEST_F(DictdServer, ReloadOnSighupAndStopOnSigterm) {
  WriteFile(dir_.Path("live.dat"), MakeDic({"old  _n. старое"}));
  // An answer of about 9 MB, more than the kernel buffers of a connection whose client does not
  // read take: it is still under way when the server is told to stop.
  WriteFile(dir_.Path("huge.dat"), MakeDic(std::vector<std::string>(48, BigCard())));
  auto server = Start({"--max-answer", "33554432", "--dict", "live=" + dir_.Path("live.dat"),
                       "--dict", "huge=" + dir_.Path("huge.dat")},
                      "signals");
  const uint16_t port = server->port();
  ASSERT_NE(port, 0);
  Client client(port);
  client.ReadLine();
  EXPECT_EQ(client.Ask("DEFINE live old").substr(0, 4), "150 ");

  auto wait_for = [&](const std::string& command, std::string_view status) {
    for (int i = 0; i < 200; ++i) {
      if (client.Ask(command).starts_with(status)) return true;
      std::this_thread::sleep_for(milliseconds(25));
    }
    return false;
  };
  WriteFile(dir_.Path("live.dat"), MakeDic({"new  _n. новое"}));
  kill(server->process().pid(), SIGHUP);
  EXPECT_TRUE(wait_for("DEFINE live new", "150 ")) << server->Log();
  EXPECT_EQ(client.Ask("DEFINE live old"), "552 No match");

  // A file that does not load leaves the loaded copy in service, and the log says why.
  WriteFile(dir_.Path("live.dat"), "not a dictionary");
  kill(server->process().pid(), SIGHUP);
  for (int i = 0; i < 200 && server->Log().find("did not load") == std::string::npos; ++i) {
    std::this_thread::sleep_for(milliseconds(25));
  }
  EXPECT_NE(server->Log().find("database live: " + dir_.Path("live.dat") +
                               " did not load (Error); the loaded copy stays"),
            std::string::npos)
      << server->Log();
  EXPECT_TRUE(WaitFor([&] {
    return server->Log().find(
               "reload refused for 1 of 3 databases, whose loaded copies stay "
               "(live); 2 reloaded") != std::string::npos;
  })) << server->Log();
  EXPECT_EQ(Count(server->Log(), "reloaded: 3 databases"), 1u) << "the first reload only";
  EXPECT_EQ(client.Ask("DEFINE live new").substr(0, 4), "150 ");

  // SIGTERM: an answer under way is finished, an idle client is told, the exit status is 0.
  Client busy(port);
  busy.ReadLine();
  busy.Send("DEFINE huge big\r\n");
  // The answer is under way once its first bytes have come; the client reads nothing more until
  // the server has begun to stop.
  pollfd first{busy.fd(), POLLIN, 0};
  ASSERT_EQ(poll(&first, 1, 10'000), 1) << "no answer began";
  kill(server->process().pid(), SIGTERM);
  EXPECT_TRUE(WaitFor([&] {
    return server->Log().find("stopping on SIGTERM") != std::string::npos;
  })) << server->Log();
  const std::string answer = busy.ReadAnswer();
  EXPECT_TRUE(answer.starts_with("150 48 definitions retrieved")) << answer.substr(0, 100);
  EXPECT_TRUE(answer.ends_with("250 ok")) << answer.substr(answer.size() - 100);
  EXPECT_TRUE(busy.ClosedWithin(milliseconds(5000)));
  EXPECT_EQ(client.ReadLine(), "421 Server shutting down at operator request");
  EXPECT_EQ(server->process().Stop(SIGTERM), 0) << server->Log();
}

// Exit status 2 stands for a bad command line and 1 for a dictionary that could not be opened. "*"
// is refused as a name because it means all databases in DEFINE and MATCH, and a blank would split
// the name in a command.
TEST(DictdProgram, UsageErrorsAndHelp) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--dict", "nameonly"}, "option '--dict' needs NAME=FILE, not 'nameonly'"},
      {{"--dict", "a b=x"}, "database name 'a b'"},
      {{"--dict", "*=x"}, "database name '*'"},
      {{"--dict", "a=x", "--dict", "a=y"}, "database 'a' given twice"},
      {{"--listen", "127.0.0.1"}, "option '--listen' needs ADDR:PORT"},
      {{"--listen", "127.0.0.1:70000"}, "option '--listen' needs ADDR:PORT"},
      {{"--max-line", "10"}, "option '--max-line' needs 64 to 1048576 bytes"},
      {{"--idle-timeout", "-1"}, "option '--idle-timeout' needs seconds"},
      {{"--frobnicate"}, "unknown argument '--frobnicate'"},
  };
  for (const auto& [args, error] : cases) {
    std::vector<std::string> argv = {TOLKAR_DICTD_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto result = RunCommand(argv);
    // The message must also name the option or value at fault, so a status of 2 for some other
    // reason does not pass.
    EXPECT_EQ(result.status, 2) << result.output;
    EXPECT_NE(result.output.find(error), std::string::npos) << result.output;
  }
  const auto help = RunCommand({TOLKAR_DICTD_PATH, "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("--dict NAME=FILE"), std::string::npos);
  const auto version = RunCommand({TOLKAR_DICTD_PATH, "--version"});
  EXPECT_EQ(version.output, "tolkar-dictd " TOLKAR_VERSION "\n");
  TempDir dir;
  const auto missing = RunCommand({TOLKAR_DICTD_PATH, "--dict", "x=" + dir.Path("none.dat")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.output.find("database x: Cannot open file"), std::string::npos)
      << missing.output;
}

}  // namespace
}  // namespace tolkar
