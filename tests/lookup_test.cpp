/*
 * Checks the dictionary lookup tool at three depths: the parts beneath it (argument reader,
 * terminal view, line wrapping, interrupt flag), RunLookup called in process with string streams,
 * and the built program started as a child on a pipe or a pseudo-terminal. For many searches the
 * expected text is not written out: the same query runs through RunSearch on a FakeSearchWindow,
 * and the tool must print what that window's view holds. Dictionaries are made from card strings,
 * by MakeDic into a temporary folder or by MakeDictionary in memory. Tests that touch the working
 * directory, the environment or child processes change state of the whole process, so their order
 * and clean-up matter.
 */
#include "lookup/lookup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/arguments.h"
#include "common/make_dictionary_program.h"
#include "dictionary/decompress.h"
#include "lookup/interrupt.h"
#include "lookup/terminal_view.h"
#include "lookup/terminal_wrap.h"
#include "presentation/load_messages.h"
#include "search/run_search.h"
#include "support/fake_search_window.h"
#include "support/files.h"
#include "support/make_dic.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/w.h"
#include "text/cp1251.h"

namespace tolkar {
namespace {

// The interrupt line of the search, in UTF-8.
const std::string kInterruptLine = " прервано пользователем ..";

// The shared cards, built at the first call and handed out by reference. They are picked to tell
// the modes apart: two cards headed "home", words that merely contain it, a card with it in the
// article alone, Cyrillic headwords, and one with broken markup. Many tests count on this text, so
// a new card containing "home", "house" or "дом" can change what they expect.
const std::vector<std::string>& Cards() {
  static const std::vector<std::string> cards = {
      "-ness  _suf. -ность, -less",
      "at home  дома; at home, у себя",
      "home  _n. 1> дом 2> родина 3> <i>приют</i>",
      "Home Office  министерство внутренних дел",
      "home  _a. домашний",
      "homeless  _a. бездомный; a home-made",
      "house  _n. дом; здание; home is where",
      "ice cream  мороженое",
      "дом  house; home",
      "домино  dominoes",
      "odd <tag  a <b card with <color=nope>text",
  };
  return cards;
}

// Output and diagnostics are kept apart, because the tests require one of them to be empty in many
// cases.
struct Result {
  int code;
  std::string out, err;
};

// Runs the tool in process as if into a pipe, unless `terminal` is set. No width is given here, so
// the width stays at LookupIo's default; LookupOnTerminal is the one that sets it. An empty
// `take_interrupt` means the run has no source of interrupts.
Result Lookup(std::vector<std::string> args, bool terminal = false,
              std::function<bool()> take_interrupt = {}) {
  std::ostringstream out, err;
  // The views point into `args`, which is taken by value and so lives until RunLookup has
  // returned.
  const std::vector<std::string_view> views(args.begin(), args.end());
  const LookupIo io{.out = out,
                    .err = err,
                    .out_is_terminal = terminal,
                    .take_interrupt = std::move(take_interrupt)};
  const int code = RunLookup(views, io);
  return Result{code, out.str(), err.str()};
}

// RunLookup writing to a terminal `width` characters wide (0: a width not known).
Result LookupOnTerminal(std::vector<std::string> args, int width) {
  std::ostringstream out, err;
  const std::vector<std::string_view> views(args.begin(), args.end());
  const LookupIo io{.out = out,
                    .err = err,
                    .out_is_terminal = true,
                    .terminal_width = width,
                    .take_interrupt = {}};
  const int code = RunLookup(views, io);
  return Result{code, out.str(), err.str()};
}

// The characters of a UTF-8 line that a terminal shows: its code points, SGR sequences left out.
size_t ShownLength(std::string_view line) {
  size_t n = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\x1b') {
      // Moves to the closing 'm'; the loop's own increment then steps past it. A sequence without
      // an 'm' ends the count.
      i = line.find('m', i);
      if (i == std::string_view::npos) break;
      continue;
    }
    // Bytes of the form 10xxxxxx continue a UTF-8 character and add nothing. For "д" (D0 B4), D0 &
    // C0 is C0 and counts one, B4 & C0 is 80 and counts none. A code point counts as one column,
    // so the test texts have to do without wide or combining characters.
    n += (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
  }
  return n;
}

// A line end at the end of the text gives no extra line: "a\n" and "a" both become {"a"}, while
// "\na\n" becomes {"", "a"}. Comparisons made through this function therefore see a leading empty
// line, but not whether the last line was ended.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Reads ANSI-styled output back into RecordingView's notation ("{bi #ff0000}text"), so the
// terminal's lines can be compared with the window's. Fails the test on any escape sequence
// other than SGR with the codes the view uses, and on a line that does not end in the
// terminal's default format.
std::vector<std::string> DecodeAnsi(const std::string& text) {
  std::vector<std::string> lines;
  for (const std::string& raw : SplitLines(text)) {
    // `last_format` starts empty on each line, so the first character shown always writes its
    // format, "{-}" for the default one. An empty line stays empty, without a marker.
    std::string line, last_format;
    // Styles and colour also start afresh with each line. That is sound because the check at the
    // line's end requires the terminal to be back in its default format there.
    std::string styles;
    std::string color;
    for (size_t i = 0; i < raw.size();) {
      if (raw[i] == '\x1b') {
        const size_t m = raw.find('m', i);
        // These are EXPECT checks because an ASSERT cannot be used in a function that returns a
        // value. The break below is what stops the decoding when the closing 'm' is absent.
        EXPECT_EQ(raw.compare(i, 2, "\x1b["), 0) << raw;
        EXPECT_NE(m, std::string::npos) << raw;
        if (m == std::string::npos) break;
        std::vector<int> codes;
        // Takes the text between "ESC[" and 'm'. For "\x1b[0;1;38;2;255;0;0m" that is
        // "0;1;38;2;255;0;0", which splits into seven codes and leaves bold and " #ff0000".
        std::istringstream params(raw.substr(i + 2, m - i - 2));
        for (std::string p; std::getline(params, p, ';');) codes.push_back(std::stoi(p));
        for (size_t k = 0; k < codes.size(); ++k) {
          switch (codes[k]) {
            // A 0 clears both styles and colour, and the other codes add to what is set. Letters
            // are appended in the order of the codes, so a second bold without a 0 before it would
            // read "bb" and show up as a difference.
            case 0:
              styles.clear();
              color.clear();
              break;
            case 1:
              styles += 'b';
              break;
            case 3:
              styles += 'i';
              break;
            case 4:
              styles += 'u';
              break;
            case 9:
              styles += 's';
              break;
            // A 24-bit colour is five codes in a row: 38, 2, red, green, blue. Skipping the four
            // after 38 keeps the components from being read as styles; otherwise the zeros of red,
            // 255;0;0, would clear the format.
            case 38: {
              EXPECT_LT(k + 4, codes.size());
              EXPECT_EQ(codes[k + 1], 2);
              char buf[16];
              std::snprintf(buf, sizeof buf, " #%02x%02x%02x", codes[k + 2], codes[k + 3],
                            codes[k + 4]);
              color = buf;
              k += 4;
              break;
            }
            default:
              ADD_FAILURE() << "SGR code " << codes[k];
          }
        }
        i = m + 1;
        continue;
      }
      const std::string format = (styles.empty() ? "-" : styles) + color;
      // A marker is written when a character's format differs from the one before it. A sequence
      // that changes nothing, or that no character follows, leaves no trace here, so this
      // comparison does not count sequences; the TerminalView tests compare the raw bytes for
      // that.
      if (format != last_format) line += "{" + format + "}";
      last_format = format;
      line += raw[i++];
    }
    EXPECT_TRUE(styles.empty() && color.empty()) << "format left on at the end of: " << raw;
    lines.push_back(line);
  }
  return lines;
}

// The rows are filled by position, so the order of the fields matters: a fourth value is
// `whole_word`, and `case_sensitive` needs a `false` before it.
struct SearchRow {
  const char* name;
  SearchMode mode;
  std::string query;  // UTF-8
  bool whole_word = false;
  bool case_sensitive = false;
};

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a search mode is added. The last return serves values outside the enumeration.
const char* ModeFlag(SearchMode mode) {
  switch (mode) {
    case SearchMode::kExact:
      return "--exact";
    case SearchMode::kPartOfWord:
      return "--part";
    case SearchMode::kInTranslation:
      return "--translation";
  }
  return "";
}

// What the window's view holds after the same search.
FakeSearchWindow WindowSearch(const Dictionary& dictionary, const SearchRow& row) {
  FakeSearchWindow window;
  // W brings the UTF-8 query into the single-byte form the search works with, the same form
  // QueryOf gives for the command line.
  window.query = W(row.query);
  window.mode = row.mode;
  // The window holds the opposite of the command-line flag: its box says "ignore case".
  window.ignore_case = !row.case_sensitive;
  window.whole_word_checked = row.whole_word;
  // The window shows its whole-word box in translation mode alone. A row that sets `whole_word` in
  // another mode gives a box that is checked but hidden, and the tool has to treat --whole-word in
  // that mode the same way.
  window.whole_word_visible = row.mode == SearchMode::kInTranslation;
  RunSearch(window, dictionary);
  return window;
}

// The query comes last, behind "--", so that "-ness" is read as a query and not as an unknown
// option. A caller that adds an option has to put it at the front; after "--" it would become a
// word of the query.
std::vector<std::string> ArgsOf(const std::string& dict, const SearchRow& row, const char* color) {
  std::vector<std::string> args = {"--quiet", "--dict", dict, "--color", color, ModeFlag(row.mode)};
  if (row.whole_word) args.push_back("--whole-word");
  if (row.case_sensitive) args.push_back("--case-sensitive");
  args.push_back("--");
  args.push_back(row.query);
  return args;
}

// Each row is a search that the window and the tool must answer alike. The expectation comes from
// running the window's search, so a new row needs no written output. The rows cover found and
// missing cards, Latin and Cyrillic, and queries that look like the markup inside the cards.
const SearchRow kSearches[] = {
    {"exact found, the first of two", SearchMode::kExact, "home"},
    {"exact folded", SearchMode::kExact, "HOME office"},
    {"exact, no exact card", SearchMode::kExact, "hom"},
    {"exact cyrillic", SearchMode::kExact, "дом"},
    {"exact cyrillic, matches but no exact card", SearchMode::kExact, "до"},
    {"part of word", SearchMode::kPartOfWord, "home"},
    {"part of word, only in articles", SearchMode::kPartOfWord, "здание"},
    {"translation latin", SearchMode::kInTranslation, "home"},
    {"translation cyrillic", SearchMode::kInTranslation, "дом"},
    {"translation, nothing", SearchMode::kInTranslation, "xyzzy"},
    {"translation cyrillic, nothing", SearchMode::kInTranslation, "щщщ"},
    {"whole word", SearchMode::kInTranslation, "home", true},
    {"whole word suffix", SearchMode::kInTranslation, "-ness", true},
    {"whole word outside translation is off", SearchMode::kPartOfWord, "home", true},
    {"case sensitive", SearchMode::kInTranslation, "Home", false, true},
    {"query with tag-like text", SearchMode::kInTranslation, "<b"},
    {"one-letter query inside tags", SearchMode::kInTranslation, "i"},
    {"query of two words", SearchMode::kPartOfWord, "ice cream"},
};

TEST(RunLookup, SameLinesAndStylesAsTheWindow) {
  TempDir dir;
  const std::string dict = dir.Write("dic.dat", MakeDic(Cards()));
  // The same cards go in twice, as a file for the tool and as an object in memory for the window,
  // so a difference in output cannot come from different data.
  const Dictionary dictionary = MakeDictionary(Cards());
  for (const SearchRow& row : kSearches) {
    SCOPED_TRACE(row.name);
    const FakeSearchWindow window = WindowSearch(dictionary, row);

    const Result styled = Lookup(ArgsOf(dict, row, "always"));
    // Compares the text together with styles and colours: the escape sequences are turned back
    // into the notation the window's view records.
    EXPECT_EQ(DecodeAnsi(styled.out), window.view.Lines());

    const Result plain = Lookup(ArgsOf(dict, row, "never"));
    // The plain run must hold no escape byte at all, yet have the same lines and the same exit
    // code as the styled one.
    EXPECT_EQ(plain.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(SplitLines(plain.out), window.view.PlainLines());
    EXPECT_EQ(plain.code, styled.code);
    EXPECT_EQ(plain.err, "");
  }
}

// The codes of a transcription come out as IPA, in the plain and the styled output alike.
TEST(RunLookup, TranscriptionsInIpa) {
  TempDir dir;
  const std::string dict =
      dir.Write("dic.dat", MakeDic({"rambler  ['r&mbl@] _n. бродяга", "bird  [b@:d] _n. птица"}));
  // The query "r&m" matches the codes stored in the card, not the IPA shown to the user. The line
  // that says no exact word was found repeats the query as typed, since no "[" opens a
  // transcription there, while the card below it shows "ræm".
  const Result plain = Lookup({"--dict", dict, "--translation", "--color", "never", "r&m"});
  EXPECT_EQ(plain.out,
            "  r&m = точного соответствия не найдено!(No exact word found!)\n\nrambler =  "
            "[ˈræmblə] _n. бродяга\n");
  const Result styled = Lookup({"--dict", dict, "--color", "always", "bird"});
  EXPECT_NE(styled.out.find("[bɜːd]"), std::string::npos) << styled.out;
}

// Without --dict: the first dic.dat of the working directory, the user's data folder and the
// system's; when there is none, the message names every place looked in.
TEST(RunLookup, FindsTheDictionaryWhereTheUserKeepsIt) {
  TempDir dir;
  // The working directory belongs to the whole process, so it is kept here and put back at the
  // end; later tests would otherwise run inside a folder that is deleted with `dir`.
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::create_directories(dir.Path("work"));
  std::filesystem::current_path(dir.Path("work"));
  const std::string data_home = dir.Path("data"), data_dirs = dir.Path("sys");
  setenv("XDG_DATA_HOME", data_home.c_str(), 1);
  setenv("XDG_DATA_DIRS", data_dirs.c_str(), 1);

  // At this point none of the three places holds a dic.dat.
  const Result missing = Lookup({"home"});
  EXPECT_EQ(missing.code, kExitError);
  // Each place once, on a line of its own; the command that makes the user's own alone last.
  const std::string places = dir.Path("work/dic.dat") + "\n" + data_home + "/tolkar/dic.dat\n" +
                             data_dirs + "/tolkar/dic.dat\n";
  // The order of the places in the message is the order of the search: working directory, user's
  // data folder, system's data folder.
  EXPECT_NE(missing.err.find(places + "Словаря dic.dat нет ни в одном из этих мест."),
            std::string::npos)
      << missing.err;
  // The command stands alone on the last line, right after the line ending in ")", so that it can
  // be copied whole.
  EXPECT_TRUE(missing.err.ends_with(
      ")\n" + MakeDictionaryCommand(MakeDictionaryProgramHere(), data_home + "/tolkar") + "\n"))
      << missing.err;

  // The three dictionaries are added from the last place searched to the first, and the earlier
  // ones stay. Each lookup then finds the newest file while the others still exist, which proves
  // the precedence and not just that a place is searched.
  std::filesystem::create_directories(dir.Path("sys/tolkar"));
  dir.Write("sys/tolkar/dic.dat", MakeDic({"home  _n. система"}));
  EXPECT_EQ(Lookup({"--color", "never", "home"}).out, "home =  _n. система\n");
  std::filesystem::create_directories(dir.Path("data/tolkar"));
  dir.Write("data/tolkar/dic.dat", MakeDic({"home  _n. своя"}));
  EXPECT_EQ(Lookup({"--color", "never", "home"}).out, "home =  _n. своя\n");
  dir.Write("work/dic.dat", MakeDic({"home  _n. здесь"}));
  EXPECT_EQ(Lookup({"--color", "never", "home"}).out, "home =  _n. здесь\n");

  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_DATA_DIRS");
  std::filesystem::current_path(previous);
}

// The command-line reader the tools share: each argument as "operand", "NAME" or "NAME=VALUE"
// (the value taken with TakeValue, "NAME?" when there is none).
TEST(ArgumentReader, SplitsOptionsValuesAndOperands) {
  struct Row {
    std::vector<std::string_view> args;
    std::vector<std::string> want;
  } rows[] = {
      {{"--dict=a.dat", "x", "--quiet", "--", "--dict", "-"},
       {"--dict=a.dat", "operand x", "--quiet", "operand --dict", "operand -"}},
      {{"-o", "out", "--dict", "--", "y"}, {"-o=out", "--dict=--", "operand y"}},
      {{"--dict="}, {"--dict="}},
      {{"", "-", "--"}, {"operand ", "operand -"}},
      {{"--", "--"}, {"operand --"}},
      {{"--dict"}, {"--dict?"}},
  };
  // This loop treats --quiet as a flag and asks for a value on any other option, which is why
  // {"-o", "out", "--dict", "--", "y"} gives "-o=out", "--dict=--" and "operand y": the "--" is
  // taken as the value of --dict and does not end the options. Where "--" does end them, a second
  // "--" is an ordinary operand, and so are "" and "-".
  for (const Row& row : rows) {
    ArgumentReader reader(row.args);
    std::vector<std::string> got;
    while (reader.Next()) {
      if (reader.operand()) {
        got.push_back("operand " + std::string(reader.arg()));
      } else if (reader.name() == "--quiet") {
        got.emplace_back(reader.name());
      } else {
        // No value and an empty value are different things: "--dict" at the end gives nullopt and
        // is written "--dict?", "--dict=" gives an empty string and is written "--dict=".
        const std::optional<std::string_view> value = reader.TakeValue();
        got.push_back(std::string(reader.name()) + (value ? "=" + std::string(*value) : "?"));
      }
    }
    EXPECT_EQ(got, row.want);
  }
}

TEST(RunLookup, ExitCodes) {
  TempDir dir;
  const std::string dict = dir.Write("dic.dat", MakeDic(Cards()));
  const std::string bad = dir.Write("bad.dat", "this is no zlib stream");
  // A file of no bytes loads as a dictionary without cards, so the lookup ends with "no card" and
  // not with an error.
  const std::string empty = dir.Write("empty.dat", "");
  // The rows tell four outcomes apart: a card was found, none was found, the dictionary could not
  // be loaded, or the arguments were wrong. Messages built with ExplainLoadFailure are not
  // repeated here as text, so a new wording in that function needs no change in this table.
  struct Row {
    const char* name;
    std::vector<std::string> args;
    int code;
    std::string err_begins;  // of standard error
    bool whole_err = false;  // err_begins is the whole of standard error
  } rows[] = {
      {"exact card", {"--dict", dict, "home"}, kExitOk, ""},
      {"no exact card, the red line only", {"--dict", dict, "hom"}, kExitNoCard, ""},
      {"cyrillic, empty view", {"--dict", dict, "до"}, kExitNoCard, ""},
      {"part, only in articles", {"--dict", dict, "--part", "здание"}, kExitNoCard, ""},
      {"not found", {"--dict", dict, "--translation", "xyzzy"}, kExitNoCard, ""},
      {"found in translation", {"--dict", dict, "--translation", "родина"}, kExitOk, ""},
      {"a form: its base's card follows", {"--dict", dict, "houses"}, kExitOk, ""},
      {"--no-forms: the red line only", {"--dict", dict, "--no-forms", "houses"}, kExitNoCard, ""},
      {"cyrillic form: the cards that translate it", {"--dict", dict, "дома"}, kExitOk, ""},
      {"cyrillic form, --no-forms", {"--no-forms", "--dict", dict, "дома"}, kExitNoCard, ""},
      {"no value on --no-forms", {"--no-forms=1", "x"}, kExitUsage, "tolkar-lookup: option"},
      {"--dict names a file that is not there: said so, no command to make a dic.dat",
       {"--dict", dir.path() + "/none.dat", "home"},
       kExitError,
       "tolkar-lookup: the dictionary file \"" + dir.path() +
           "/none.dat\" given with --dict does not exist\n",
       true},
      {"--dict at the root: the same line",
       {"--dict", "/nonexistent", "home"},
       kExitError,
       "tolkar-lookup: the dictionary file \"/nonexistent\" given with --dict does not exist\n",
       true},
      {"--dict names a missing dic.dat: the command that makes it there",
       {"--dict", dir.path() + "/sub/dic.dat", "home"},
       kExitError,
       "tolkar-lookup: Cannot open file \"" + dir.path() + "/sub/dic.dat\"" +
           ". No such file or directory\n" +
           ExplainLoadFailure(ECannotOpenFile(dir.path() + "/sub/dic.dat", ENOENT, ""),
                              dir.path() + "/sub/dic.dat", MakeDictionaryProgramHere()) +
           "\n",
       true},
      {"not a zlib stream",
       {"--dict", bad, "home"},
       kExitError,
       "tolkar-lookup: Error\n" +
           ExplainLoadFailure(EDecompressionError(DecompressFault::kNotZlib), bad,
                              MakeDictionaryProgramHere()) +
           "\n"},
      {"empty file: empty dictionary", {"--quiet", "--dict", empty, "home"}, kExitNoCard, ""},
      {"no query", {"--dict", dict}, kExitUsage, "tolkar-lookup: no query\n"},
      {"blank query", {"--dict", dict, " ", "\t"}, kExitUsage, "tolkar-lookup: the query is"},
      {"unknown option", {"-ness"}, kExitUsage, "tolkar-lookup: unknown option '-ness'"},
      {"two modes", {"--part", "--exact", "x"}, kExitUsage, "tolkar-lookup: only one of"},
      {"bad colour", {"--color=red", "x"}, kExitUsage, "tolkar-lookup: option '--color'"},
      {"dict without a name", {"x", "--dict"}, kExitUsage, "tolkar-lookup: option '--dict'"},
      {"value on a flag", {"--quiet=1", "x"}, kExitUsage, "tolkar-lookup: option '--quiet'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Result r = Lookup(row.args);
    EXPECT_EQ(r.code, row.code) << r.err;
    // Compares as many characters as `err_begins` has; a shorter message simply compares unequal.
    // With an empty `err_begins` any standard error matches, so those rows check the exit code
    // alone.
    EXPECT_EQ(r.err.compare(0, row.err_begins.size(), row.err_begins), 0) << r.err;
    if (row.whole_err) {
      EXPECT_EQ(r.err, row.err_begins);
    }
    // After a load or usage error nothing may reach standard output, so a program reading the pipe
    // never takes a message for a card.
    if (row.code == kExitError || row.code == kExitUsage) {
      EXPECT_EQ(r.out, "");
    }
  }
}

// The window's own output first, unchanged; then the additions; --no-forms leaves them out.
TEST(RunLookup, FormsFollowTheWindowsOutput) {
  TempDir dir;
  const std::string dict = dir.Write("dic.dat", MakeDic(Cards()));
  const Dictionary dictionary = MakeDictionary(Cards());
  struct Row {
    SearchRow search;
    std::vector<std::string> added;  // plain lines after the window's own
  } rows[] = {
      {{"english form", SearchMode::kExact, "houses"},
       {"", "houses -> house = форма слова (word form)",
        "house =  _n. дом; здание; home is where"}},
      {{"russian form", SearchMode::kExact, "дома"},
       {"", "дома = в переводе (in translation)", "at home =  дома; at home, у себя"}},
      {{"a hit: nothing added", SearchMode::kExact, "house"}, {}},
      {{"in translation: found, nothing added", SearchMode::kInTranslation, "дома"}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.search.name);
    const FakeSearchWindow window = WindowSearch(dictionary, row.search);
    // The window knows nothing of word forms, so its lines are the first part of the expected
    // output and `added` is the rest. For "houses" the added part is an empty line, the heading
    // "houses -> house" and the card of "house".
    std::vector<std::string> want = window.view.PlainLines();
    want.insert(want.end(), row.added.begin(), row.added.end());
    const Result forms = Lookup(ArgsOf(dict, row.search, "never"));
    EXPECT_EQ(SplitLines(forms.out), want);
    // A card reached through a form counts as found, although the window's own search had no exact
    // card for the word.
    EXPECT_EQ(forms.code, kExitOk);

    std::vector<std::string> args = ArgsOf(dict, row.search, "never");
    // Put at the front, because the arguments end in "--" and the query.
    args.insert(args.begin(), "--no-forms");
    EXPECT_EQ(SplitLines(Lookup(args).out), window.view.PlainLines());
  }
  // Styled, the heading is the program's own: teal and italic.
  const Result styled = Lookup({"--quiet", "--dict", dict, "--color", "always", "houses"});
  // The heading is one run in one format: reset, italic (3), then the colour 0,128,128.
  EXPECT_NE(styled.out.find("\x1b[0;3;38;2;0;128;128mhouses -> house"), std::string::npos)
      << styled.out;
}

// The load report only with --verbose, on standard error; the output is the same either way.
TEST(RunLookup, LoadReportOnlyWhenVerbose) {
  TempDir dir;
  const std::string dict = dir.Write("dic.dat", MakeDic(Cards()));
  const Result plain = Lookup({"--dict", dict, "home"});
  EXPECT_EQ(plain.err, "");
  const Result verbose = Lookup({"--dict", dict, "--verbose", "home"});
  // LoadReport takes the number of cards loaded and gives its text in the single-byte form; U
  // turns it into UTF-8, as the tool writes it.
  EXPECT_EQ(verbose.err, U(LoadReport(static_cast<int32_t>(Cards().size()))) + "\n");
  EXPECT_EQ(verbose.out, plain.out);
  const Result quiet = Lookup({"--dict", dict, "--quiet", "home"});
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(quiet.out, plain.out);
  EXPECT_EQ(Lookup({"--verbose=1", "home"}).code, kExitUsage);
}

// Cut at the last blank that fits, counting characters: a Cyrillic letter or an IPA letter is
// two bytes and one character.
TEST(WrapToWidth, CutsAtBlanksCountingCharacters) {
  // Each sequence begins with 0, so it sets the whole format by itself, whatever was on before.
  // That lets a line be closed with `plain` and its style opened again on the next line with a
  // single sequence.
  const std::string bold = "\x1b[0;1m", red = "\x1b[0;38;2;255;0;0m", plain = "\x1b[0m";
  struct Row {
    const char* name;
    std::string line;
    // A width of 0 means it is not known, and the line comes back uncut.
    int width;
    // The line ends stand between the pieces; none follows the last one.
    std::string want;
  } rows[] = {
      {"fits", "one two", 7, "one two"},
      {"cut at the blank", "one two three", 7, "one two\nthree"},
      {"cyrillic counted by characters", "дом и хозяйство", 10, "дом и\nхозяйство"},
      {"cyrillic word as wide as the line", "хозяйство дом", 9, "хозяйство\nдом"},
      {"cyrillic, never inside a word", "дом хозяйство", 12, "дом\nхозяйство"},
      {"ipa counted by characters", "[ˈræmblə] _n. бродяга", 9, "[ˈræmblə]\n_n.\nбродяга"},
      {"ipa line that fits", "rambler =  [ˈræmblə] _n.", 24, "rambler =  [ˈræmblə] _n."},
      {"a word longer than the line is cut", "хозяйство", 4, "хозя\nйств\nо"},
      {"blanks at the cut go", "a   b", 2, "a\nb"},
      {"leading blanks stay", "  abc def", 6, "  abc\ndef"},
      {"only leading blanks are no place to cut", "   abcdef", 5, "   ab\ncdef"},
      {"a tab takes the room to the next 8", "a\tb c", 10, "a\tb\nc"},
      {"no width: as it is", "one two three", 0, "one two three"},
      {"styles take no room, and go on after the cut", bold + "bold words here" + plain, 10,
       bold + "bold words" + plain + "\n" + bold + "here" + plain},
      {"a style that starts in the blank at the cut", "дом" + red + " дома" + plain, 4,
       "дом" + red + plain + "\n" + red + "дома" + plain},
      {"plain after the cut needs no reset", bold + "ab" + plain + " cd", 3,
       bold + "ab" + plain + "\ncd"},
  };
  // Some rows traced: "дом и хозяйство" is 15 characters, so at width 10 it is cut after "дом и".
  // "хозяйство" has 9 letters and no blank, so at width 4 it falls into 4, 4 and 1. In "a\tb c"
  // the tab leads to column 8, "b" makes 9 and the blank 10, so "c" would be the eleventh and goes
  // to the next line. Blanks at the head of a line are no place to cut, as that would leave an
  // empty line.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(WrapToWidth(row.line, row.width), row.want);
  }
}

// On a terminal: no empty line before the first text, every line within the width and every
// word kept; into a pipe the width changes nothing.
TEST(RunLookup, OnATerminalLinesWrapAndTheOutputStartsWithText) {
  TempDir dir;
  const std::string dict = dir.Write(
      "dic.dat", MakeDic({"rambler  ['r&mbl@] _n. 1> праздношатающийся; бродяга 2> поездка",
                          "дом  house; home", "house  _n. 1> дом; здание 2> домашнее хозяйство"}));
  // A width must be at least that of the longest word in the row's output. A longer word would be
  // cut in two, and the comparison of words at the end would fail; "праздношатающийся;" takes 18
  // columns, so 19 is close to the least possible there.
  struct Row {
    const char* name;
    std::vector<std::string> args;
    int width;
  } rows[] = {
      {"latin, styled", {"--dict", dict, "rambler"}, 20},
      {"latin, plain", {"--dict", dict, "--color", "never", "rambler"}, 19},
      {"cyrillic in translation: the window's empty line first",
       {"--dict", dict, "--translation", "здание"},
       16},
      {"cyrillic form: the additions' empty line first", {"--dict", dict, "дома"}, 25},
      {"width not known: whole lines",
       {"--dict", dict, "--color", "never", "--translation", "здание"},
       0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The same arguments without a terminal give the reference: whole lines, no styles and any
    // empty line at the top.
    const Result piped = Lookup(row.args);
    const Result shown = LookupOnTerminal(row.args, row.width);
    EXPECT_EQ(shown.code, piped.code);
    std::vector<std::string> lines = SplitLines(shown.out);
    // Has to be an ASSERT, since front() of an empty vector is undefined.
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.front(), "") << shown.out;
    std::string words_shown, words_piped;
    for (const std::string& line : lines) {
      if (row.width > 0) {
        EXPECT_LE(ShownLength(line), static_cast<size_t>(row.width)) << line;
      }
      words_shown += line + ' ';
    }
    // The same words in the same order: the piped lines without their styles, and the empty
    // lines the terminal leaves out at the top.
    for (const std::string& line : SplitLines(Lookup(row.args).out)) words_piped += line + ' ';
    // The shown text may carry styles, while the piped one has none, so the sequences are taken
    // out before the words are compared.
    std::string no_sgr;
    for (size_t i = 0; i < words_shown.size(); ++i) {
      if (words_shown[i] == '\x1b') {
        i = words_shown.find('m', i);
        continue;
      }
      no_sgr += words_shown[i];
    }
    // Reading word by word ignores how many blanks or line ends lie between the words. The two
    // lists are equal exactly when wrapping lost, split and reordered nothing.
    std::istringstream a(no_sgr), b(words_piped);
    std::vector<std::string> wa{std::istream_iterator<std::string>(a), {}};
    std::vector<std::string> wb{std::istream_iterator<std::string>(b), {}};
    EXPECT_EQ(wa, wb);
    if (row.width == 0) {
      // Without a width the one difference from the pipe is the missing line ends at the top. This
      // can be compared byte for byte because the row also turns colour off.
      EXPECT_EQ(shown.out, piped.out.substr(piped.out.find_first_not_of('\n')));
    }
  }
  // Into a pipe the output is what the window holds, its empty first line included.
  const Result piped = Lookup({"--dict", dict, "--translation", "здание"});
  EXPECT_TRUE(piped.out.starts_with("\nhouse = ")) << piped.out;
}

// The line after the output when the limit of 999 cards left some out comes from the search,
// as in the window.
TEST(RunLookup, SaysHowManyCardsTheLimitLeftOut) {
  std::vector<std::string> cards;
  // All 1200 cards have the query in their article, 201 more than the limit of 999 lets through.
  for (int i = 0; i < 1200; ++i) cards.push_back("w" + std::to_string(i) + "  at home");
  TempDir dir;
  const std::string dict = dir.Write("dic.dat", MakeDic(cards));
  const Result found = Lookup({"--dict", dict, "--quiet", "--translation", "home"});
  EXPECT_EQ(found.code, kExitOk);
  const std::vector<std::string> lines = SplitLines(found.out);
  // Keeps the index `lines.size() - 2` below from wrapping around.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "");
  // The second number is the full count of matches, so the search has to go on counting after it
  // has stopped writing cards.
  EXPECT_EQ(lines.back(), "  home = показано статей: 999 из 1200!(999 of 1200 cards shown!)");
}

TEST(RunLookup, QueryWordsAreJoinedByOneBlank) {
  TempDir dir;
  const std::string dict = dir.Write("dic.dat", MakeDic(Cards()));
  // The two words stand on either side of an option and must still form the query "ice cream".
  const Result words = Lookup({"--dict", dict, "--quiet", "ice", "--part", "cream"});
  const Result one = Lookup({"--dict", dict, "--quiet", "--part", "ice cream"});
  EXPECT_EQ(words.code, kExitOk);
  EXPECT_EQ(words.out, one.out);
  EXPECT_NE(words.out.find("мороженое"), std::string::npos);

  // QueryOf joins the words and converts them from UTF-8 to the single-byte form. What has no
  // place there becomes one kUnmappable character: "é" is two bytes in UTF-8 but leaves one mark,
  // and so does the stray byte FF.
  EXPECT_EQ(QueryOf({"ice", "cream"}), "ice cream");
  EXPECT_EQ(QueryOf({"дом"}), W("дом"));
  EXPECT_EQ(QueryOf({"café"}), std::string("caf") + kUnmappable);
  EXPECT_EQ(QueryOf({"\xff"}), std::string(1, kUnmappable));  // not UTF-8
}

TEST(RunLookup, InterruptStopsAfterTheCardBeingWritten) {
  TempDir dir;
  const std::string dict = dir.Write("dic.dat", MakeDic(Cards()));
  const SearchRow row = {"translation", SearchMode::kInTranslation, "home"};
  for (int at_pump : {1, 2}) {
    SCOPED_TRACE(at_pump);
    // This window is set up by hand and not with WindowSearch, because the hook has to be in place
    // before RunSearch starts.
    FakeSearchWindow window;
    window.query = W(row.query);
    window.mode = row.mode;
    // At the chosen pump the window gets its Escape key. The tool's callback below answers true at
    // the same count, so equal output also shows that both search loops ask for an interrupt at
    // the same points.
    window.on_pump = [&window, at_pump] {
      if (window.pumps == at_pump) OnEscapeReleased(window.shared);
    };
    RunSearch(window, MakeDictionary(Cards()));

    int pumps = 0;
    // `pumps` goes up with every question and is equal to `at_pump` once, so the interrupt is
    // reported a single time, as TakeInterrupt does for a real signal.
    const Result r =
        Lookup(ArgsOf(dict, row, "never"), false, [&pumps, at_pump] { return ++pumps == at_pump; });
    EXPECT_EQ(r.code, kExitInterrupted);
    EXPECT_EQ(SplitLines(r.out), window.view.PlainLines());
    EXPECT_EQ(SplitLines(r.out).back(), kInterruptLine);
  }
}

// Each mode's flag as the mode's row gives it, and the lines of --help that name them.
TEST(ParseLookupArguments, ModeFlags) {
  struct Row {
    const char* name;
    std::vector<std::string_view> args;
    SearchMode mode;
    bool whole_word;
    const char* error;  // empty when the arguments are good
  } rows[] = {
      {"no flag: exact", {"x"}, SearchMode::kExact, false, ""},
      {"exact", {"--exact", "x"}, SearchMode::kExact, false, ""},
      {"part", {"x", "--part"}, SearchMode::kPartOfWord, false, ""},
      {"translation with whole word",
       {"--whole-word", "--translation", "x"},
       SearchMode::kInTranslation,
       true,
       ""},
      {"the same flag twice", {"--part", "--part", "x"}, SearchMode::kPartOfWord, false, ""},
      {"two modes",
       {"--translation", "--exact", "x"},
       SearchMode::kExact,
       false,
       "only one of --exact, --part and --translation"},
      {"a mode's flag takes no value",
       {"--part=1", "x"},
       SearchMode::kExact,
       false,
       "option '--part' takes no value"},
      {"a flag's prefix is no flag",
       {"--trans", "x"},
       SearchMode::kExact,
       false,
       "unknown option '--trans' (put -- before a query that begins with '-')"},
      {"after --, a word", {"--", "--part"}, SearchMode::kExact, false, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ParsedArguments parsed = ParseLookupArguments(row.args);
    // The error comes without the program's name, which RunLookup puts in front when it prints the
    // message.
    EXPECT_EQ(parsed.error, row.error);
    // The options are compared for good arguments alone; in the rows with an error the mode and
    // the whole-word value are placeholders.
    if (parsed.error.empty()) {
      EXPECT_EQ(parsed.options.mode, row.mode);
      EXPECT_EQ(parsed.options.whole_word, row.whole_word);
    }
  }
  const std::string help = LookupUsage();
  // The literal begins with the empty line before the list, so it fixes that --exact comes first
  // and in which order the flags follow. It ends before the text on --case-sensitive, which is
  // therefore not fixed here.
  EXPECT_NE(help.find("\n\n"
                      "  --exact            the card whose headword is QUERY (the default)\n"
                      "  --part             every card whose headword contains QUERY\n"
                      "  --translation      every card that contains QUERY anywhere\n"
                      "  --whole-word       with --translation: only QUERY as a whole word\n"
                      "  --case-sensitive   "),
            std::string::npos)
      << help;
}

TEST(RunLookup, HelpAndVersion) {
  // Neither a dictionary nor a query is given, so --version and --help must be answered before
  // either is asked for.
  const Result version = Lookup({"--version"});
  EXPECT_EQ(version.code, kExitOk);
  EXPECT_EQ(version.out, std::string("tolkar-lookup ") + TOLKAR_VERSION + "\n");
  const Result help = Lookup({"--help"});
  EXPECT_EQ(help.code, kExitOk);
  EXPECT_EQ(help.out, LookupUsage());
  for (const char* option : {"--exact", "--part", "--translation", "--whole-word",
                             "--case-sensitive", "--dict", "--color", "--quiet"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
}

TEST(TerminalView, AnsiOutput) {
  struct Row {
    const char* name;
    // Each row drives a fresh view through its own calls, and the bytes in the stream are compared
    // exactly. This also fixes how many sequences are written and where, which DecodeAnsi hides.
    std::function<void(TerminalView&)> write;
    TerminalViewOptions options;
    std::string expected;
  };
  const StyleSet all(StyleSet::kBold | StyleSet::kItalic | StyleSet::kUnderline |
                     StyleSet::kStrikeOut);
  const Row rows[] = {
      {"styles and red",
       [&](TerminalView& v) {
         v.SetInsertStyle(all);
         v.SetInsertColor(0x0000FF);  // red is the lowest byte
         v.Insert("x");
         // Style and colour are separate settings: dropping the styles keeps the red, so the new
         // sequence names the colour again after its reset. When the colour is back to the
         // window's text colour as well, the bare reset is enough.
         v.SetInsertStyle(StyleSet());
         v.Insert("y");
         v.SetInsertColor(kWindowTextColor);
         v.Insert("z");
         v.LineBreak();
       },
       {.color = true},
       "\x1b[0;1;3;4;9;38;2;255;0;0mx\x1b[0;38;2;255;0;0my\x1b[0mz\n"},
      {"a transcription in IPA, also where a colour cuts it",
       [](TerminalView& v) {
         // One transcription may arrive in several Insert calls with colours changing inside it:
         // "['r", "&m" and "bl@]" together give "[ˈræmblə]". "[k&t" is never closed on its line
         // and stays as typed, and a line end inside the text ends an open bracket in the same
         // way, as "[&\nS]" shows. Whether a "[" opens a transcription is thus settled by the "]"
         // or the end of the line.
         v.Insert("x ['r");
         v.SetInsertColor(0x0000FF);
         v.Insert("&m");
         v.SetInsertColor(kWindowTextColor);
         v.Insert("bl@] [k&t");
         v.LineBreak();
         v.Insert("[&\nS] [b@:d]");
         v.LineBreak();
       },
       {.color = true},
       "x [ˈr\x1b[0;38;2;255;0;0mæm\x1b[0mblə] [k&t\n[&\nS] [bɜːd]\n"},
      {"one sequence per change of format",
       [](TerminalView& v) {
         v.SetInsertStyle(StyleSet(StyleSet::kBold));
         v.Insert("a");
         // The second Insert has the same format as the first, so no sequence comes between "a"
         // and "b".
         v.Insert("b");
         v.LineBreak();
       },
       {.color = true},
       "\x1b[0;1mab\x1b[0m\n"},
      {"the colour stays on the insertion point into the next line",
       [](TerminalView& v) {
         // Colours are stored with blue in the high byte, then green, then red, so 0x008000 is
         // green 128 and is sent as 0;128;0.
         v.SetInsertColor(0x008000);
         v.Insert("g");
         // LineBreak resets the terminal before the line end but leaves the insertion colour as it
         // is, so the next Insert opens the colour again. AppendLine below writes its line in the
         // default format, whatever colour is set.
         v.LineBreak();
         v.Insert("h");
         v.LineBreak();
         v.AppendLine("plain");
       },
       {.color = true},
       "\x1b[0;38;2;0;128;0mg\x1b[0m\n\x1b[0;38;2;0;128;0mh\x1b[0m\nplain\n"},
      {"system colours, clNone and clDefault",
       [](TerminalView& v) {
         // A value with FF in the high byte names a system colour by its index and is not itself
         // red, green and blue; the view looks it up and sends 51,153,255.
         v.SetInsertColor(static_cast<ColorValue>(0xFF00000D));  // clHighlight
         v.Insert("s");
         // Both special colours mean the terminal's own text colour. Going from one to the other
         // changes nothing on the screen, so a single reset stands before "n" and none before "d".
         v.SetInsertColor(kNoColor);
         v.Insert("n");
         v.SetInsertColor(kDefaultColor);
         v.Insert("d");
         v.LineBreak();
       },
       {.color = true},
       "\x1b[0;38;2;51;153;255ms\x1b[0mnd\n"},
      {"plain",
       [&](TerminalView& v) {
         // With colour off the view takes styles and colours as usual and writes none of them, so
         // callers need not know which kind of output they have.
         v.SetInsertStyle(all);
         v.SetInsertColor(0x0000FF);
         v.Insert(W("кот ё"));
         v.LineBreak();
       },
       {},
       "кот ё\n"},
      {"line ends inside the text",
       [](TerminalView& v) {
         // CR LF, a lone CR and a lone LF each count as one line end, so the text makes four
         // lines.
         v.Insert("a\r\nb\rc\nd");
         v.LineBreak();
       },
       {},
       "a\nb\nc\nd\n"},
      {"control characters shown, not sent",
       [](TerminalView& v) {
         // A control byte is shown as '^' and the byte plus 64: 1B becomes "^[" and 07 becomes
         // "^G". The tab stays, DEL becomes "^?", and 98, which has no character in CP1251, comes
         // out as U+FFFD.
         v.Insert("a\x1b[2Jb\x07\tc\x7f\x98");
         v.LineBreak();
       },
       {.escape_controls = true},
       "a^[[2Jb^G\tc^?\xEF\xBF\xBD\n"},
      {"control characters sent as they are into a pipe",
       [](TerminalView& v) {
         v.Insert("a\x07");
         v.LineBreak();
       },
       {},
       "a\x07\n"},
      {"an empty line, and an open line ended by AppendLine and by Finish",
       [](TerminalView& v) {
         v.AppendEmptyLine();
         v.Insert("open");
         // AppendLine first ends the line that is still open, so "open" keeps a line of its own.
         // Finish does the same for "last" and resets its italics.
         v.AppendLine(W(" прервано"));
         v.SetInsertStyle(StyleSet(StyleSet::kItalic));
         v.Insert("last");
         v.Finish();
       },
       {.color = true},
       "\nopen\n прервано\n\x1b[0;3mlast\x1b[0m\n"},
      {"clear drops the open line and the format",
       [](TerminalView& v) {
         v.SetInsertStyle(StyleSet(StyleSet::kBold));
         v.SetInsertColor(0x0000FF);
         v.Insert("gone");
         // The text "gone" must not have reached the stream yet, so the view has to hold back an
         // open line until it is ended. Writing early for speed would break this.
         v.Clear();
         v.Insert("kept");
         v.LineBreak();
       },
       {.color = true},
       "kept\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::ostringstream out;
    TerminalView view(out, row.options);
    row.write(view);
    EXPECT_EQ(out.str(), row.expected);
  }
}

// Every byte but the line ends and "[" (which opens a transcription), in runs long and short,
// comes out as the plain per-byte form has it: Cp1251ToUtf8 of the byte, and with controls
// escaped, ^X for a control byte and ^? for DEL (a tab stays).
TEST(TerminalView, EveryByteAsThePlainFormWritesIt) {
  // The seed is fixed, and the standard defines the sequence of mt19937, so a failing round comes
  // back on the next run.
  std::mt19937 random(1251);
  for (const bool escape : {false, true}) {
    for (int round = 0; round < 300; ++round) {
      // Lengths run from 0 to 89, so the empty text is tried too.
      std::string text(random() % 90, 'a');
      for (char& c : text) {
        // Mostly plain ASCII, so that long runs of it come, and now and then any other byte.
        c = random() % 4 != 0 ? static_cast<char>(' ' + random() % 95)
                              : static_cast<char>(random() % 256);
        // These three bytes do not stand for themselves: CR and LF end the line, and "[" may open
        // a transcription. The simple per-byte rule below does not hold for them.
        if (c == '\r' || c == '\n' || c == '[') c = 'x';
      }
      std::string expected;
      for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        // Byte 07 becomes "^G", since 7 + 64 is 71, the code of 'G'.
        if (escape && (b < 32 || b == 127) && b != '\t') {
          expected += '^';
          expected += static_cast<char>(b == 127 ? '?' : b + 64);
        } else {
          expected += Cp1251ToUtf8(std::string_view(&c, 1));
        }
      }
      std::ostringstream out;
      TerminalView view(out, TerminalViewOptions{.color = false, .escape_controls = escape});
      view.Insert(text);
      view.LineBreak();
      // The line has already been ended, so Finish has nothing to add; a second line end would
      // make the comparison fail.
      view.Finish();
      // ASSERT stops at the first difference, so one error does not print hundreds of failing
      // rounds.
      ASSERT_EQ(out.str(), expected + "\n") << "round " << round << " escape " << escape;
    }
  }
}

TEST(TerminalView, CountsCardLinesButNotMessages) {
  std::ostringstream out;
  TerminalView view(out, {});
  // These are the messages that must not count as cards. One is recognised by its whole text, even
  // when it comes in pieces ("red " and "line") or has a line end inside.
  view.set_message_lines({"red line", "two\r\nlines"});
  view.Insert("red ");
  view.Insert("line");
  view.LineBreak();
  view.Insert("two\r\nlines");
  view.LineBreak();
  view.AppendLine("plain lines are no cards");
  EXPECT_EQ(view.card_lines(), 0);
  view.Insert("a card");
  view.LineBreak();
  // Ends an empty line, which counts as well; hence 2 after a single card text.
  view.LineBreak();
  EXPECT_EQ(view.card_lines(), 2);
}

TEST(Interrupt, SigintIsTakenOnce) {
  // EXPECT_EXIT runs the block in a child process, so neither the handler nor the signals reach
  // the test program itself.
  EXPECT_EXIT(
      {
        InstallInterruptHandler();
        raise(SIGINT);
        const bool first = TakeInterrupt();
        const bool second = TakeInterrupt();
        raise(SIGINT);
        std::exit(first && !second && TakeInterrupt() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(Interrupt, SecondSigintBeforeThePumpEndsTheProgram) {
  EXPECT_EXIT(
      {
        InstallInterruptHandler();
        raise(SIGINT);
        raise(SIGINT);
        std::exit(0);
      },
      testing::KilledBySignal(SIGINT), "");
}

// The built program, run in `dir` with its output to a pipe. The user's and the system's data
// folders are empty ones, so that only `dir` can hold a dic.dat (scripts/run makes one in the
// user's folder).
ProgramResult RunLookupProgram(const std::string& dir, const std::vector<std::string>& args) {
  // One empty folder serves all calls; being static, it stays until the test program ends.
  static const TempDir no_data;
  std::vector<std::string> argv = {TOLKAR_LOOKUP_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  RunOptions options;
  options.dir = dir;
  options.env = {"XDG_DATA_HOME=" + no_data.path(), "XDG_DATA_DIRS=" + no_data.path()};
  return RunProgram(argv, options);
}

TEST(LookupProgram, ExitCodesAndPlainOutputWhenPiped) {
  TempDir dir;
  dir.Write("dic.dat", MakeDic(Cards()));
  // A second, empty folder for the row in which no dic.dat can be found anywhere.
  TempDir no_dict;
  struct Row {
    const char* name;
    std::string dir;
    std::vector<std::string> args;
    int code;
    std::string out_holds;
  } rows[] = {
      {"dic.dat of the working directory", dir.path(), {"home"}, kExitOk, "родина"},
      {"several words", dir.path(), {"--part", "ice", "cream"}, kExitOk, "мороженое"},
      {"nothing found", dir.path(), {"--translation", "xyzzy"}, kExitNoCard, "xyzzy"},
      {"a form", dir.path(), {"houses"}, kExitOk, "houses -> house = форма слова (word form)"},
      {"no dic.dat", no_dict.path(), {"home"}, kExitError, ""},
      {"usage", dir.path(), {"--bogus", "home"}, kExitUsage, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ProgramResult p = RunLookupProgram(row.dir, row.args);
    EXPECT_EQ(p.status, row.code) << p.error;
    EXPECT_EQ(p.output.find('\x1b'), std::string::npos);
    EXPECT_NE(p.output.find(row.out_holds), std::string::npos) << p.output;
    // An empty string is found in any output, so the check above proves nothing for these rows;
    // here the output is required to be empty.
    if (row.out_holds.empty()) {
      EXPECT_EQ(p.output, "");
    }
  }
  // "always" has to win over the check for a terminal, as the output is a pipe here too.
  EXPECT_NE(RunLookupProgram(dir.path(), {"--color", "always", "home"}).output.find("\x1b["),
            std::string::npos);
  EXPECT_EQ(RunLookupProgram(dir.path(), {"--version"}).output,
            std::string("tolkar-lookup ") + TOLKAR_VERSION + "\n");
}

// Without the Hunspell data the program still searches, without Russian lemmas, and says so in
// one line on standard error: the search's own output is unchanged, and a word found as it stands
// is still found.
TEST(LookupProgram, WithoutTheHunspellDataOneLineAndNoLemmas) {
  TempDir dir;
  dir.Write("dic.dat", MakeDic({"house  _n. 1> дом; жилище", "home  _n. дом, родина"}));
  TempDir no_data;
  RunOptions options;
  options.dir = dir.path();
  options.env = {"TOLKAR_HUNSPELL_DIR=" + no_data.path()};
  // Captures `options` by reference, so the change to `options.env` further down applies to the
  // calls made after it.
  const auto run = [&options](const std::string& query) {
    return RunProgram({TOLKAR_LOOKUP_PATH, query}, options);
  };
  // "домами" is an inflected form of "дом" and stands in neither card, so it can be found through
  // its lemma alone.
  const ProgramResult inflected = run("домами");
  EXPECT_EQ(inflected.status, kExitNoCard) << inflected.output;
  EXPECT_EQ(inflected.output.find("house"), std::string::npos) << inflected.output;
  // Standard error: the one line on the missing data.
  EXPECT_TRUE(inflected.error.starts_with("tolkar-lookup: no Russian word forms: "))
      << inflected.error;
  // Exactly one line end: the warning is neither split nor repeated.
  EXPECT_EQ(std::count(inflected.error.begin(), inflected.error.end(), '\n'), 1) << inflected.error;
  const ProgramResult lemma = run("дом");
  EXPECT_EQ(lemma.status, kExitOk) << lemma.error;
  EXPECT_NE(lemma.output.find("house"), std::string::npos) << lemma.output;
  // With the data (the system's, as scripts/deps installs it) the same form finds its lemma.
  if (std::filesystem::exists("/usr/share/hunspell/ru_RU.dic")) {
    options.env.clear();
    const ProgramResult found = run("домами");
    EXPECT_EQ(found.status, kExitOk) << found.error;
    EXPECT_NE(found.output.find("house"), std::string::npos) << found.output;
  }
}

// --no-cache leaves every cache file alone, the Russian lemmas' table as well as the load
// snapshot, and finds what a run with the cache finds; without it both are written.
TEST(LookupProgram, NoCacheWritesNoCacheFile) {
  // The Russian table is written when the Hunspell data is read, so without that data the second
  // half of the test could not hold.
  if (!std::filesystem::exists("/usr/share/hunspell/ru_RU.dic")) GTEST_SKIP() << "no ru_RU data";
  TempDir dir;
  dir.Write("dic.dat", MakeDic({"house  _n. 1> дом; жилище", "home  _n. дом, родина"}));
  TempDir cache;
  RunOptions options;
  options.dir = dir.path();
  options.env = {"XDG_CACHE_HOME=" + cache.path(), "TOLKAR_NO_CACHE="};
  // This run comes first, on an empty cache folder, so any file it left would be seen in the check
  // below.
  const ProgramResult off = RunProgram({TOLKAR_LOOKUP_PATH, "--no-cache", "домами"}, options);
  EXPECT_EQ(off.status, kExitOk) << off.error;
  EXPECT_NE(off.output.find("house"), std::string::npos) << off.output;
  EXPECT_EQ(cache.Names(), std::vector<std::string>{});
  const ProgramResult on = RunProgram({TOLKAR_LOOKUP_PATH, "домами"}, options);
  EXPECT_EQ(on.output, off.output);
  std::vector<std::string> kinds;
  for (const auto& entry : std::filesystem::directory_iterator(cache.Path("tolkar"))) {
    kinds.push_back(entry.path().extension().string());
  }
  // A directory is listed in no set order, so the extensions are sorted before they are compared.
  std::sort(kinds.begin(), kinds.end());
  EXPECT_EQ(kinds, (std::vector<std::string>{".snapshot", ".table"}));
}

// The built program with its standard output on a pseudo-terminal `columns` wide (0: the
// terminal tells no width), `env` added to its environment; standard error goes to `err_file`.
// Returns what the terminal received, its CR LF line ends back to LF.
std::string RunOnTerminal(const std::vector<std::string>& args, unsigned short columns,
                          const std::vector<std::string>& env, const std::string& err_file) {
  // The program writes to the slave end as its terminal, and the test reads what arrives at the
  // master end.
  int master = -1, slave = -1;
  winsize size{};
  size.ws_row = 24;
  size.ws_col = columns;
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
    ADD_FAILURE() << "openpty";
    return "";
  }
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(slave, STDOUT_FILENO);
    const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(err, STDERR_FILENO);
    close(master);
    close(slave);
    // A COLUMNS from the shell that started the tests would otherwise reach the program; the value
    // has to come from `env` or be absent.
    unsetenv("COLUMNS");
    // putenv keeps the pointer and makes no copy; the strings of `env` stay alive until execv
    // replaces the process.
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> argv = {const_cast<char*>(TOLKAR_LOOKUP_PATH)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only when execv failed. _exit leaves without running the exit handlers copied from
    // the test program, and the status 127 fails the check on the exit code in the parent.
    _exit(127);
  }
  // The parent must give up its copy of the slave end: as long as one is open, the terminal is not
  // closed when the program ends, and the read loop would wait until its time limit.
  close(slave);
  std::string output;
  char buf[4096];
  // Bounded: the program writes a few lines and ends; 10 s of silence is a failure.
  for (int round = 0; round < 1000; ++round) {
    pollfd ready{.fd = master, .events = POLLIN, .revents = 0};
    if (poll(&ready, 1, 10000) <= 0) {
      ADD_FAILURE() << "no end of output";
      // The program may still be running, and without the kill the waitpid below could wait
      // forever.
      kill(pid, SIGKILL);
      break;
    }
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;  // EIO once the program has closed the terminal
    output.append(buf, static_cast<size_t>(n));
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kExitOk) << status;
  std::string lf;
  for (char c : output) {
    if (c != '\r') lf += c;
  }
  return lf;
}

// On a terminal the lines wrap at blanks to its width, from TIOCGWINSZ or else COLUMNS; into a
// pipe COLUMNS changes nothing. Without --verbose standard error stays empty.
TEST(LookupProgram, OnATerminalWrapsToItsWidth) {
  TempDir dir;
  const std::string card =
      "house  [haUs] _n. 1> дом; здание 2> домашнее хозяйство; семья, домочадцы 3> палата";
  const std::string dict = dir.Write("dic.dat", MakeDic({card}));
  const std::string err = dir.Path("err");
  struct Row {
    const char* name;
    unsigned short columns;
    std::vector<std::string> env;
    size_t width;
  } rows[] = {
      {"the terminal's width", 30, {}, 30},
      {"COLUMNS when the terminal tells none", 0, {"COLUMNS=24"}, 24},
      {"the terminal's width before COLUMNS", 20, {"COLUMNS=60"}, 20},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string shown = RunOnTerminal({"--dict", dict, "house"}, row.columns, row.env, err);
    const std::vector<std::string> lines = SplitLines(shown);
    // The card is a single line in the dictionary, so more than two lines show that it was
    // wrapped.
    EXPECT_GT(lines.size(), 2u) << shown;
    for (const std::string& line : lines) {
      EXPECT_LE(ShownLength(line), row.width) << line;
      EXPECT_FALSE(line.empty() || line.ends_with(' ')) << shown;
    }
    EXPECT_NE(shown.find("[haʊs]"), std::string::npos) << shown;
    // The file holds the errors of this row alone, because RunOnTerminal truncates it on opening.
    std::ifstream in(err);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "");
  }
  // Neither COLUMNS nor --verbose change the output into a pipe.
  RunOptions narrow;
  // If a width of 10 were applied to the pipe, the card would fall into many lines; the expected
  // output is one.
  narrow.env = {"COLUMNS=10"};
  const ProgramResult piped = RunProgram({TOLKAR_LOOKUP_PATH, "--dict", dict, "house"}, narrow);
  EXPECT_EQ(piped.output,
            "house =  [haʊs] _n. 1> дом; здание 2> домашнее хозяйство; семья, "
            "домочадцы 3> палата\n");
  const ProgramResult verbose =
      RunProgram({TOLKAR_LOOKUP_PATH, "--verbose", "--dict", dict, "house"}, narrow);
  EXPECT_EQ(verbose.output, piped.output);
  EXPECT_EQ(verbose.error, U(LoadReport(1)) + "\n");
}

TEST(LookupProgram, CtrlCStopsTheOutput) {
  // More output than a pipe holds, so the program is still writing when SIGINT comes.
  std::vector<std::string> cards;
  // The search writes at most 999 of these cards. With over 200 bytes each that is about 200,000
  // bytes, well above the 65,536 a Linux pipe holds by default, so the program blocks until the
  // test reads on.
  for (int i = 0; i < 1500; ++i) {
    cards.push_back("word" + std::to_string(i) + "  " + std::string(200, 'x') + " common");
  }
  TempDir dir;
  const std::string dict = dir.Write("dic.dat", MakeDic(cards));

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    execl(TOLKAR_LOOKUP_PATH, TOLKAR_LOOKUP_PATH, "--dict", dict.c_str(), "--translation", "common",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  // As long as the parent holds a write end, reading would never come to an end of file after the
  // child has exited.
  close(fds[1]);
  FILE* in = fdopen(fds[0], "r");
  std::string output;
  char buf[4096];
  // The first bytes prove the handler is in place (it is installed before anything is read).
  size_t n = fread(buf, 1, 1, in);
  // The stream may have buffered more than this one byte; the later reads use the same stream, so
  // nothing is lost.
  ASSERT_EQ(n, 1u);
  output.append(buf, n);
  kill(pid, SIGINT);
  while ((n = fread(buf, 1, sizeof buf, in)) > 0) output.append(buf, n);
  fclose(in);
  int status = 0;
  waitpid(pid, &status, 0);
  // The program has to leave by itself with its own exit code, after its closing line, and not be
  // killed by the signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kExitInterrupted);
  const std::vector<std::string> lines = SplitLines(output);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), kInterruptLine);
  size_t written = 0;
  for (const std::string& line : lines) written += line.find("common") != std::string::npos;
  EXPECT_GT(written, 0u);
  // 999 is what a complete run would write, so fewer lines prove that the signal cut the output
  // short.
  EXPECT_LT(written, 999u);
}

// The dictionary files that once hung tolkar-lookup (a FIFO, named with --dict or found as the
// working directory's dic.dat), filled its memory (/dev/zero: 4.2 GB) or had it read 3 GiB of
// holes before it said "not a dictionary": each ends at once, in little memory, with the
// loader's message and the explanation, whether the load cache is on or off.
TEST(LookupProgram, HostileDictionaryFilesEndAtOnceInLittleMemory) {
  TempDir dir;
  const std::string fifo = dir.Path("fifo.dat"), zero = dir.Path("zero.dat");
  const std::string sparse = dir.Path("sparse.dat");
  // None of these is a file of plain contents: a FIFO without a writer blocks whoever opens it for
  // reading, /dev/zero never ends, and the sparse file has a great length with hardly any data on
  // the disk.
  MakeHostileFile(fifo, HostileFile::kFifo);
  MakeHostileFile(zero, HostileFile::kDevZero);
  MakeHostileFile(sparse, HostileFile::kSparse3GiB);
  std::filesystem::create_directories(dir.Path("work"));
  MakeHostileFile(dir.Path("work/dic.dat"), HostileFile::kFifo);
  const std::string make = MakeDictionaryProgramHere();
  // Builds the whole expected message, the loader's line followed by the explanation, for any file
  // that is not a regular one.
  const auto not_regular = [&](const std::string& file) {
    return "tolkar-lookup: Cannot open file \"" + file + "\". Not a regular file\n" +
           ExplainLoadFailure(ENotRegularFile(file), file, make) + "\n";
  };
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::string err;
  } rows[] = {
      {"a FIFO", {"--dict", fifo, "home"}, not_regular(fifo)},
      {"the working directory's dic.dat a FIFO", {"home"}, not_regular(dir.Path("work/dic.dat"))},
      {"/dev/zero", {"--dict", zero, "home"}, not_regular(zero)},
      {"3 GiB of holes",
       {"--dict", sparse, "home"},
       "tolkar-lookup: The dictionary file is larger than 1073741824 bytes\n" +
           ExplainLoadFailure(EDictionaryFileTooLarge(), sparse, make) + "\n"},
  };
  for (const bool cache : {true, false}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      SCOPED_TRACE(cache ? "with the load cache" : "without it");
      std::vector<std::string> argv = {TOLKAR_LOOKUP_PATH};
      argv.insert(argv.end(), row.args.begin(), row.args.end());
      RunOptions options;
      // Applies to all rows, but matters to the one without --dict, which finds the FIFO named
      // dic.dat in this folder.
      options.dir = dir.Path("work");
      options.env = {"XDG_CACHE_HOME=" + dir.Path("cache"), "XDG_DATA_HOME=" + dir.Path("data"),
                     "XDG_DATA_DIRS=" + dir.Path("sys"),
                     std::string("TOLKAR_NO_CACHE=") + (cache ? "0" : "1")};
      // Turns a hang into a failed check: RunProgram then reports `timed_out`, and the test does
      // not stand still.
      options.limit = std::chrono::seconds(10);
      const ProgramResult result = RunProgram(argv, options);
      EXPECT_FALSE(result.timed_out);
      EXPECT_EQ(result.status, kExitError);
      EXPECT_EQ(result.error, row.err);
      EXPECT_EQ(result.output, "");
    }
  }
  // The largest of the children above: nothing was read whole.
  rusage children{};
  // RUSAGE_CHILDREN covers the children already waited for in this process, those of earlier tests
  // included, and ru_maxrss is the largest single one, not a sum. On Linux it is in kB, so the
  // bound is 128 MiB. A test whose child needs more memory must therefore come after this one, as
  // the 2 GiB test below does.
  getrusage(RUSAGE_CHILDREN, &children);
  EXPECT_LT(children.ru_maxrss, 128 * 1024) << "kB";
}

// A dic.dat whose stream inflates past the 2 GiB limit: the limit and the fix are told. It
// inflates to the limit once, a second and 2 GiB; it runs only with TOLKAR_HUGE_TESTS.
TEST(LookupProgram, StreamPastTheInflatedLimit) {
  if (std::getenv("TOLKAR_HUGE_TESTS") == nullptr) GTEST_SKIP() << "set TOLKAR_HUGE_TESTS=1";
  TempDir dir;
  const std::string bomb = dir.Write("bomb.dat", ZerosStream(2100));
  RunOptions options;
  options.env = {"XDG_CACHE_HOME=" + dir.Path("cache")};
  const ProgramResult result = RunProgram({TOLKAR_LOOKUP_PATH, "--dict", bomb, "home"}, options);
  EXPECT_EQ(result.status, kExitError);
  EXPECT_EQ(result.error, "tolkar-lookup: The dictionary inflates to more than 2147483647 bytes\n" +
                              ExplainLoadFailure(EDictionaryTooLarge(kMaxInflatedSize), bomb,
                                                 MakeDictionaryProgramHere()) +
                              "\n");
  rusage children{};
  getrusage(RUSAGE_CHILDREN, &children);
  std::printf("tolkar-lookup: %ld MiB\n", children.ru_maxrss / 1024);
  // 2300 MiB leaves room for one buffer of 2 GiB and about 250 MiB besides, but not for a second
  // copy of the inflated data.
  EXPECT_LT(children.ru_maxrss, 2300 * 1024) << "kB";
}

}  // namespace
}  // namespace tolkar
