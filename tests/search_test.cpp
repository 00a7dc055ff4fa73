#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

#include "dictionary/headword.h"
#include "presentation/card_formatter.h"
#include "presentation/markup_renderer.h"
#include "search/rank.h"
#include "search/run_search.h"
#include "search/scan.h"
#include "support/fake_search_window.h"
#include "support/make_dic.h"
#include "support/recording_view.h"
#include "support/w.h"
#include "text/fold.h"
#include "wordforms/lemmatizer.h"
#include "wordforms/word_forms.h"

namespace tolkar {
namespace {

using Log = std::vector<std::string>;

// ---------------------------------------------------------------------------------------------
// The range of mode Exact.

TEST(ScanRange, ModesAndLetterRuns) {
  // Index a/0, b/3, е/5, з/7: 'about and -bee start no entry, Ё folds to е.
  const Dictionary d =
      MakeDictionary({"apple  яблоко", "Ant  муравей", "'about  около", "bee  пчела",
                      "-bee  пчёлка", "Ёлка  fir", "ель  spruce", "зима  winter"});
  struct Row {
    const char* name;
    std::string query;
    SearchMode mode;
    CardRange want;
  } rows[] = {
      {"run of the first letter", "ant", SearchMode::kExact, {0, 2}},
      {"first letter folded", "BEE", SearchMode::kExact, {3, 4}},
      {"ё folds to е", W("ёж"), SearchMode::kExact, {5, 6}},
      {"last entry runs to the last card", W("зима"), SearchMode::kExact, {7, 7}},
      {"digit starts no card: whole store", "7up", SearchMode::kExact, {0, 7}},
      {"apostrophe starts no entry: whole store", "'about", SearchMode::kExact, {0, 7}},
      {"part of word: whole store", "ant", SearchMode::kPartOfWord, {0, 7}},
      {"in translation: whole store", "ant", SearchMode::kInTranslation, {0, 7}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ScanRange(d.cards, d.index, row.query, row.mode), row.want);
  }
  // Which letters begin no card: a digit and а do; a letter with a run, Ё through е, and the
  // bytes that never start an entry do not.
  EXPECT_TRUE(NoCardBeginsWith(d.index, "7up"));
  EXPECT_TRUE(NoCardBeginsWith(d.index, W("арбуз")));
  EXPECT_FALSE(NoCardBeginsWith(d.index, "Ant"));
  EXPECT_FALSE(NoCardBeginsWith(d.index, W("Ёж")));
  EXPECT_FALSE(NoCardBeginsWith(d.index, "'about"));
  EXPECT_FALSE(NoCardBeginsWith(d.index, "-bee"));
}

TEST(ScanRange, FormerBugs) {
  // Cards not grouped by first letter give the index a/0, b/3, е/5, a/7. Taking the start of the
  // last a-run (7) and the end of the first (2) scanned nothing, and "ant" was not found.
  const Dictionary unordered = MakeDictionary(
      {"apple  x", "Apple  x", "'about  x", "bee  x", "-bee  x", "Ёлка  x", "ель  x", "ant  x"});
  // The fourth entry is the second a-run, opened by "ant" at card 7. The expectations below depend
  // on this shape: a letter with two runs widens to the whole store, while b has one run and still
  // ends before е/5, giving 3..4. If the index merged the runs, the test would no longer reach the
  // case it is for.
  ASSERT_EQ(unordered.index.count(), 4);
  EXPECT_EQ(ScanRange(unordered.cards, unordered.index, "ant", SearchMode::kExact),
            (CardRange{0, 7}));
  // A letter with one run keeps its run.
  EXPECT_EQ(ScanRange(unordered.cards, unordered.index, "bee", SearchMode::kExact),
            (CardRange{3, 4}));

  // With no cards the last card number is -1, so the whole store becomes the empty range 0..-1,
  // and a loop from first to last does not run. Both the Exact path and the whole-store path have
  // to give this form.
  const Dictionary empty = MakeDictionary({});
  EXPECT_EQ(ScanRange(empty.cards, empty.index, "ant", SearchMode::kExact), (CardRange{0, -1}));
  EXPECT_EQ(ScanRange(empty.cards, empty.index, "ant", SearchMode::kInTranslation),
            (CardRange{0, -1}));
}

// ---------------------------------------------------------------------------------------------
// The fast scan against the plain card-by-card form.

std::string Describe(const ScanResult& r, const std::vector<int32_t>& exacts) {
  std::ostringstream out;
  out << "exact_card " << r.exact_card << " stopped " << r.stopped_on_exact << " exacts";
  for (int32_t n : exacts) out << ' ' << n;
  out << " passed over " << r.passed_over << " in headword " << r.passed_over_in_headword
      << " matches";
  for (int32_t i = 0; i < r.matches.count(); ++i) {
    out << ' ' << r.matches.entry(i).card << '@' << r.matches.entry(i).position;
  }
  return out.str();
}

// A scan hands its exact cards to a callback and returns the recorded matches in its result. The
// two are kept together here because a comparison of the result alone would miss a wrong or
// repeated callback.
struct Scanned {
  ScanResult result;
  std::vector<int32_t> exacts;
};

// Runs one of the two scan forms with the same arguments. The sink fills s.exacts while the call
// is still running, and s.result is assigned once it returns, so the two writes touch different
// members of the same object.
Scanned RunScan(bool plain, const CardStore& store, std::string_view query, CardRange range,
                const ScanOptions& options) {
  Scanned s;
  auto sink = [&](int32_t n) { s.exacts.push_back(n); };
  s.result = plain ? ScanPlain(store, query, range, options, sink)
                   : Scan(store, query, range, options, sink);
  return s;
}

// Blanks, the whole-word punctuation, the em dash, Ё ё е Е, А а and other bytes >= 0x80.
constexpr char kAlphabet[] = "aAbB   -,.;!'(\xA8\xB8\xE5\xC5\x97\xFF\x80\xC0\xE0";

// Both length limits are inclusive, and a minimum of 0 can give an empty text. The alphabet is
// small on purpose of collisions: short random queries then hit random cards often, and its three
// blanks make the double blank that ends a headword turn up by chance as well.
std::string RandomText(std::mt19937& rng, int min_length, int max_length) {
  std::string text;
  const int length = std::uniform_int_distribution<int>(min_length, max_length)(rng);
  // The array's size counts the terminating NUL, so one is taken off; otherwise NUL bytes would
  // get into the generated texts.
  for (int i = 0; i < length; ++i) text += kAlphabet[rng() % (sizeof kAlphabet - 1)];
  return text;
}

// Turns small letters into capitals and back in the single-byte Cyrillic code page, leaving other
// bytes as they are. Latin letters and the main Cyrillic block lie 32 apart, for example 0xE5 to
// 0xC5, but ё and Ё are 0xB8 and 0xA8, only 16 apart, and need branches of their own.
std::string SwapCase(std::string text) {
  for (char& c : text) {
    // The ranges are compared on an unsigned value, because where char is signed a byte such as
    // 0xE5 is negative and would fail the test against 0xE0.
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'a' && b <= 'z') || b >= 0xE0) {
      c = static_cast<char>(b - 32);
    } else if ((b >= 'A' && b <= 'Z') || (b >= 0xC0 && b <= 0xDF)) {
      c = static_cast<char>(b + 32);
    } else if (b == 0xB8) {
      c = '\xA8';  // ё -> Ё
    } else if (b == 0xA8) {
      c = '\xB8';  // Ё -> ё
    }
  }
  return text;
}

TEST(Scan, SameAsPlainFormOnGeneratedStores) {
  std::mt19937 rng(20240611);
  int compared = 0, with_exact = 0, stopped = 0, full = 0, whole_word_zero = 0, at_card_end = 0;
  for (int store_number = 0; store_number < 24; ++store_number) {
    // A few stores are big enough to fill MatchList.
    const int card_count = store_number % 8 == 7 ? 2500 : 60;
    std::vector<std::string> heads;
    for (int h = 0; h < 5; ++h) heads.push_back(RandomText(rng, 1, 3));
    std::string text;
    static const char* const kLineEnds[] = {"\r\n", "\n", "\r"};
    for (int c = 0; c < card_count; ++c) {
      if (c > 0) text += kLineEnds[rng() % 3];
      const auto kind = rng() % 10;
      if (kind == 0) continue;  // an empty card
      if (kind <= 6) {
        text += heads[rng() % heads.size()] + "  " + RandomText(rng, 0, 12);
      } else {
        text += RandomText(rng, 1, 16);
      }
    }
    const CardStore store(text);
    ASSERT_GT(store.count(), 0);

    std::vector<std::string> queries = {"a",    " ",   "  ", "a\nb", "\r", std::string("a\0", 2),
                                        "\xA8", "\xE5"};
    for (const std::string& head : heads) {
      queries.push_back(head);
      queries.push_back(SwapCase(head));
    }
    for (int q = 0; q < 10; ++q) {
      const std::string_view card = store.card(static_cast<int32_t>(rng() % store.count()));
      if (card.empty()) continue;
      const size_t from = rng() % card.size();
      queries.emplace_back(card.substr(from, 1 + rng() % 5));
      queries.emplace_back(card.substr(card.size() - std::min<size_t>(card.size(), 3)));
    }
    for (int q = 0; q < 4; ++q) queries.push_back(RandomText(rng, 1, 3));

    const int32_t last = store.count() - 1;
    const int32_t lo = static_cast<int32_t>(rng() % store.count());
    const int32_t hi = lo + static_cast<int32_t>(rng() % (store.count() - lo));
    const CardRange ranges[] = {{0, last}, {lo, hi}, {hi, hi}, {hi, hi - 1}};
    for (const std::string& query : queries) {
      for (const CardRange& range : ranges) {
        for (int flags = 0; flags < 16; ++flags) {
          if ((flags & 8) != 0 && (flags & 4) == 0) continue;  // first match only: mode Exact's
          ScanOptions options;
          options.fold = (flags & 1) != 0;
          options.whole_word = (flags & 2) != 0;
          options.stop_on_exact = (flags & 4) != 0;
          options.first_match_only = (flags & 8) != 0;
          const Scanned fast = RunScan(false, store, query, range, options);
          const Scanned plain = RunScan(true, store, query, range, options);
          SCOPED_TRACE(testing::Message()
                       << "store " << store_number << " query \"" << U(query) << "\" range "
                       << range.first << ".." << range.last << " flags " << flags);
          ASSERT_EQ(Describe(fast.result, fast.exacts), Describe(plain.result, plain.exacts));
          if (options.first_match_only) {
            // The same exact cards, and a match exactly when the whole scan has one.
            ScanOptions whole = options;
            whole.first_match_only = false;
            const Scanned all = RunScan(true, store, query, range, whole);
            ASSERT_EQ(plain.exacts, all.exacts);
            ASSERT_EQ(plain.result.matches.count() > 0, all.result.matches.count() > 0);
            ASSERT_LE(plain.result.matches.count(), 1);
          }
          ++compared;
          const ScanResult& r = plain.result;
          if (r.exact_card >= 0) ++with_exact;
          if (r.stopped_on_exact) ++stopped;
          if (r.passed_over > 0) ++full;
          for (int32_t i = 0; i < r.matches.count(); ++i) {
            const MatchEntry& m = r.matches.entry(i);
            if (options.whole_word && m.position == 0) ++whole_word_zero;
            if (!options.whole_word && m.position - 1 + query.size() == store.card(m.card).size()) {
              ++at_card_end;
            }
          }
        }
      }
    }
  }
  // The generated inputs reach every branch the two forms could disagree on.
  EXPECT_GT(compared, 10000);
  EXPECT_GT(with_exact, 100);
  EXPECT_GT(stopped, 100);
  EXPECT_GT(full, 10);
  EXPECT_GT(whole_word_zero, 100);
  EXPECT_GT(at_card_end, 100);
}

// ---------------------------------------------------------------------------------------------
// The scan's own rules.

TEST(Scan, WholeWordFilter) {
  // The filter judges the first occurrence alone: "homeless at home" is dropped although a
  // free-standing "home" follows. A kept card then records where the query stands between two
  // blanks, or 0 if it does nowhere. In "x  at home; home now" the first hit, at 7, passes because
  // of the semicolon, but the recorded place is the blank at 12. At the card's start the first
  // character serves as its own left neighbour, so "home run" is dropped and "-ness" is kept.
  struct Row {
    const char* name;
    std::string card;
    std::string query;
    bool fold;
    int want;  // recorded position, or -1 when the card is dropped
  } rows[] = {
      {"comma after", "x  at home, now", "home", true, 0},
      {"spaces around: position of \" home \"", "x  at home now", "home", true, 6},
      {"first occurrence inside a word", "x  homeless at home now", "home", true, -1},
      {"hyphen after", "x  a home-made pie", "home", true, 0},
      {"bracket before", "x  (home) y", "home", true, -1},
      {"question mark after", "x  home? y", "home", true, -1},
      {"ends the card", "x  go home", "home", true, 0},
      {"at the card start the first letter stands before", "home run  хоумран", "home", true, -1},
      {"hyphen at the card start", "-ness, -less  суффиксы", "-ness", true, 0},
      {"em dash before", "x  —home y", "home", true, 0},
      {"apostrophes", "x  'home' y", "home", true, 0},
      {"\" home \" is a later occurrence", "x  at home; home now", "home", true, 12},
      {"folded", "x  at HOME now", "home", true, 6},
      {"unfolded: no match", "x  at HOME now", "home", false, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Dictionary d = MakeDictionary({row.card});
    ASSERT_EQ(d.cards.count(), 1);
    ScanOptions options;
    options.fold = row.fold;
    options.whole_word = true;
    // Both forms are held to the table, since the generated comparison would not notice a rule
    // that both get wrong in the same way.
    for (bool plain : {false, true}) {
      const Scanned s = RunScan(plain, d.cards, W(row.query), {0, 0}, options);
      EXPECT_TRUE(s.exacts.empty());
      if (row.want < 0) {
        EXPECT_EQ(s.result.matches.count(), 0);
      } else {
        ASSERT_EQ(s.result.matches.count(), 1);
        EXPECT_EQ(s.result.matches.entry(0).position, row.want);
      }
    }
  }
}

// The list's conditions are checked in debug builds (the sanitizer suite builds Debug).
TEST(MatchListDeathTest, ConditionsAreChecked) {
#ifdef NDEBUG
  // Without assertions the calls below would not abort, and the death checks would fail for that
  // reason alone.
  GTEST_SKIP() << "assertions are off in this build";
#else
  MatchList list;
  // Record takes the position first and the card second, the reverse of the card@position order
  // that Describe prints.
  for (int32_t i = 0; i < kMatchLimit; ++i) list.Record(1, i);
  ASSERT_TRUE(list.full());
  // A death check runs its statement in a child process, so the list here stays full and unchanged
  // for the next two. The second argument is a pattern looked for in the abort message, so
  // renaming the condition's members would break these lines.
  EXPECT_DEATH(list.Record(1, kMatchLimit), "full");
  EXPECT_DEATH(list.entry(-1), "count_");
  EXPECT_DEATH(list.entry(kMatchLimit), "count_");
#endif
}

// Past the limit the cards are counted, by where their match lies (every third card here has
// it in the headword), and exact cards are still found.
TEST(Scan, RecordsAtMost999CountsTheRestAndStillFindsLaterExactCards) {
  std::vector<std::string> cards;
  for (int i = 0; i < 1500; ++i) {
    char head[12];
    std::snprintf(head, sizeof head, i % 3 == 0 ? "home%04d" : "w%04d", i);
    cards.push_back(i == 1400 ? "home  дом" : std::string(head) + "  home");
  }
  const Dictionary d = MakeDictionary(cards);
  ASSERT_EQ(d.cards.count(), 1500);
  for (bool plain : {false, true}) {
    SCOPED_TRACE(plain ? "plain" : "fast");
    const Scanned s = RunScan(plain, d.cards, "home", {0, 1499}, ScanOptions{true, false, false});
    EXPECT_EQ(s.exacts, std::vector<int32_t>{1400});
    EXPECT_EQ(s.result.exact_card, 1400);
    ASSERT_EQ(s.result.matches.count(), kMatchLimit);
    for (int32_t i = 0; i < kMatchLimit; ++i) {
      EXPECT_EQ(s.result.matches.entry(i).card, i);
      EXPECT_EQ(s.result.matches.entry(i).position, i % 3 == 0 ? 1 : 8);
    }
    EXPECT_EQ(s.result.passed_over, 500);  // cards 999..1499 but the exact one
    EXPECT_EQ(s.result.passed_over_in_headword, 167);
    // The whole-word filter counts only the cards it accepts: "home0003" is no whole word.
    const Scanned whole =
        RunScan(plain, d.cards, "home", {0, 1499}, ScanOptions{true, true, false});
    EXPECT_EQ(whole.result.passed_over, 0);
    EXPECT_EQ(whole.result.matches.count(), 999);
  }
}

TEST(Scan, ExactCards) {
  // Mode Exact stops on the first exact card; the other modes pass on every one in card order.
  const Dictionary d =
      MakeDictionary({"cat  кот", "Cat  Кот", "cats  коты", "cat  кошка", "catnip  кошачья мята"});
  ASSERT_EQ(d.cards.count(), 5);
  // An exact card goes to the callback and not into the matches, so for "cat" with folding cards
  // 0, 1 and 3 are passed on, and "cats" and "catnip" are the two matches. With the stop set, the
  // scan ends at card 0 and has seen neither of those. Unfolded "cat" does not occur in "Cat  Кот"
  // at all, so that card is missing from both lists.
  struct Row {
    const char* name;
    std::string query;
    ScanOptions options;
    std::vector<int32_t> exacts;
    int32_t matches;
  } rows[] = {
      {"every exact card, never recorded", "cat", {true, false, false}, {0, 1, 3}, 2},
      {"unfolded", "cat", {false, false, false}, {0, 3}, 2},
      {"upper-case query unfolded", "Cat", {false, false, false}, {1}, 0},
      {"mode Exact stops on the first", "cat", {true, false, true}, {0}, 0},
      {"mode Exact, unfolded", "Cat", {false, false, true}, {1}, 0},
      {"a longer headword is no exact card", "catnip", {true, false, true}, {4}, 0},
      {"a prefix of a headword", "cats", {true, false, true}, {2}, 0},
      {"no exact card: everything recorded", "ca", {true, false, true}, {}, 5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (bool plain : {false, true}) {
      const Scanned s = RunScan(plain, d.cards, row.query, {0, 4}, row.options);
      EXPECT_EQ(s.exacts, row.exacts);
      EXPECT_EQ(s.result.matches.count(), row.matches);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Ranking.

TEST(MatchKindOf, Table) {
  // The dividing line is the position of the first double blank. In "ram  x" it is 4, so 4 still
  // counts as the headword and 5 as the article. A card without a double blank has no headword
  // part, and real positions in it, even 1, count as article. Position 0, which the whole-word
  // filter records, ranks as a headword match in both kinds of card.
  struct Row {
    const char* card;
    int32_t position;
    int32_t want;
  } rows[] = {
      {"ram  x", 1, kHeadwordMatch},      {"ram  x", 4, kHeadwordMatch},
      {"ram  x", 5, kArticleMatch},       {"ram  x", 6, kArticleMatch},
      {"wildcat x y", 5, kArticleMatch},  {"wildcat x y", 1, kArticleMatch},
      {"wildcat x y", 0, kHeadwordMatch}, {"a  b  c", 0, kHeadwordMatch},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.card << " @" << row.position);
    EXPECT_EQ(MatchKindOf(row.card, row.position), row.want);
  }
}

TEST(RankOrder, SameAsOnePassPerPosition) {
  MatchList example;
  // Positions 5, 1, 5, 0, 1 give the order 3, 1, 4, 0, 2: entry 3 has position 0, entries 1 and 4
  // have position 1, and entries 0 and 2 have position 5. The result holds indexes into the match
  // list, not card numbers, and equal positions keep the order in which they were recorded.
  for (int32_t p : {5, 1, 5, 0, 1}) example.Record(p, 0);
  EXPECT_EQ(RankOrder(example), (std::vector<int32_t>{3, 1, 4, 0, 2}));

  std::mt19937 rng(7);
  for (int32_t count : {0, 1, 2, 50, kMatchLimit}) {
    SCOPED_TRACE(count);
    MatchList matches;
    int32_t max_position = 0;
    for (int32_t i = 0; i < count; ++i) {
      // Forty possible positions for up to a full list make ties certain in the larger cases, and
      // ties are where an unstable sort would show.
      const auto p = static_cast<int32_t>(rng() % 40);
      matches.Record(p, i);
      max_position = std::max(max_position, p);
    }
    std::vector<int32_t> passes;
    // The reference order: one pass over the list for each position from 0 to the highest,
    // collecting the entries that have it. It is slow but plainly keeps ties in recording order.
    // With no entries it makes one pass over nothing and leaves the result empty.
    for (int32_t k = 0; k <= max_position; ++k) {
      for (int32_t i = 0; i < count; ++i) {
        if (matches.entry(i).position == k) passes.push_back(i);
      }
    }
    EXPECT_EQ(RankOrder(matches), passes);
  }
}

// A list long enough to be formatted on threads while it is read holds what one thread gives:
// each entry the markup of its card in rank order and its kind, also when read from the end or
// left after its first entry (the formatting still under way is stopped and waited for).
TEST(RankMatches, ALongListFormattedWhileReadHoldsWhatOneThreadGives) {
  std::vector<std::string> cards;
  for (int i = 0; i < 700; ++i) {
    // Lengths far apart, so that the threads' takes end out of order.
    std::string card = "w" + std::to_string(i) + (i % 5 == 0 ? "home" : "") + "  1. at home 2> ";
    card.append(static_cast<size_t>((i * 37) % 400), i % 2 == 0 ? 'x' : '\xE4');
    cards.push_back(card + " home");
  }
  const Dictionary d = MakeDictionary(cards);
  const ScanResult scan =
      Scan(d.cards, "home", CardRange{0, d.cards.count() - 1}, ScanOptions{}, [](int32_t) {});
  ASSERT_EQ(scan.matches.count(), 700);
  const std::vector<int32_t> order = RankOrder(scan.matches);
  const auto expect_entry = [&](const ResultList& results, int32_t i) {
    const MatchEntry& match = scan.matches.entry(order[static_cast<size_t>(i)]);
    ASSERT_EQ(results.card(i), match.card);
    const dicCard& entry = results.entry(i);
    EXPECT_EQ(entry.kind, MatchKindOf(d.cards.card(match.card), match.position));
    EXPECT_EQ(entry.text, FormatCard(d.cards.card(match.card), "home")) << "entry " << i;
  };
  {
    const ResultList results = RankMatches(d.cards, scan.matches, "home");
    ASSERT_EQ(results.count(), 700);
    for (int32_t i = results.count() - 1; i >= 0; --i) expect_entry(results, i);
  }
  const ResultList left = RankMatches(d.cards, scan.matches, "home");
  expect_entry(left, 0);
}

// ---------------------------------------------------------------------------------------------
// Whole searches over the recording window.

// Grouped by first letter: index a/1, b/2, c/3, f/6, h/7, p/9, s/10, t/11, w/12, z/13.
const Dictionary& Fixture() {
  // Built on the first call and never deleted, so references to it stay valid until the program
  // ends. The numbers in the token strings of the tests below are positions in this list; a card
  // put in or moved shifts them and the index counts.
  static const Dictionary* d = new Dictionary(MakeDictionary({
      "'about  около",                        // 0
      "at home  дома",                        // 1
      "bobcat  рысь",                         // 2
      "cat  кот",                             // 3
      "catalog  каталог",                     // 4
      "cat  кошка",                           // 5
      "feline  кошачий (of the cat family)",  // 6
      "homeless  бездомный",                  // 7
      "house  дом, здание",                   // 8
      "Polish  польский",                     // 9
      "scat  брысь",                          // 10
      "tomcat  кот",                          // 11
      "wildcat дикая кошка",                  // 12 (no two spaces)
      "zebra  зебра",                         // 13
      "zoo  зоопарк",                         // 14
  }));
  return *d;
}

// Builds the view a search should leave, through the same formatter and renderer, from a list
// of tokens: cN an exact card, eN an entry (empty line, card), x the no-exact line, n the
// not-found line, i the interrupt line, kN/M the limit's line (after an empty line).
class Expected {
 public:
  explicit Expected(const Dictionary& d) : d_(d) {}
  Expected& Add(std::string_view query_utf8, std::string_view tokens) {
    const std::string query = W(query_utf8);
    std::istringstream in{std::string(tokens)};
    std::string token;
    while (in >> token) {
      const char what = token[0];
      if (what == 'c' || what == 'e') {
        if (what == 'e') view_.AppendEmptyLine();
        RenderMarkup(view_, FormatCard(d_.cards.card(std::stoi(token.substr(1))), query));
      } else if (what == 'x') {
        RenderMarkup(view_, W("<color=clRed> <i> <b>") + query +
                                W("</b></color> = точного соответствия не найдено!(No exact "
                                  "word found!)<i>"));
      } else if (what == 'n') {
        RenderMarkup(view_,
                     W("<color=clRed> <i> <b>") + query +
                         W("</b></color> = слово в переводе не найдено!(No word found!)<i>"));
      } else if (what == 'i') {
        view_.AppendLine(W(" прервано пользователем .."));
      } else if (what == 'k') {  // kN/M: the limit's line, N of M shown
        const std::string n = token.substr(1, token.find('/') - 1);
        const std::string m = token.substr(token.find('/') + 1);
        view_.AppendEmptyLine();
        RenderMarkup(view_, W("<color=clRed> <i> <b>") + query +
                                W("</b></color> = показано статей: ") + n + W(" из ") + m + "!(" +
                                n + " of " + m + " cards shown!)</i>");
      } else {
        ADD_FAILURE() << "bad token " << token;
      }
    }
    return *this;
  }
  std::vector<std::string> Lines() const { return view_.Lines(); }

 private:
  const Dictionary& d_;
  RecordingView view_;
};

// The whole-word box takes effect when it is both checked and visible, so it needs two fields.
// Rows fill this by position: mode, fold, checked, visible.
struct Options {
  SearchMode mode;
  bool fold = true;
  bool whole_word_checked = false;
  bool whole_word_visible = false;
};

// Sets the inputs of a search and nothing else. The log, history, view and pump count of a window
// used twice carry over from the first search.
void Prepare(FakeSearchWindow& window, std::string_view query_utf8, const Options& options) {
  window.query = W(query_utf8);
  window.mode = options.mode;
  window.ignore_case = options.fold;
  window.whole_word_checked = options.whole_word_checked;
  window.whole_word_visible = options.whole_word_visible;
}

constexpr SearchMode kExact = SearchMode::kExact;
constexpr SearchMode kPart = SearchMode::kPartOfWord;
constexpr SearchMode kTrans = SearchMode::kInTranslation;

TEST(RunSearch, ViewByMode) {
  // The orders follow from hit positions. "cat" is at 1 in catalog, 2 in scat and 4 in both bobcat
  // and tomcat, which therefore stay in card order. Wildcat has no double blank, so its hit at 5
  // counts as article and appears in translation mode but not in part-of-word mode. "дом" stands
  // at 8 in card 8, 10 in card 1 and 14 in card 7. A Latin query without an exact card gets the
  // no-exact line; a Cyrillic one gets the not-found line when nothing at all matched.
  struct Row {
    const char* name;
    std::string query;
    Options options;
    std::string tokens;
    std::string caption;  // UTF-8
  } rows[] = {
      // Mode Exact.
      {"exact hit: the first of two", "cat", {kExact}, "c3", "Tolkar: cat"},
      {"exact hit folded", "CAT", {kExact}, "c3", "Tolkar: CAT"},
      {"exact miss unfolded", "CAT", {kExact, false}, "x", "Tolkar"},
      {"polish finds Polish when folding", "polish", {kExact}, "c9", "Tolkar: polish"},
      {"polish misses Polish unfolded", "polish", {kExact, false}, "x", "Tolkar"},
      {"no entry for the apostrophe: whole store", "'about", {kExact}, "c0", "Tolkar: 'about"},
      {"a digit begins no card", "7up", {kExact}, "x", "Tolkar"},
      {"last index entry runs to the last card", "zoo", {kExact}, "c14", "Tolkar: zoo"},
      {"homeless is no exact card for home", "home", {kExact}, "x", "Tolkar"},
      {"cyrillic, found in the range", "дом", {kExact}, "", "Tolkar: дом"},
      {"cyrillic, nothing found", "щука", {kExact}, "n", "Tolkar: щука"},
      // Mode PartOfWord: exact cards first, then headword matches by position, ties in card order.
      {"part of word", "cat", {kPart}, "c3 c5 e4 e10 e2 e11", "Tolkar: cat"},
      {"article only, latin", "family", {kPart}, "x", "Tolkar: family"},
      {"article only, cyrillic", "кош", {kPart}, "", "Tolkar: кош"},
      {"cyrillic, nothing found", "щука", {kPart}, "n", "Tolkar: щука"},
      // Mode InTranslation: every entry.
      {"in translation", "cat", {kTrans}, "c3 c5 e4 e10 e2 e11 e12 e6", "Tolkar: cat"},
      {"xyzzy", "xyzzy", {kTrans}, "x n", "Tolkar: xyzzy"},
      {"cyrillic, nothing found", "щука", {kTrans}, "n", "Tolkar: щука"},
      {"cyrillic, by position", "дом", {kTrans}, "e8 e1 e7", "Tolkar: дом"},
      {"whole word", "home", {kTrans, true, true, true}, "x e1", "Tolkar: home"},
      {"whole word checked but hidden",
       "home",
       {kTrans, true, true, false},
       "x e7 e1",
       "Tolkar: home"},
      {"whole word shown but unchecked",
       "home",
       {kTrans, true, false, true},
       "x e7 e1",
       "Tolkar: home"},
      {"a query that looks like a tag", "<b", {kTrans}, "x n", "Tolkar: <b"},
  };
  // The row tokens and the letter ranges assume this card count and index size. A changed fixture
  // stops here with a clear message instead of failing in many rows.
  ASSERT_EQ(Fixture().cards.count(), 15);
  ASSERT_EQ(Fixture().index.count(), 10);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeSearchWindow window;
    Prepare(window, row.query, row.options);
    RunSearch(window, Fixture());
    EXPECT_EQ(window.view.Lines(), Expected(Fixture()).Add(row.query, row.tokens).Lines());
    EXPECT_EQ(U(window.caption), row.caption);
    EXPECT_EQ(window.view.clears, 1);
    EXPECT_EQ(window.view.batch_depth, 0);
    EXPECT_FALSE(window.busy);
    EXPECT_FALSE(window.animating);
    EXPECT_FALSE(window.timer_enabled);
  }
}

TEST(RunSearch, MessageLinesAsShown) {
  // The red lines and the interrupt line as the user sees them, independent of Expected.
  const Dictionary d = MakeDictionary({"cat  кот", "scat  брысь"});
  FakeSearchWindow window;
  Prepare(window, "xyzzy", {kTrans});
  RunSearch(window, d);
  EXPECT_EQ(window.view.Lines(),
            (Log{"{- #ff0000} {i #ff0000} {bi #ff0000}xyzzy{i} = точного соответствия не "
                 "найдено!(No exact word found!)",
                 "{- #ff0000} {i #ff0000} {bi #ff0000}xyzzy{i} = слово в переводе не "
                 "найдено!(No word found!)"}));

  Prepare(window, "at", {kTrans});
  // Esc comes in the first pump, after the first entry. The view then holds the no-exact line, an
  // empty line, card 0 and the interrupt line, four in all, and "scat" is not written. The second
  // search clears what the first one left in this same window.
  window.on_pump = [&] { OnEscapeReleased(window.shared); };
  RunSearch(window, d);
  const Log lines = window.view.Lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[3], "{-} прервано пользователем ..");
}

TEST(RunSearch, Ends) {
  struct Row {
    const char* name;
    std::string query;
    Options options;
    Log log;
    bool flag_after;  // InterruptFlag, set before the search
    int redraws;
  } rows[] = {
      {"blank query", " \t\r\n ", {kTrans}, {}, true, 0},
      {"empty query", "", {kTrans}, {}, true, 0},
      {"mode Exact, exact card",
       "cat",
       {kExact},
       {"anim start", "busy 1", "busy 0", "caption Tolkar: cat", "anim stop"},
       true,
       0},
      {"mode Exact, no-exact line",
       "home",
       {kExact},
       {"anim start", "busy 1", "busy 0", "anim stop"},
       false,
       0},
      {"normal",
       "дом",
       {kTrans},
       {"anim start", "busy 1", "timer 1", "pump", "pump", "pump", "timer 0", "caption Tolkar: дом",
        "anim stop", "busy 0"},
       false,
       1},
      {"normal, nothing written",
       "xyzzy",
       {kTrans},
       {"anim start", "busy 1", "timer 1", "timer 0", "caption Tolkar: xyzzy", "anim stop",
        "busy 0"},
       false,
       1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeSearchWindow window;
    Prepare(window, row.query, row.options);
    window.view.AppendLine("old");
    window.history = {"x"};
    // Raised beforehand so that its value afterwards tells the paths apart: a blank query and a
    // direct exact hit leave it up, while the other ends lower it. The old line and the history
    // item serve the same purpose for the blank queries, which must return before they touch the
    // window.
    window.shared.interrupt_flag = true;
    RunSearch(window, Fixture());
    EXPECT_EQ(window.log, row.log);
    EXPECT_EQ(window.shared.interrupt_flag, row.flag_after);
    EXPECT_EQ(window.view.redraws, row.redraws);
    EXPECT_EQ(window.view.batch_depth, 0);
    if (row.log.empty()) {
      EXPECT_EQ(window.view.Lines(), Log{"{-}old"});
      EXPECT_EQ(window.history, Log{"x"});
      EXPECT_EQ(window.caption, "Tolkar");
      EXPECT_EQ(window.view.clears, 0);
    }
  }
}

TEST(RunSearch, Escape) {
  struct Row {
    const char* name;
    std::vector<int> esc_at_pump;  // Esc released during these pumps (1-based), once each
    bool esc_before;
    std::string tokens;
    Log log;
  } rows[] = {
      {"Esc during the output",
       {1},
       false,
       "e8 i",
       {"anim start", "busy 1", "timer 1", "pump", "busy 0", "timer 0", "caption Tolkar: дом",
        "anim stop"}},
      {"Esc twice",
       {1, 1},
       false,
       "e8 i",
       {"anim start", "busy 1", "timer 1", "pump", "busy 0", "timer 0", "caption Tolkar: дом",
        "anim stop"}},
      {"Esc at the second entry",
       {2},
       false,
       "e8 e1 i",
       {"anim start", "busy 1", "timer 1", "pump", "pump", "busy 0", "timer 0",
        "caption Tolkar: дом", "anim stop"}},
      {"Esc before the search has no effect",
       {},
       true,
       "e8 e1 e7",
       {"anim start", "busy 1", "timer 1", "pump", "pump", "pump", "timer 0", "caption Tolkar: дом",
        "anim stop", "busy 0"}},
  };
  // The search pumps after each written entry and looks for Esc there, so Esc in pump 1 leaves
  // card 8 and the interrupt line. Two releases in the same pump still write one line. An Esc from
  // before the search has no effect because the search lowers the flag itself. An interrupted
  // search resets the cursor before it stops the timer, whereas a finished one does so last.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeSearchWindow window;
    Prepare(window, "дом", {kTrans});
    if (row.esc_before) OnEscapeReleased(window.shared);
    window.on_pump = [&] {
      for (int at : row.esc_at_pump) {
        if (at == window.pumps) OnEscapeReleased(window.shared);
      }
    };
    RunSearch(window, Fixture());
    EXPECT_EQ(window.view.Lines(), Expected(Fixture()).Add("дом", row.tokens).Lines());
    EXPECT_EQ(window.log, row.log);
    EXPECT_FALSE(window.shared.interrupt_flag);
    EXPECT_EQ(window.view.batch_depth, 0);
    EXPECT_EQ(window.view.redraws, 1);
  }
}

TEST(RunSearch, History) {
  // A new query goes to the end of the list, and one already there keeps its place. Comparison is
  // by exact bytes, so "Cat" is added next to "cat". The literal with control codes is split
  // before "cat" because \x01 would otherwise take the hex digits c and a with it, and its length
  // of 7 carries the leading NUL. The caption stays "Tolkar" for the no-break space query, which
  // finds no exact card, yet the query is stored.
  struct Row {
    const char* name;
    Log before;
    std::string query;
    Log after;
    std::string caption;
  } rows[] = {
      {"case counts", {"cat"}, "Cat", {"cat", "Cat"}, "Tolkar: Cat"},
      {"already there", {"dog", "cat"}, "cat", {"dog", "cat"}, "Tolkar: cat"},
      {"already the first item", {"cat", "dog"}, "cat", {"cat", "dog"}, "Tolkar: cat"},
      {"blanks around are trimmed", {}, "  cat\t\r\n", {"cat"}, "Tolkar: cat"},
      {"codes 0 to 32 are trimmed",
       {},
       std::string("\0\x01"
                   "cat\x1F\x20",
                   7),
       {"cat"},
       "Tolkar: cat"},
      {"inner blanks stay", {}, "at home", {"at home"}, "Tolkar: at home"},
      {"a no-break space is no blank",
       {},
       "\xC2\xA0"
       "cat",
       {"\xC2\xA0"
        "cat"},
       "Tolkar"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeSearchWindow window;
    Prepare(window, row.query, {kExact});
    for (const std::string& item : row.before) window.history.push_back(W(item));
    RunSearch(window, Fixture());
    Log after;
    for (const std::string& item : window.history) after.push_back(U(item));
    EXPECT_EQ(after, row.after);
    EXPECT_EQ(U(window.caption), row.caption);
    EXPECT_EQ(window.query, W(row.query));  // the box keeps the text as typed
  }
}

TEST(RunSearch, ProgressCountsEveryRankedEntry) {
  // "a  b" ranks first (position 4) but lies in the article; mode PartOfWord writes only the
  // headword match, as entry 1 of 2.
  const Dictionary d = MakeDictionary({"a  b", "xxxxxxxxxb  y"});
  FakeSearchWindow window;
  Prepare(window, "b", {kPart});
  Log captions;
  // The counters are read inside the pump, as the progress timer would find them. The shown count
  // is the entry's place in the ranking counted from 0, including entries that were passed over,
  // and the remaining count is found minus shown: 2 - 1 = 1.
  window.on_pump = [&] { captions.push_back(U(ProgressCaption(window.shared.progress))); };
  RunSearch(window, d);
  EXPECT_EQ(window.view.Lines(), Expected(d).Add("b", "x e1").Lines());
  EXPECT_EQ(captions, Log{"Tolkar статей нашел:2 вывел:1 осталось: 1 <Esc> - прервать "});
  // The counters keep the last written entry's values after the search.
  EXPECT_EQ(window.shared.progress.found, 2);
  EXPECT_EQ(window.shared.progress.shown, 1);
  EXPECT_EQ(window.shared.progress.remaining, 1);
}

TEST(ProgressCaption, Table) {
  // The three numbers are found, shown and remaining, and the caption prints them as given without
  // working one out from another.
  struct Row {
    SearchProgress progress;
    const char* want;
  } rows[] = {
      {{0, 0, 0}, "Tolkar статей нашел:0 вывел:0 осталось: 0 <Esc> - прервать "},
      {{999, 12, 987}, "Tolkar статей нашел:999 вывел:12 осталось: 987 <Esc> - прервать "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.want);
    EXPECT_EQ(U(ProgressCaption(row.progress)), row.want);
  }
}

TEST(RunSearch, ModeIsReadPerEntry) {
  // Switching to PartOfWord during the first pump leaves out the article matches that follow.
  FakeSearchWindow window;
  Prepare(window, "дом", {kTrans});
  window.on_pump = [&] { window.mode = kPart; };
  RunSearch(window, Fixture());
  EXPECT_EQ(window.view.Lines(), Expected(Fixture()).Add("дом", "e8").Lines());
  // One pump for one written entry: entries left out because of the mode do not pump.
  EXPECT_EQ(window.pumps, 1);
}

// 1,500 cards hold "home": card 1400 is exact, every third card has it in its headword. The
// search's own output stays as it was, and when the limit left out cards the mode would write, a
// line of ours after it says how many of how many were shown.
TEST(RunSearch, TheLimitOf999SaysHowManyWereShown) {
  std::vector<std::string> cards;
  for (int i = 0; i < 1500; ++i) {
    char head[12];
    std::snprintf(head, sizeof head, i % 3 == 0 ? "home%04d" : "w%04d", i);
    cards.push_back(i == 1400 ? "home  дом" : std::string(head) + "  at home");
  }
  const Dictionary d = MakeDictionary(cards);
  ASSERT_EQ(d.cards.count(), 1500);
  std::string all, headwords;
  for (int i = 0; i < kMatchLimit; ++i) {
    if (i % 3 == 0) all += " e" + std::to_string(i);  // position 1 ranks first
  }
  headwords = all;
  for (int i = 0; i < kMatchLimit; ++i) {
    if (i % 3 != 0) all += " e" + std::to_string(i);
  }
  std::string whole;  // " home " is in no card: each is recorded at 0, in card order
  for (int i = 0, n = 0; n < kMatchLimit; ++i) {
    if (i % 3 != 0 && i != 1400) whole += " e" + std::to_string(i), ++n;
  }
  struct Row {
    const char* name;
    Options options;
    std::string tokens;
  } rows[] = {
      {"every card", {kTrans}, "c1400" + all + " k1000/1500"},
      {"headwords only", {kPart}, "c1400" + headwords + " k334/501"},
      {"exactly 999 whole words: nothing left out", {kTrans, true, true, true}, "c1400" + whole},
      {"mode Exact writes no entry", {kExact}, "c1400"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeSearchWindow window;
    Prepare(window, "home", row.options);
    Log captions;
    window.on_pump = [&] {
      if (window.pumps == 1) captions.push_back(U(ProgressCaption(window.shared.progress)));
    };
    RunSearch(window, d);
    EXPECT_EQ(window.view.Lines(), Expected(d).Add("home", row.tokens).Lines());
    if (row.options.mode == kTrans && !row.options.whole_word_checked) {
      EXPECT_EQ(captions, Log{"Tolkar статей нашел:999 вывел:0 осталось: 999 <Esc> - прервать "});
      EXPECT_EQ(window.view.Lines().back(),
                "{- #ff0000} {i #ff0000} {bi #ff0000}home{i} = показано статей: 1000 из "
                "1500!(1000 of 1500 cards shown!)");
    }
  }
  // Stopped by Esc, the output ends with the interrupt line, as it always did.
  FakeSearchWindow window;
  Prepare(window, "home", {kTrans});
  window.on_pump = [&] { OnEscapeReleased(window.shared); };
  RunSearch(window, d);
  EXPECT_EQ(window.view.Lines(), Expected(d).Add("home", "c1400 e0 i").Lines());
}

// A failure inside the output (a handler run from the pump throws) leaves the window idle: the
// batch ended, the progress timer off, the cursor reset and the animation stopped. The throw
// comes at the first pump and at a later one, with the timer running and a batch open.
TEST(RunSearch, ThrowFromThePumpLeavesTheWindowIdle) {
  // The search writes three entries, so 3 is the last pump, with earlier pumps already completed.
  for (int throw_at : {1, 3}) {
    SCOPED_TRACE(throw_at);
    FakeSearchWindow window;
    Prepare(window, "дом", {kTrans});
    bool was_busy = false;
    window.on_pump = [&] {
      // Recorded before the throw. Without it, the idle checks at the end would also pass for a
      // window that had never become busy.
      was_busy =
          window.busy && window.animating && window.timer_enabled && window.view.batch_depth > 0;
      if (window.pumps == throw_at) throw std::runtime_error("handler failed");
    };
    EXPECT_THROW(RunSearch(window, Fixture()), std::runtime_error);
    EXPECT_TRUE(was_busy);
    EXPECT_EQ(window.pumps, throw_at);
    EXPECT_FALSE(window.busy);
    EXPECT_FALSE(window.animating);
    EXPECT_FALSE(window.timer_enabled);
    EXPECT_EQ(window.view.batch_depth, 0);
  }
}

TEST(RunSearch, EmptyStore) {
  const Dictionary d = MakeDictionary({});
  for (SearchMode mode : {kExact, kTrans}) {
    SCOPED_TRACE(static_cast<int>(mode));
    FakeSearchWindow window;
    Prepare(window, "cat", {mode});
    RunSearch(window, d);
    EXPECT_EQ(window.view.Lines(), Expected(d).Add("cat", mode == kExact ? "x" : "x n").Lines());
  }
}

// A front end that writes only what the interfaces leave to it: the query and its options, the
// view's styled insertion and plain lines. The defaults do the rest, and the user reads what
// the window shows: the same text, line for line, interrupt line and empty lines included.
class PlainTextView : public RichTextView {
 public:
  void SetInsertColor(ColorValue) override {}
  void SetInsertStyle(StyleSet) override {}
  void Insert(std::string_view text) override { open += text; }
  void LineBreak() override {
    lines.push_back(U(open));
    open.clear();
  }
  void Clear() override { lines.clear(); }
  void AppendLine(std::string_view text) override {
    if (!open.empty()) LineBreak();
    lines.push_back(U(text));
  }

  std::string open;
  Log lines;
};

class PlainWindow : public SearchWindow {
 public:
  PlainWindow(std::string query, SearchMode mode) : query_(std::move(query)), mode_(mode) {}
  std::string QueryText() const override { return query_; }
  SearchMode CheckedMode() const override { return mode_; }
  bool IgnoreCase() const override { return true; }
  bool WholeWordApplies() const override { return false; }
  RichTextView& ResultView() override { return view; }
  SearchShared& Shared() override { return shared; }

  PlainTextView view;
  SearchShared shared;

 private:
  std::string query_;
  SearchMode mode_;
};

TEST(RunSearch, AFrontEndWritesOnlyWhatIsItsOwn) {
  for (const std::string query : {"cat", "дом", "xyzzy"}) {
    for (SearchMode mode : {kExact, kPart, kTrans}) {
      SCOPED_TRACE(testing::Message() << query << " mode " << static_cast<int>(mode));
      FakeSearchWindow expected;
      Prepare(expected, query, {mode});
      RunSearch(expected, Fixture());
      PlainWindow window(W(query), mode);
      RunSearch(window, Fixture());
      EXPECT_EQ(window.view.lines, expected.view.PlainLines());
      EXPECT_EQ(window.view.open, "");
    }
  }
}

// Cards still waiting for their folded copy are searched as folded ones, by both entries, in
// every mode and with either case rule; what reads the copy (the word forms) makes it.
TEST(RunSearch, CardsWithoutTheirFoldedCopyGiveWhatFoldedOnesGive) {
  const Dictionary folded =
      MakeDictionary({"Cat  кошка", "cat  x", "dog  CAT, Ёлка", "catalogue  y", "scat  z"});
  for (const std::string query : {"cat", "CAT", "ёлка", "og  c"}) {
    for (SearchMode mode : {kExact, kPart, kTrans}) {
      for (const bool fold : {true, false}) {
        SCOPED_TRACE(testing::Message()
                     << query << " mode " << static_cast<int>(mode) << " fold " << fold);
        Dictionary d;
        d.cards = CardStore::FromSnapshotUnfolded(nullptr, folded.cards.text(),
                                                  folded.cards.starts(), folded.cards.lengths());
        d.index = LetterIndex(d.cards);
        ASSERT_FALSE(d.cards.has_folded());
        FakeSearchWindow expected_window, window;
        Prepare(expected_window, query, {mode, fold});
        Prepare(window, query, {mode, fold});
        RunSearch(expected_window, folded, &ProgramWordForms());
        RunSearch(window, d, &ProgramWordForms());
        EXPECT_EQ(window.view.Lines(), expected_window.view.Lines());
        const std::string cp1251 = W(query);
        const SearchRequest request{.query = cp1251, .mode = mode, .fold = fold};
        EXPECT_EQ(SearchCards(d, request, &ProgramWordForms()),
                  SearchCards(folded, request, &ProgramWordForms()));
      }
    }
  }
}

TEST(RunSearch, FormerBugUnorderedStoreFindsExactCard) {
  const Dictionary d = MakeDictionary({"apple  x", "Apple  x", "'about  x", "bee  x", "-bee  x",
                                       "Ёлка  x", "ель  x", "ant  муравей"});
  ASSERT_EQ(d.cards.count(), 8);
  FakeSearchWindow window;
  Prepare(window, "ant", {kExact});
  RunSearch(window, d);
  EXPECT_EQ(window.view.Lines(), Expected(d).Add("ant", "c7").Lines());
  EXPECT_EQ(U(window.caption), "Tolkar: ant");
}

TEST(RunSearch, SearchStartedFromThePump) {
  // While "дом" is written, a handler searches "cat": that search clears the view and runs to
  // its end; the outer one then appends its own remaining entries.
  FakeSearchWindow window;
  Prepare(window, "дом", {kTrans});
  bool started = false;
  window.on_pump = [&] {
    // The inner search pumps as well, and without this guard each of its pumps would start another
    // search.
    if (started) return;
    started = true;
    window.query = "cat";
    RunSearch(window, Fixture());
  };
  RunSearch(window, Fixture());
  // Card 8, the outer search's first entry, is gone because the inner search cleared the view. The
  // outer one goes on with cards 1 and 7, its own ranking and its own query, although the window's
  // query now reads "cat".
  EXPECT_EQ(
      window.view.Lines(),
      Expected(Fixture()).Add("cat", "c3 c5 e4 e10 e2 e11 e12 e6").Add("дом", "e1 e7").Lines());
  const Log log = {"anim start", "busy 1", "timer 1", "pump",
                   // the inner search
                   "anim start", "busy 1", "timer 1", "pump", "pump", "pump", "pump", "pump",
                   "pump", "timer 0", "caption Tolkar: cat", "anim stop", "busy 0",
                   // the outer one goes on
                   "pump", "pump", "timer 0", "caption Tolkar: дом", "anim stop", "busy 0"};
  EXPECT_EQ(window.log, log);
  EXPECT_EQ(window.history, (Log{W("дом"), "cat"}));
  EXPECT_EQ(window.view.batch_depth, 0);
  EXPECT_EQ(window.view.redraws, 1);  // batches nest: one redraw, at the outer end
  EXPECT_EQ(window.view.clears, 2);
}

// ---------------------------------------------------------------------------------------------
// The word forms' additions after the search's own output.

class FakeLemmatizer : public Lemmatizer {
 public:
  // Words come in and go out in the cards' single-byte encoding, hence the conversions. "стали"
  // has two lemmas, and their order here is the order of the headings in the tests below.
  std::vector<std::string> Lemmas(std::string_view word) const override {
    if (word == W("домами")) return {W("дом")};
    if (word == W("стали")) return {W("сталь"), W("стать")};
    return {};
  }
};

const Dictionary& FormsFixture() {
  static const Dictionary* d = new Dictionary(MakeDictionary({
      "become  _v. стать, становиться",                          // 0
      "child  [tSaIld] _n. ребёнок",                             // 1
      "children  ['tSIldr@n] _pl. от child",                     // 2
      "home  _n. 1> дом, жилище",                                // 3
      "house  [haUs] _n. 1> дом; здание",                        // 4
      "keep  _v. to keep house вести дом",                       // 5
      "steel  [sti:l] _n. сталь",                                // 6
      "street  _n. улица; a street with houses улица с домами",  // 7
  }));
  return *d;
}

// One shared instance whose factory supplies the fake, so the expected lemmas depend on the small
// table above and not on an installed dictionary.
const WordForms& TestForms() {
  static const WordForms* forms = new WordForms(
      [](std::string*) -> std::unique_ptr<Lemmatizer> {
        return std::make_unique<FakeLemmatizer>();
      },
      "no/such/names.dic");
  return *forms;
}

struct Searched {
  Log lines;
  std::string caption;
  SearchOutcome outcome;
  Log log;
  int redraws = 0;
  bool interrupt_flag = false;
};

Searched Search(std::string_view query_utf8, const Options& options, const WordForms* forms,
                std::function<void(FakeSearchWindow&)> on_pump = {}) {
  FakeSearchWindow window;
  Prepare(window, query_utf8, options);
  // Installed when a handler was given, because calling an empty std::function throws. The lambda
  // refers to the window and the parameter, and both live until this function returns.
  if (on_pump) window.on_pump = [&window, &on_pump] { on_pump(window); };
  Searched s;
  s.outcome = RunSearch(window, FormsFixture(), forms);
  s.lines = window.view.Lines();
  s.caption = U(window.caption);
  s.log = window.log;
  s.redraws = window.view.redraws;
  s.interrupt_flag = window.shared.interrupt_flag;
  // Checked here so that each search made through this helper is also shown to leave the window
  // idle, whichever way it ended.
  EXPECT_EQ(window.view.batch_depth, 0);
  EXPECT_FALSE(window.busy);
  EXPECT_FALSE(window.animating);
  EXPECT_FALSE(window.timer_enabled);
  return s;
}

// A heading line as the view shows it.
std::string HeadingLine(std::string_view text_utf8) {
  return "{i #008080}" + std::string(text_utf8);
}

TEST(RunSearch, AdditionsFollowTheUnchangedOutput) {
  struct Row {
    const char* query;
    Options options;
    std::vector<std::string> headings;  // UTF-8, without the label
  } rows[] = {
      {"houses", {kExact}, {"houses -> house = форма слова (word form)"}},
      {"houses", {kPart}, {}},
      {"houses", {kTrans}, {}},  // English forms belong to mode Exact
      {"house", {kExact}, {}},   // an ordinary card: nothing is added
      {"house", {kTrans}, {}},
      {"children", {kExact}, {"children -> child = ссылка (pointer)"}},
      {"children", {kPart}, {"children -> child = ссылка (pointer)"}},
      {"HOUSES", {kExact, false}, {}},  // unfolded: no card, and no base either
      // ... but the table's bases are small letters.
      {"CHILDREN", {kExact, false}, {"CHILDREN -> child = форма слова (word form)"}},
      {"домами",
       {kExact},
       {"домами -> дом = в переводе (in translation)", "домами = в переводе (in translation)"}},
      {"домами", {kTrans}, {}},  // found in an example: an ordinary card was shown
      {"домами", {kTrans, true, true, true}, {}},
      {"стали",
       {kExact},
       {"стали -> сталь = в переводе (in translation)",
        "стали -> стать = в переводе (in translation)"}},
      {"стали",
       {kTrans},
       {"стали -> сталь = в переводе (in translation)",
        "стали -> стать = в переводе (in translation)"}},
      {"стали", {kPart}, {}},
      {"дом", {kExact}, {"дом = в переводе (in translation)"}},
      {"xyzzy", {kExact}, {}},
      {"xyzzy", {kTrans}, {}},
      {"...", {kExact}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.query << " mode " << static_cast<int>(row.options.mode));
    // The same search is run without and with the forms, and the first run is the measure for the
    // second. The expected headings therefore need to list just what the forms add.
    const Searched plain = Search(row.query, row.options, nullptr);
    const Searched with = Search(row.query, row.options, &TestForms());
    // The search's own output, caption included, comes first and is the same.
    ASSERT_GE(with.lines.size(), plain.lines.size());
    // The size check before this line keeps the end of the copied range inside the longer output.
    EXPECT_EQ(Log(with.lines.begin(), with.lines.begin() + plain.lines.size()), plain.lines);
    EXPECT_EQ(with.caption, plain.caption);
    EXPECT_EQ(with.outcome.cards, plain.outcome.cards);
    EXPECT_EQ(plain.outcome.added_cards, 0);
    Log headings;
    for (size_t i = plain.lines.size(); i < with.lines.size(); ++i) {
      // Headings are recognised by their italic teal format; the 11 characters removed are that
      // format's prefix, "{i #008080}".
      if (with.lines[i].starts_with("{i #008080}")) headings.push_back(with.lines[i].substr(11));
    }
    EXPECT_EQ(headings, row.headings);
    EXPECT_EQ(with.outcome.added_cards > 0, !row.headings.empty());
    if (!row.headings.empty()) {
      EXPECT_EQ(with.lines[plain.lines.size()], "");  // an empty line before the first heading
    } else {
      // Nothing added: the window saw exactly what it sees without the forms.
      EXPECT_EQ(with.log, plain.log);
      EXPECT_EQ(with.redraws, plain.redraws);
      EXPECT_EQ(with.interrupt_flag, plain.interrupt_flag);
    }
  }
}

TEST(RunSearch, AdditionsAsWritten) {
  const Dictionary& d = FormsFixture();
  // An added card is marked with the word that led to it, not with the query: for "children" the
  // card of child highlights "child".
  auto card = [&](int n, std::string_view word_utf8) {
    RecordingView view;
    RenderMarkup(view, FormatCard(d.cards.card(n), W(word_utf8)));
    return view.Lines();
  };
  const Searched children = Search("children", {kExact}, &TestForms());
  Log want = Expected(d).Add("children", "c2").Lines();
  want.push_back("");
  want.push_back(HeadingLine("children -> child = ссылка (pointer)"));
  for (const std::string& line : card(1, "child")) want.push_back(line);
  EXPECT_EQ(children.lines, want);
  // In mode Exact the additions pump without the progress timer, so the log has a pump but no
  // timer entries, and the usual end of an exact hit follows.
  EXPECT_EQ(children.log, (Log{"anim start", "busy 1", "pump", "busy 0", "caption Tolkar: children",
                               "anim stop"}));

  // Two lemmas, each card of a group after an empty line but the first.
  const Searched stali = Search("стали", {kExact}, &TestForms());
  want = Expected(d).Add("стали", "n").Lines();
  want.push_back("");
  want.push_back(HeadingLine("стали -> сталь = в переводе (in translation)"));
  for (const std::string& line : card(6, "сталь")) want.push_back(line);
  want.push_back("");
  want.push_back(HeadingLine("стали -> стать = в переводе (in translation)"));
  for (const std::string& line : card(0, "стать")) want.push_back(line);
  EXPECT_EQ(stali.lines, want);
  EXPECT_EQ(stali.outcome.added_cards, 2);
}

TEST(RunSearch, EscapeStopsTheAdditions) {
  auto esc_at = [](int pump) {
    // The pump number is captured by value, since the parameter is gone by the time the window
    // calls the inner lambda.
    return [pump](FakeSearchWindow& w) {
      if (w.pumps == pump) OnEscapeReleased(w.shared);
    };
  };
  // In the output stage: the interrupted end, after the card being written.
  const Searched stali = Search("стали", {kTrans}, &TestForms(), esc_at(1));
  EXPECT_EQ(stali.outcome.added_cards, 1);
  EXPECT_EQ(stali.lines.back(), "{-} прервано пользователем ..");
  EXPECT_EQ(stali.caption, "Tolkar: стали");
  EXPECT_EQ(stali.log, (Log{"anim start", "busy 1", "timer 1", "pump", "busy 0", "timer 0",
                            "caption Tolkar: стали", "anim stop"}));
  // After mode Exact's own end: the interrupt line, then that end as it is.
  FakeSearchWindow window;
  Prepare(window, "houses", {kExact});
  window.on_pump = [&] { OnEscapeReleased(window.shared); };
  RunSearch(window, FormsFixture(), &TestForms());
  // "houses" adds one card, so Esc arrives when nothing more is to be written, and the interrupt
  // line still appears.
  EXPECT_EQ(window.view.Lines().back(), "{-} прервано пользователем ..");
  EXPECT_EQ(window.caption, "Tolkar");  // the no-exact end keeps the caption
  EXPECT_FALSE(window.shared.interrupt_flag);
  EXPECT_EQ(window.view.batch_depth, 0);
  // An Esc pressed before the search does not stop them.
  FakeSearchWindow before;
  Prepare(before, "children", {kExact});
  OnEscapeReleased(before.shared);
  EXPECT_EQ(RunSearch(before, FormsFixture(), &TestForms()).added_cards, 1);
  EXPECT_FALSE(before.shared.interrupt_flag);
}

// Outside bytes as queries, with the forms: every search ends, idle, its own output first.
TEST(RunSearch, AdditionsOnBadInput) {
  std::string binary;
  // Starts at 1 because NUL has a query of its own below, where the explicit length of 6 keeps the
  // "s" after it.
  for (int i = 1; i < 256; ++i) binary += static_cast<char>(i);
  const std::string queries[] = {std::string(64 * 1024, 's'),
                                 std::string(64 * 1024, '\xE4'),
                                 binary,
                                 "...!?",
                                 "'",
                                 std::string("cats\0s", 6),
                                 W("дом") + "\x92s"};
  for (const std::string& query : queries) {
    for (SearchMode mode : {kExact, kPart, kTrans}) {
      SCOPED_TRACE(testing::Message() << query.size() << " mode " << static_cast<int>(mode));
      FakeSearchWindow plain, with;
      for (FakeSearchWindow* w : {&plain, &with}) {
        // Set directly instead of through Prepare, which would convert the text from UTF-8; these
        // queries are meant to arrive as raw bytes.
        w->query = query;
        w->mode = mode;
      }
      RunSearch(plain, FormsFixture());
      RunSearch(with, FormsFixture(), &TestForms());
      const Log a = plain.view.Lines();
      const Log b = with.view.Lines();
      ASSERT_GE(b.size(), a.size());
      EXPECT_EQ(Log(b.begin(), b.begin() + a.size()), a);
      EXPECT_EQ(with.caption, plain.caption);
      EXPECT_FALSE(with.busy);
      EXPECT_EQ(with.view.batch_depth, 0);
    }
  }
}

TEST(SearchCards, SameCardsAsTheSearchWrites) {
  const Dictionary& d = FormsFixture();
  struct Row {
    const char* query;
    Options options;
  } rows[] = {
      {"houses", {kExact}},
      {"children", {kExact}},
      {"children", {kPart}},
      {"домами", {kExact}},
      {"стали", {kTrans}},
      {"house", {kTrans}},
      {"дом", {kTrans, true, true, true}},
      {"xyzzy", {kExact}},
      {"HOUSE", {kExact, false}},
  };
  size_t compared = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.query);
    const std::string query = W(row.query);
    // The request has one whole-word flag where the window has a checked and a visible one, so the
    // rows here keep the two window settings equal.
    const SearchRequest request{.query = query,
                                .mode = row.options.mode,
                                .fold = row.options.fold,
                                .whole_word = row.options.whole_word_checked};
    // The cast gives both list elements the same pointer type; a bare nullptr next to a WordForms
    // pointer would leave the loop's list type undeducible.
    for (const WordForms* forms : {static_cast<const WordForms*>(nullptr), &TestForms()}) {
      Log want;
      for (int32_t n : SearchCards(d, request, forms)) {
        want.emplace_back(HeadwordOf(d.cards.card(n)));
      }
      // The headwords of the cards the search writes, read off its plain lines ("house =  ...");
      // the red lines and the headings are not cards.
      FakeSearchWindow window;
      Prepare(window, row.query, row.options);
      RunSearch(window, d, forms);
      Log got;
      for (const std::string& line : window.view.PlainLines()) {
        // Card lines, red lines and headings all contain " = ", so the last two are sorted out by
        // their wording. "(in translation)" is needed besides the arrow, because a heading for the
        // query itself, such as "дом = в переводе (in translation)", has no arrow. The headword is
        // converted back to the cards' encoding before the comparison, which also covers the order
        // of the cards.
        const size_t equals = line.find(" = ");
        if (equals == std::string::npos || line.find(" -> ") != std::string::npos ||
            line.find("найдено") != std::string::npos ||
            line.find("(in translation)") != std::string::npos) {
          continue;
        }
        got.push_back(W(line.substr(0, equals)));
      }
      EXPECT_EQ(got, want);
      compared += want.size();
    }
  }
  // Keeps the test from passing on empty lists, since a search that returned and wrote nothing
  // would agree with itself in each row.
  EXPECT_GE(compared, 20u);
  const std::string houses = "houses";
  // "houses" is in no headword, so card 4 is reached through its base form "house", and without
  // the forms the result is empty.
  EXPECT_EQ(SearchCards(d, SearchRequest{.query = houses}, &TestForms()), std::vector<int32_t>{4});
  EXPECT_TRUE(SearchCards(d, SearchRequest{.query = houses}, nullptr).empty());
}

// A token that could stop the scan but never does makes it go piece by piece: the pieces must
// cover the range without a gap or an overlap, so every card at either side of a piece's border
// is found, as one scan of the whole range finds it.
TEST(SearchCards, NeverStoppedTokenGivesTheCardsOfOneScan) {
  constexpr int32_t kCards = 2 * kCardsPerStopCheck + 100;
  const std::vector<int32_t> needles = {0,
                                        kCardsPerStopCheck - 1,
                                        kCardsPerStopCheck,
                                        2 * kCardsPerStopCheck - 1,
                                        2 * kCardsPerStopCheck,
                                        kCards - 1};
  std::vector<std::string> cards;
  cards.reserve(kCards);
  for (int32_t i = 0; i < kCards; ++i) {
    const bool needle = std::find(needles.begin(), needles.end(), i) != needles.end();
    cards.push_back("w" + std::to_string(i) + (needle ? "  a needle here" : "  hay"));
  }
  const Dictionary d = MakeDictionary(cards);
  std::stop_source never;
  for (const SearchMode mode : {SearchMode::kPartOfWord, SearchMode::kInTranslation}) {
    SCOPED_TRACE(static_cast<int>(mode));
    const SearchRequest request{.query = "needle", .mode = mode};
    const std::vector<int32_t> one_scan = SearchCards(d, request, nullptr);
    const std::vector<int32_t> pieces = SearchCards(d, request, nullptr, never.get_token());
    EXPECT_EQ(pieces, one_scan);
    if (mode == SearchMode::kInTranslation) {
      EXPECT_EQ(one_scan, needles);
    }
  }
}

// "целиком" (whole word only) is a rule of mode InTranslation alone: set in the other modes, it
// changes nothing.
TEST(SearchCards, WholeWordAppliesInTranslationOnly) {
  const Dictionary d =
      MakeDictionary({"cat  кот", "catnip  кошачья мята", "tom  a cat", "bobcat  рысь"});
  struct Row {
    SearchMode mode;
    std::vector<int32_t> plain;       // whole word off
    std::vector<int32_t> whole_word;  // whole word on
  } rows[] = {
      {SearchMode::kExact, {0}, {0}},
      {SearchMode::kPartOfWord, {0, 1, 3}, {0, 1, 3}},
      {SearchMode::kInTranslation, {0, 1, 3, 2}, {0, 2}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.mode));
    EXPECT_EQ(SearchCards(d, SearchRequest{.query = "cat", .mode = row.mode}, nullptr), row.plain);
    EXPECT_EQ(SearchCards(d, SearchRequest{.query = "cat", .mode = row.mode, .whole_word = true},
                          nullptr),
              row.whole_word);
  }
}

}  // namespace
}  // namespace tolkar
