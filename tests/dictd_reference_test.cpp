// tolkar-dictd beside dictd, the reference DICT server, on the same Debian database (Mueller,
// mueller7-dict): dictd serves the package's files, tolkar-dictd the dic.dat that
// tolkar-make-dictionary builds from them. For a table of words, DEFINE gives the same
// headwords and MATCH exact, prefix, substring, suffix and lev the same words, compared without
// regard to case (dictd's index holds the headwords in lower case). Where tolkar-dictd answers a
// DEFINE with the cards of the word's forms (no headword is the word), dictd must have none.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "dictd_support.h"
#include "text/cp1251.h"
#include "text/fold.h"

namespace tolkar {
namespace {

using dictd_test::Client;

// The quoted or bare word that begins `text`.
std::string WordAt(std::string_view text) {
  std::string word;
  if (text.starts_with('"')) {
    for (size_t i = 1; i < text.size() && text[i] != '"'; ++i) {
      if (text[i] == '\\' && i + 1 < text.size()) ++i;
      word += text[i];
    }
  } else {
    word = std::string(text.substr(0, text.find(' ')));
  }
  return word;
}

// The folded headwords of a DEFINE answer (its 151 lines) or the folded words of a MATCH
// answer (its "mueller WORD" lines).
std::set<std::string> Words(const std::string& answer) {
  std::set<std::string> words;
  size_t at = 0;
  while (at < answer.size()) {
    size_t end = answer.find('\n', at);
    if (end == std::string::npos) end = answer.size();
    const std::string_view line(answer.data() + at, end - at);
    std::string word;
    if (line.starts_with("151 ")) {
      words.insert(FoldCase(Utf8ToCp1251(WordAt(line.substr(4)))));
    } else if (line.starts_with("mueller ")) {
      word = WordAt(line.substr(8));
      // dictd's index also holds the database's own entries, which are no headwords.
      if (!word.starts_with("00-database-")) words.insert(FoldCase(Utf8ToCp1251(word)));
    }
    at = end + 1;
  }
  return words;
}

std::string Show(const std::set<std::string>& words) {
  std::string shown;
  for (const std::string& w : words) shown += " [" + Cp1251ToUtf8(w) + "]";
  return shown.empty() ? " (none)" : shown;
}

TEST(DictdReference, SameHeadwordsAsDictd) {
  const dictd_test::ReferenceFiles files =
      dictd_test::FindReference(TOLKAR_DICTD_REFERENCE_SCRIPT, TOLKAR_DICTD_REFERENCE_CACHE,
                                TOLKAR_MAKE_DICTIONARY, TOLKAR_MKDIC_PATH);
  if (!files.skipped.empty()) GTEST_SKIP() << files.skipped;

  TempDir dir;
  dictd_test::ReferenceServer dictd(files, dir);
  ASSERT_NE(dictd.port(), 0) << "dictd did not start:\n" << dictd.Log();
  dictd_test::Server ours(TOLKAR_DICTD_PATH, {"--dict", "mueller=" + files.dic}, dir);
  ASSERT_NE(ours.port(), 0) << ours.Log();

  Client theirs_client(dictd.port());
  Client ours_client(ours.port());
  ASSERT_TRUE(theirs_client.ReadLine().starts_with("220 "));
  ASSERT_TRUE(ours_client.ReadLine().starts_with("220 "));

  // dictd cuts a MATCH at about 2,000 index entries, so the table holds no word with more
  // matches than that (such as "a").
  const std::vector<std::string> words = {
      "home",    "cat",   "rambler", "Polish", "book", "water",  "run",
      "ice",     "quick", "zebra",   "ab",     "tion", "ramble", "home rule",
      "o'clock", "x-ray", "hme",     "hoem",   "ness", "xyzzy",  "дом"};
  const std::vector<std::string> commands = {"DEFINE mueller",       "MATCH mueller exact",
                                             "MATCH mueller prefix", "MATCH mueller substring",
                                             "MATCH mueller suffix", "MATCH mueller lev"};
  int compared = 0;
  for (const std::string& word : words) {
    for (const std::string& command : commands) {
      const std::string line = command + " \"" + word + "\"";
      const std::string theirs = theirs_client.Ask(line);
      const std::string ours_answer = ours_client.Ask(line);
      ASSERT_FALSE(theirs.empty()) << line << ": dictd gave no answer\n" << dictd.Log();
      ASSERT_FALSE(ours_answer.empty()) << line << ": no answer\n" << ours.Log();
      // Where no headword is the word, our DEFINE answers with the cards of its word forms and
      // says so: only there may it differ, and only where dictd has nothing.
      const std::string status = ours_answer.substr(0, ours_answer.find('\n'));
      if (status.starts_with("150 ") &&
          status.find("; no card of the word itself") != std::string::npos) {
        EXPECT_TRUE(theirs.starts_with("552 ")) << line << ": dictd has it\n" << theirs;
        continue;
      }
      const std::set<std::string> expected = Words(theirs);
      const std::set<std::string> got = Words(ours_answer);
      std::set<std::string> only_theirs, only_ours;
      std::set_difference(expected.begin(), expected.end(), got.begin(), got.end(),
                          std::inserter(only_theirs, only_theirs.end()));
      std::set_difference(got.begin(), got.end(), expected.begin(), expected.end(),
                          std::inserter(only_ours, only_ours.end()));
      EXPECT_TRUE(only_theirs.empty() && only_ours.empty())
          << line << " (" << expected.size()
          << " words from dictd)\n  only from dictd:" << Show(only_theirs).substr(0, 2000)
          << "\n  only from ours: " << Show(only_ours).substr(0, 2000);
      compared += expected.empty() ? 0 : 1;
    }
  }
  EXPECT_GT(compared, 40) << "most of the table is found by dictd";
  dictd.process().Stop(SIGTERM);
  EXPECT_EQ(ours.process().Stop(SIGTERM), 0) << ours.Log();
}

// The lines of `answer` (ReadAnswer's, "\n"-joined) that stand between each 15x or 11x status
// line and the first text line: after OPTION MIME, the MIME header of each text and its blank
// line. A MATCH list or a definition whose header holds more than a client reads as a header
// shows those lines as words.
std::vector<std::string> MimeHeaders(const std::string& answer) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at <= answer.size()) {
    size_t end = answer.find('\n', at);
    if (end == std::string::npos) end = answer.size();
    lines.push_back(answer.substr(at, end - at));
    at = end + 1;
  }
  std::vector<std::string> headers;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const bool text = line.size() > 4 && line[3] == ' ' &&
                      (line.starts_with("151 ") || line.starts_with("152 ") ||
                       (line.starts_with("11") && line[2] >= '0' && line[2] <= '4'));
    if (!text) continue;
    std::string header = line.substr(0, 3) + ":";
    for (size_t j = i + 1; j < lines.size(); ++j) {
      header += " [" + lines[j] + "]";
      if (lines[j].empty() || lines[j] == ".") break;
    }
    headers.push_back(header);
  }
  return headers;
}

TEST(DictdReference, OptionMimeAsDictd) {
  const dictd_test::ReferenceFiles files =
      dictd_test::FindReference(TOLKAR_DICTD_REFERENCE_SCRIPT, TOLKAR_DICTD_REFERENCE_CACHE,
                                TOLKAR_MAKE_DICTIONARY, TOLKAR_MKDIC_PATH);
  if (!files.skipped.empty()) GTEST_SKIP() << files.skipped;
  TempDir dir;
  dictd_test::ReferenceServer dictd(files, dir);
  ASSERT_NE(dictd.port(), 0) << "dictd did not start:\n" << dictd.Log();
  dictd_test::Server ours(TOLKAR_DICTD_PATH, {"--dict", "mueller=" + files.dic}, dir);
  ASSERT_NE(ours.port(), 0) << ours.Log();
  Client theirs_client(dictd.port());
  Client ours_client(ours.port());
  ASSERT_TRUE(theirs_client.ReadLine().starts_with("220 "));
  ASSERT_TRUE(ours_client.ReadLine().starts_with("220 "));
  for (Client* c : {&theirs_client, &ours_client}) {
    EXPECT_EQ(c->Ask("OPTION MIME").substr(0, 4), "250 ");
  }
  for (const std::string line :
       {"MATCH mueller prefix rambl", "MATCH mueller exact cat", "MATCH * lev hoem",
        "DEFINE mueller rambler", "DEFINE * cat", "SHOW DB", "SHOW STRAT", "SHOW INFO mueller",
        "SHOW SERVER", "HELP"}) {
    const std::string theirs = theirs_client.Ask(line);
    const std::string ours_answer = ours_client.Ask(line);
    EXPECT_EQ(MimeHeaders(ours_answer), MimeHeaders(theirs)) << line << "\ndictd:\n"
                                                             << theirs.substr(0, 400) << "\nours:\n"
                                                             << ours_answer.substr(0, 400);
  }
  dictd.process().Stop(SIGTERM);
  EXPECT_EQ(ours.process().Stop(SIGTERM), 0) << ours.Log();
}

}  // namespace
}  // namespace tolkar
