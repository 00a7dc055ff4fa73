/*
 * Pins down the byte-level text functions: case folding, folded search and replacement, the
 * keyboard layout swap, the Windows-1251 codec, prefix taking and the display of phonetic codes.
 * Cyrillic inputs are largely written in UTF-8 and pass through W to become Windows-1251 bytes,
 * while U or ShownUtf8 turn results back into something readable, so a codec fault can surface in
 * tests of other functions. Small behaviours are held in tables whose rows name themselves through
 * SCOPED_TRACE. The wide finders are instead compared with a plain form over generated texts, and
 * the piecewise transcription finder with a search of the whole line. The tests share no changing
 * state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/w.h"
#include "text/cp1251.h"
#include "text/cp1251_literal.h"
#include "text/find.h"
#include "text/fold.h"
#include "text/ipa.h"
#include "text/layout_swap.h"
#include "text/take.h"

namespace tolkar {
namespace {

// Folding lowers A-Z and the capitals 0xC0-0xDF by adding 32, for example 0xDF + 32 = 0xFF, and
// leaves other bytes alone except for the two forms of ё.
TEST(FoldCase, ByteMap) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    int expected = b;
    if ((b >= 'A' && b <= 'Z') || (b >= 0xC0 && b <= 0xDF)) expected = b + 32;
    // Both Ё and ё go to 0xE5, the byte of е, and 0xC5 gets there by the + 32 rule. Four bytes
    // therefore share one folded form, so folding cannot be undone.
    if (b == 0xA8 || b == 0xB8) expected = 0xE5;
    // The cast matters where char is signed: 0xE5 would otherwise compare as -27 and never equal
    // the expected 229.
    EXPECT_EQ(static_cast<unsigned char>(FoldCase(std::string(1, static_cast<char>(b)))[0]),
              expected);
  }
}

TEST(FoldCase, Examples) {
  EXPECT_EQ(FoldCase(W("ЁЖИК")), W("ежик"));
  EXPECT_EQ(FoldCase(W("Ёлка")), W("елка"));
  EXPECT_EQ(FoldCase(W("абвгдежзийклмнопрстуфхцчшщъыьэюя 0123 .,;!?")),
            W("абвгдежзийклмнопрстуфхцчшщъыьэюя 0123 .,;!?"));
  EXPECT_EQ(FoldCase(""), "");
  // The explicit length 3 keeps the NUL inside the string, which shows that folding goes by length
  // and does not stop at a zero byte.
  EXPECT_EQ(FoldCase(std::string("a\0B", 3)), std::string("a\0b", 3));
}

// The line is drawn between 192 and 193: Б to я count, while А (192), ё (184) and Ё (168) do not.
// A text made up of just those three letters is reported as having no Cyrillic, and one д in a
// Latin word is enough to turn the answer.
TEST(HasCyrillic, Table) {
  struct Row {
    const char* name;
    std::string text;
    bool expected;
  } rows[] = {
      {"capital А is 192", W("А"), false},
      {"Б is 193", W("Б"), true},
      {"ё", W("ё"), false},
      {"Ё", W("Ё"), false},
      {"empty", "", false},
      {"latin", "home", false},
      {"я is 255", W("я"), true},
      {"mixed", W("homeд"), true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(HasCyrillic(row.text), row.expected);
  }
}

// Positions are counted from 1, so that 0 can mean "not found": "ab" in "xxabab" is at index 2 and
// gives 3. An empty pattern also gives 0, unlike std::string::find, which would report a match at
// the start. The fold argument is a plain int of which any non-zero value counts as kFold.
TEST(FindFolded, Table) {
  struct Row {
    const char* name;
    std::string pattern, text;
    int fold, expected;
  } rows[] = {
      {"folded Ё", W("ЁЛКА"), W("ёлка"), kFold, 1},
      {"unfolded Ё", W("ЁЛКА"), W("ёлка"), kNoFold, 0},
      {"latin e never matches cyrillic е", "e", W("е"), kFold, 0},
      {"empty pattern", "", "abc", kFold, 0},
      {"empty text", "a", "", kFold, 0},
      {"pattern longer than text", "abcd", "abc", kFold, 0},
      {"leftmost", "ab", "xxabab", kNoFold, 3},
      {"any non-zero flag folds", "AB", "xab", 7, 2},
      {"case counts without fold", "Ab", "xab", kNoFold, 0},
      {"at the end", "c", "abc", kNoFold, 3},
      {"bytes above 0x80", W("щ"), W("ящ"), kFold, 2},
      {"е finds ё folded", W("е"), W("ёж"), kFold, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(FindFolded(row.pattern, row.text, row.fold), row.expected);
  }
}

// The folding finder against the plain form (FindFolded, which folds both first), and the byte
// finder of each width against FindFolded without folding, on generated texts: every byte value of
// the pattern's ends, the four bytes that fold to е, occurrences at either end of the range, across
// the sixteen-byte blocks and in the tail behind them.
TEST(FindFoldedIn, EveryWidthGivesWhatThePlainFormGives) {
  // The seed is fixed and the raw output of mt19937 is laid down by the C++ standard, so a failing
  // round comes back with the same text on each run.
  std::mt19937 rng(1251);
  // Letters with their capitals, е Е ё Ё, bytes that fold to themselves only.
  const std::string alphabet = "aAbBzZ \xE5\xC5\xA8\xB8\xE0\xC0\xFF\xDF\x80\x97-";
  // Every width this processor has.
  std::vector<FindWidth> widths = {FindWidth::kOne};
  // The widths are cumulative: a processor whose widest is thirty-two bytes also runs the
  // sixteen-byte form, so both conditions hold there. A width above WidestFind is never requested.
  if (WidestFind() != FindWidth::kOne) widths.push_back(FindWidth::kSixteen);
  if (WidestFind() == FindWidth::kThirtyTwo) widths.push_back(FindWidth::kThirtyTwo);
  int found = 0;
  for (int round = 0; round < 3000; ++round) {
    // Lengths run from 0 to 159, which gives empty texts, texts shorter than one block, and
    // several blocks with a tail behind them.
    std::string text(rng() % 160, ' ');
    for (char& c : text) c = alphabet[rng() % alphabet.size()];
    // The pattern has 1 to 5 bytes and is never empty, so pattern[0] and back() below are valid.
    // With one byte they are the same byte.
    std::string pattern(1 + rng() % 5, ' ');
    for (char& c : pattern) c = alphabet[rng() % alphabet.size()];
    if (round % 7 == 0) pattern[0] = static_cast<char>(rng() % 256);  // any byte at an end
    if (round % 11 == 0) pattern.back() = static_cast<char>(rng() % 256);
    // Random text seldom holds a pattern of several bytes, so every third round plants one. The
    // size check comes first because the subtraction is unsigned: a pattern longer than the text
    // would wrap it round to a huge offset. The + 1 lets the pattern also land at the very end.
    if (round % 3 == 0 && text.size() >= pattern.size()) {
      text.replace(rng() % (text.size() - pattern.size() + 1), pattern.size(), pattern);
    }
    // FindFoldedIn is given a pattern that is already folded, whereas FindBytesWide and the plain
    // form get it as generated.
    const std::string folded = FoldCase(pattern);
    const size_t from = text.empty() ? 0 : rng() % (text.size() + 1);
    // The + 1 here and in `from` keeps the modulus above zero and allows an empty range, including
    // one that starts at the text's end.
    const size_t end = from + rng() % (text.size() - from + 1);
    // The plain form sees nothing but this piece, so an occurrence that begins before `end` and
    // runs past it must not be reported by the wide finders either, although they are handed the
    // whole text.
    const std::string_view piece = std::string_view(text).substr(from, end - from);
    const int plain = FindFolded(pattern, piece, kFold);
    const int plain_bytes = FindFolded(pattern, piece, kNoFold);
    for (const FindWidth width : widths) {
      const size_t fast = FindFoldedIn(text, from, end, folded, width);
      const size_t bytes = FindBytesWide(text, from, end, pattern, width);
      SCOPED_TRACE(testing::Message() << "round " << round << " from " << from << " end " << end
                                      << " width " << static_cast<int>(width));
      // The wide finders return an index into the whole text, or npos; the plain form returns a
      // position from 1 within the piece, or 0. With from = 10 and a hit at index 12, this gives
      // 12 - 10 + 1 = 3.
      ASSERT_EQ(fast == std::string_view::npos ? 0 : static_cast<int>(fast - from) + 1, plain);
      ASSERT_EQ(bytes == std::string_view::npos ? 0 : static_cast<int>(bytes - from) + 1,
                plain_bytes);
    }
    if (plain > 0) ++found;
  }
  // If nothing were ever found, both sides would agree on 0 in each round and the comparison would
  // prove little. This bound fails should a change to the generator make hits rare.
  EXPECT_GT(found, 300);  // the hits are not a handful
}

// FindEitherByte finds the first of two bytes wherever it stands against the sixteen-byte blocks,
// the one of the pair that comes first, and nothing past the text's end.
TEST(FindEitherByte, FirstOfEitherAtEveryOffset) {
  // Sizes up to 40 cover texts below one sixteen-byte block, exactly one or two blocks, and two
  // blocks with a tail of eight. When `at` equals `size`, neither byte is placed and the answer
  // must be npos.
  for (size_t size = 0; size <= 40; ++size) {
    for (size_t at = 0; at <= size; ++at) {
      for (const char which : {'\r', '\n'}) {
        std::string text(size, 'a');
        if (at < size) text[at] = which;
        // The other byte of the pair stands right behind the first, so a finder that looked for
        // one of them before the other would answer at + 1 for one value of `which`.
        if (at + 1 < size) text[at + 1] = which == '\r' ? '\n' : '\r';
        // The starting offset moves in steps of 5 to shift the blocks against the text. It never
        // passes `at`, so the expected answer stays the same.
        for (size_t from = 0; from <= std::min(at, size); from += 5) {
          SCOPED_TRACE(testing::Message() << size << " " << at << " " << from);
          const size_t want = at < size ? at : std::string_view::npos;
          EXPECT_EQ(FindEitherByte(text, from, '\r', '\n'), want);
        }
        // Starting behind both placed bytes leaves nothing to find. With at + 2 == size the search
        // begins exactly at the end, which must be accepted.
        if (at + 2 <= size) {
          EXPECT_EQ(FindEitherByte(text, at + 2, '\r', '\n'), std::string_view::npos);
        }
      }
    }
  }
}

// An occurrence is wrapped in `before` and `after` but keeps its own bytes, so a folded match
// leaves the capitals as they were. The search goes on behind the occurrence in the source text:
// "aaaa" gives two pairs, not three, and the "a" inserted around the "a" of "xax" is not wrapped
// again.
TEST(ReplaceAllFolded, Table) {
  struct Row {
    const char* name;
    std::string text, pattern, before, after, expected;
  } rows[] = {
      {"each case kept", "Cat cat CAT", "cat", "[", "]", "[Cat] [cat] [CAT]"},
      {"е Е ё Ё", W("еЕёЁ"), W("е"), "(", ")", W("(е)(Е)(ё)(Ё)")},
      {"empty pattern", "abc", "", "[", "]", "abc"},
      {"empty text", "", "a", "[", "]", ""},
      {"never overlapping", "aaaa", "aa", "[", "]", "[aa][aa]"},
      {"inserted texts not searched again", "xax", "a", "a", "a", "xaaax"},
      {"no occurrence", "abc", "z", "[", "]", "abc"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ReplaceAllFolded(row.text, row.pattern, row.before, row.after), row.expected);
  }
}

// Behind an occurrence at most kCarryLimit bytes are carried over. The text has kCarryLimit + 10
// of them after the "x", so the last ten are dropped and the result is kCarryLimit + 3 bytes long.
TEST(ReplaceAllFolded, CarriesAtMostTheLimitBehindAnOccurrence) {
  const std::string text = "x" + std::string(kCarryLimit + 10, 'y');
  const std::string result = ReplaceAllFolded(text, "x", "<", ">");
  EXPECT_EQ(result, "<x>" + std::string(kCarryLimit, 'y'));
  // Without an occurrence nothing is cut.
  EXPECT_EQ(ReplaceAllFolded(text, "z", "<", ">").size(), text.size());
}

// One function swaps in both directions, choosing by character, so a mixed text has its Latin part
// turned to Cyrillic and the reverse. Punctuation is not symmetric: "?" becomes a comma, but a
// comma becomes "б", as the two rows about "как дела" show. Digits, blanks and "№" stay.
TEST(SwapLayout, Table) {
  struct Row {
    const char* in;
    const char* out;
  } rows[] = {
      {"ghbdtn", "привет"},
      {"Ghbdtn", "Привет"},
      {"vfvf", "мама"},
      {"руддщ", "hello"},
      {"rfr ltkf?", "как дела,"},
      {"как дела,", "rfr ltkfб"},
      {"привет, мир", "ghbdtnб vbh"},
      {"ЁЖИК", "~:BR"},
      {"123 !№", "123 !№"},
      {"", ""},
      {"/", "."},
      {"  q  ", "  й  "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.in);
    EXPECT_EQ(U(SwapLayout(W(row.in))), row.out);
  }
}

// Two characters have no way back because their targets belong to other keys: "?" goes to "," and
// then to "б", and "/" goes to "." and then to "ю". NUL is left out of the loop.
TEST(SwapLayout, TwiceGivesTheTextBackButForQuestionMarkAndSlash) {
  for (int b = 1; b < 256; ++b) {
    const char c = static_cast<char>(b);
    SCOPED_TRACE(b);
    if (c == '?') {
      EXPECT_EQ(SwapLayoutChar(SwapLayoutChar(c)), W("б")[0]);
    } else if (c == '/') {
      EXPECT_EQ(SwapLayoutChar(SwapLayoutChar(c)), W("ю")[0]);
    } else {
      EXPECT_EQ(SwapLayoutChar(SwapLayoutChar(c)), c);
    }
  }
}

TEST(Cp1251, EveryByteRoundTrips) {
  for (int b = 0; b < 256; ++b) {
    // 0x98 is the one byte that the code page assigns no character, so it is checked separately
    // below, where it decodes to the replacement character.
    if (b == 0x98) continue;
    SCOPED_TRACE(b);
    const std::string one(1, static_cast<char>(b));
    EXPECT_EQ(Utf8ToCp1251(Cp1251ToUtf8(one)), one);
  }
  EXPECT_EQ(Cp1251ToUnicode('\x98'), U'\uFFFD');
}

// Combining marks are composed before characters are looked up. Hence "е" with U+0308 becomes the
// single byte of ё, and Latin "e" with U+0301 becomes é, which the code page lacks. A U+0301 that
// composes with nothing, such as a stress mark on a Cyrillic vowel, is dropped. One unmappable
// character gives one kUnmappable, however many UTF-8 bytes it had. The invalid literal is split
// in two because "b" would otherwise be read as another digit of the \xFF escape.
TEST(Cp1251, Encode) {
  struct Row {
    const char* name;
    std::string utf8;
    std::string expected;
  } rows[] = {
      {"ascii", "home", "home"},
      {"cyrillic", "дом", "\xE4\xEE\xEC"},
      {"stress mark dropped", "ве\u0301ра", W("вера")},
      {"е with diaeresis composes to ё", "е\u0308ж", W("ёж")},
      {"Е with diaeresis composes to Ё", "Е\u0308", W("Ё")},
      {"и with breve composes to й", "и\u0306", W("й")},
      {"precomposed é is unmappable", "caf\u00E9", std::string("caf") + kUnmappable},
      {"decomposed é composes first, then is unmappable", "cafe\u0301",
       std::string("caf") + kUnmappable},
      {"lone accent dropped", "\u0301a", "a"},
      {"CJK", "\u65E5", std::string(1, kUnmappable)},
      {"emoji", "\U0001F600", std::string(1, kUnmappable)},
      {"typographic", "\u2014\u00AB\u00BB\u2116", "\x97\xAB\xBB\xB9"},
      {"invalid utf-8",
       "a\xFF"
       "b",
       std::string("a") + kUnmappable + "b"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Utf8ToCp1251(row.utf8), row.expected);
  }
}

TEST(Cp1251, UnmappableSurvivesTrimAndNeverEqualsAQuestionMark) {
  EXPECT_NE(kUnmappable, '?');
  // A trim that strips bytes up to 32 must leave the substitute in place. The cast is needed
  // because the byte lies above 0x7F and would be negative as a signed char.
  EXPECT_GT(static_cast<unsigned char>(kUnmappable), 32);
  EXPECT_EQ(Cp1251ToUnicode(kUnmappable), U'\uFFFD');  // Windows-1251 assigns it nothing
}

TEST(DecodeUtf8, RejectsInvalidForms) {
  EXPECT_TRUE(DecodeUtf8("дом").has_value());
  // In order: an overlong NUL, the surrogate U+D800, U+110000 just past the last code point, a
  // sequence cut short, and a continuation byte with no lead.
  for (const char* bad : {"\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE0\x80", "\x80"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(DecodeUtf8(bad).has_value());
  }
}

// The compiler's conversion of the program's own texts. Its expectations are the code page's
// bytes written out, not read from the table both conversions share, so a wrong row of that
// table fails here.
static_assert("слово"_cp1251 == "\xF1\xEB\xEE\xE2\xEE");
// These are checked during compilation, so a wrong conversion stops the build before any test
// runs.
static_assert(""_cp1251.empty());
static_assert("Tolkar: \r\n"_cp1251 == "Tolkar: \r\n");

TEST(Cp1251Literal, TheCharactersOftenMappedWrong) {
  struct Row {
    std::string_view converted;
    std::string_view bytes;
  } rows[] = {
      {"Ё"_cp1251, "\xA8"},
      {"ё"_cp1251, "\xB8"},
      {"№"_cp1251, "\xB9"},
      {"«»"_cp1251, "\xAB\xBB"},
      {"—"_cp1251, "\x97"},
      {"–"_cp1251, "\x96"},
      {"\u00A0"_cp1251, "\xA0"},
      {"…"_cp1251, "\x85"},
      {"„“”"_cp1251, "\x84\x93\x94"},
      {"’"_cp1251, "\x92"},
      {"€"_cp1251, "\x88"},
      {"Ґґ"_cp1251, "\xA5\xB4"},
      {"Ўў"_cp1251, "\xA1\xA2"},
      {"Јј"_cp1251, "\xA3\xBC"},
      {"АЯая"_cp1251, "\xC0\xDF\xE0\xFF"},
      {"ЙйЪъЬь"_cp1251, "\xC9\xE9\xDA\xFA\xDC\xFC"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(U(row.bytes));
    // This is the comparison that catches a wrong table row. The round trip below goes through the
    // table in both directions, so an error in it could cancel out.
    EXPECT_EQ(row.converted, row.bytes);
    EXPECT_EQ(Utf8ToCp1251(U(row.bytes)), row.bytes);
  }
}

TEST(Cp1251Literal, ViewsStaticBytesEndedByANul) {
  constexpr std::string_view text = "искать"_cp1251;
  EXPECT_EQ(text.size(), 6u);
  // A string_view promises no terminator. Reading one byte past its size is valid here because the
  // literal's storage holds a NUL there, which the size of 6 does not count.
  EXPECT_EQ(text.data()[text.size()], '\0');
  // The same literal is one object wherever it is written.
  EXPECT_EQ(text.data(), ("искать"_cp1251).data());
}

// What the compiler runs, run here on every byte: each character of the code page gives its
// byte, as the runtime codec does; text that is not UTF-8, or a character the code page lacks,
// gives no bytes (a compile error for a literal), where the codec would substitute 0x98.
TEST(Cp1251Literal, AgreesWithTheCodecOnEveryByteAndRefusesTheRest) {
  using cp1251_literal_internal::EncodeUtf8Text;
  using cp1251_literal_internal::kNotWindows1251;
  for (int b = 1; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    const std::string utf8 = Cp1251ToUtf8(byte);
    SCOPED_TRACE(b);
    char out[4] = {};
    if (b == 0x98) {
      // Byte 0x98 reaches this point as U+FFFD, and the encoder answers with its error value
      // instead of a length.
      EXPECT_EQ(EncodeUtf8Text(utf8, out), kNotWindows1251);  // U+FFFD, no character of its own
      continue;
    }
    // ASSERT rather than EXPECT: out[0] says something about the encoder only after exactly one
    // byte was written.
    ASSERT_EQ(EncodeUtf8Text(utf8, out), 1u);
    EXPECT_EQ(out[0], byte[0]);
  }
  // Besides broken UTF-8 this holds valid text that the code page lacks. "е" with U+0308 is
  // refused too, since this encoder does not compose marks, while Utf8ToCp1251 would turn the pair
  // into ё.
  for (std::string_view bad :
       {std::string_view("\xC0\x80"), std::string_view("\xED\xA0\x80"), std::string_view("\xD0"),
        std::string_view("\xFF"), std::string_view("caf\u00E9"), std::string_view("\u65E5"),
        std::string_view("\U0001F600"), std::string_view("е\u0308"), std::string_view("\uFFFD")}) {
    SCOPED_TRACE(bad);
    // The null output shows that nothing is written through it, even for "caf" with é, where three
    // characters that could be encoded come before the bad one.
    EXPECT_EQ(EncodeUtf8Text(bad, nullptr), kNotWindows1251);
  }
}

// ---------------------------------------------------------------------------------------------
// StartsWith, TakePrefix, TakeUntil

TEST(TakePrefix, MatchesAndRemoves) {
  struct Row {
    const char* name;
    std::string text;
    std::string prefix;
    // `remove` picks the function under test: TakePrefix shortens the view on a match, StartsWith
    // just answers.
    bool ignore_case;
    bool remove;
    bool expected;
    std::string text_after;
  };
  const Row rows[] = {
      {"exact, kept", "<b>x", "<b>", false, false, true, "<b>x"},
      {"exact, removed", "<b>x", "<b>", false, true, true, "x"},
      {"capitals without ignore case", "<B>x", "<b>", false, true, false, "<B>x"},
      {"capitals folded", "<CoLoR=x", "<color=", true, true, true, "x"},
      {"prefix in capitals", "<b>", "<B>", true, true, true, ""},
      {"text shorter than prefix", "<colo", "<color=", true, true, false, "<colo"},
      {"Cyrillic is not folded", W("<Вx"), W("<вx"), true, true, false, W("<Вx")},
      {"empty prefix", "abc", "", true, true, true, "abc"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // kLatinFolded ignores case for Latin letters on both sides, the text's and the prefix's, but
    // "В" and "в" still differ. This is narrower than FoldCase.
    const MatchCase match_case = row.ignore_case ? MatchCase::kLatinFolded : MatchCase::kExact;
    std::string_view text = row.text;
    if (row.remove) {
      EXPECT_EQ(TakePrefix(text, row.prefix, match_case), row.expected);
    } else {
      EXPECT_EQ(StartsWith(text, row.prefix, match_case), row.expected);
    }
    // Checked for matches and misses alike: a prefix that does not match must leave the view
    // untouched, and an empty prefix matches and takes nothing.
    EXPECT_EQ(text, row.text_after);
  }
}

// The delimiter is never part of the result and stays at the front of the remaining text: "ab>cd"
// gives "ab" and leaves ">cd", so a caller has to step over it. WhenMissing matters when there is
// no delimiter: kAll yields the whole text, kNothing yields "" and leaves the text alone even
// under kRemove.
TEST(TakeUntil, AllFourCases) {
  struct Row {
    const char* name;
    std::string text;
    bool keep_all;
    bool remove;
    std::string expected;
    std::string text_after;
  };
  const Row rows[] = {
      {"found, removed: text keeps the delimiter", "ab>cd", false, true, "ab", ">cd"},
      {"found, kept", "ab>cd", true, false, "ab", "ab>cd"},
      {"found at the front", ">cd", false, true, "", ">cd"},
      {"missing, keep all, removed", "abcd", true, true, "abcd", ""},
      {"missing, keep all, kept", "abcd", true, false, "abcd", "abcd"},
      {"missing, not kept", "abcd", false, true, "", "abcd"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string_view text = row.text;
    EXPECT_EQ(TakeUntil(text, ">", row.keep_all ? WhenMissing::kAll : WhenMissing::kNothing,
                        row.remove ? Removal::kRemove : Removal::kKeep),
              row.expected);
    EXPECT_EQ(text, row.text_after);
  }
}

// The display table, code by code, as the cards' readers learn it.
TEST(IpaOf, EveryCode) {
  struct Row {
    const char* codes;
    const char* shown;
  } rows[] = {
      {"'r", "ˈr"}, {",r", "ˌr"}, {":", "ː"}, {"&", "æ"}, {"I", "ɪ"},   {"E", "ɛ"},
      {"U", "ʊ"},   {"O", "ɔ"},   {"V", "ʌ"}, {"S", "ʃ"}, {"Z", "ʒ"},   {"N", "ŋ"},
      {"A", "ɑ"},   {"T", "θ"},   {"D", "ð"}, {"@", "ə"}, {"@n", "ən"}, {"@:", "ɜː"},
      {"a:", "aː"}, {"z", "z"},   {" ", " "}, {".", "."}, {"-", "-"},   {"BQ", "BQ"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.codes);
    // The codes are put in square brackets because text outside them is shown unchanged.
    EXPECT_EQ(ShownUtf8(std::string("[") + row.codes + "]"), std::string("[") + row.shown + "]");
  }
  // The second argument is the character that follows, with '\0' for none. It decides how '@' is
  // shown: as another vowel before a length mark, as ə otherwise. A character with no entry, such
  // as 'k', stands for itself.
  EXPECT_EQ(IpaOf('@', ':'), kLongVowelOfSchwaCode);
  EXPECT_EQ(IpaOf('@', '\0'), U'\u0259');
  EXPECT_EQ(IpaOf('k', '\0'), U'k');
}

// The converter's table and the display table are each other's inverse, but for the source
// habits that the display writes in standard IPA.
TEST(IpaTables, TheConverterReadsBackWhatTheDisplayShows) {
  for (const IpaCode& c : kIpaCodes) {
    SCOPED_TRACE(c.code);
    // Going from letter to code must work through both functions, and the code must also be
    // allowed inside brackets, or a transcription using it would not be recognised.
    EXPECT_EQ(CodesOfPhonetic(c.letter), std::string(1, c.code));
    EXPECT_EQ(CodeOfIpa(c.letter), c.code);
    EXPECT_TRUE(IsTranscriptionChar(c.code));
  }
  // The long vowel maps back to '@' as well, so two letters share that code. '\0' in the checks
  // below means that a letter has no code.
  EXPECT_EQ(CodeOfIpa(kLongVowelOfSchwaCode), '@');
  EXPECT_EQ(CodeOfIpa(U'a'), '\0');
  EXPECT_EQ(CodeOfIpa(U'\u0436'), '\0');  // ж

  // What each spelling of the converter shows as, alone and before a length mark.
  struct Habit {
    char32_t letter;
    std::u32string shown, shown_long;
  } habits[] = {
      {U'\u0258', U"ɔ", U"ɔː"},    // ɘ, the Mueller database's ɔ
      {U'\u0259', U"ə", U"ɜː"},    // ə long is the vowel of bird
      {U'\u025C', U"ə", U"ɜː"},    // ɜ, its schwa; long, the vowel of bird
      {U'\u2197', U"ˈ", U"ˈː"},    // ↗
      {U'\u2198', U"ˌ", U"ˌː"},    // ↘
      {U'\u0252', U"ɑ.", U"ɑ.ː"},  // ɒ has no code of its own
  };
  // A spelling not listed among the habits must show as its own letter, with ː added when long. A
  // new entry in kIpaSpellings that displays differently therefore needs a row above.
  for (const IpaSpelling& s : kIpaSpellings) {
    SCOPED_TRACE(static_cast<uint32_t>(s.letter));
    std::u32string shown(1, s.letter), shown_long = shown + U"ː";
    for (const Habit& h : habits) {
      if (h.letter == s.letter) shown = h.shown, shown_long = h.shown_long;
    }
    EXPECT_EQ(ShownText(std::string("[") + s.codes + "]"), U"[" + shown + U"]");
    EXPECT_EQ(ShownText(std::string("[") + s.codes + ":]"), U"[" + shown_long + U"]");
  }
}

// A stretch is converted when it lies between the last "[" and the first "]" after it and holds
// nothing but transcription characters. One digit, tab, line end or Cyrillic letter inside leaves
// the whole stretch as written.
TEST(ShownText, Transcriptions) {
  struct Row {
    const char* name;
    std::string text;
    const char* shown;  // UTF-8
  } rows[] = {
      {"a card", W("rambler  ['r&mbl@] _n. 1> бродяга"), "rambler  [ˈræmblə] _n. 1> бродяга"},
      {"long schwa", "bird  [b@:d]", "bird  [bɜːd]"},
      {"schwa at the end", "[@]:", "[ə]:"},
      {"two", "[,TINk] or ['DEr]", "[ˌθɪŋk] or [ˈðɛr]"},
      {"blanks, full stops and hyphens", "['naID@...'nO:] [-d] [a b]",
       "[ˈnaɪðə...ˈnɔː] [-d] [a b]"},
      {"a [ with no ]", "['r&mbl@ _n.", "['r&mbl@ _n."},
      {"a ] with no [", "r&mbl@]", "r&mbl@]"},
      {"Cyrillic inside", W("[&кот]"), "[&кот]"},
      {"a digit inside", "[1&]", "[1&]"},
      {"a tab inside", "[\t&]", "[\t&]"},
      {"a line end inside", "[&\nS]", "[&\nS]"},
      {"the last [ opens", "[a [S&]", "[a [ʃæ]"},
      {"a ] closes the first", "[S] &]", "[ʃ] &]"},
      {"empty", "[]", "[]"},
      {"codes outside stay", "Tom & Jerry: 'S'", "Tom & Jerry: 'S'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ShownUtf8(row.text), row.shown);
    // One stored byte gives one shown character, even where a code changes, so an offset into the
    // stored line is also valid in the shown text.
    EXPECT_EQ(ShownText(row.text).size(), row.text.size());
  }
}

// A view gets a line in pieces (the query's highlight splits a transcription): every way of
// cutting a line finds what the whole line holds.
TEST(TranscriptionFinder, PiecesFindWhatTheWholeLineHolds) {
  const std::string lines[] = {"rambler  ['r&mbl@] _n.", "[a [S&] [b]x[", "[k&t", W("[к] [@:]")};
  for (const std::string& line : lines) {
    SCOPED_TRACE(U(line));
    const std::vector<TextRange> whole = FindTranscriptions(line);
    for (size_t a = 0; a <= line.size(); ++a) {
      // With a <= b the line falls into three pieces, any of which may be empty. The four
      // characters of "[k&t" give 15 such cuts.
      for (size_t b = a; b <= line.size(); ++b) {
        // The finder remembers an open bracket and the characters fed so far, so each cut needs a
        // fresh one.
        TranscriptionFinder finder;
        std::vector<TextRange> pieces;
        finder.Feed(line.substr(0, a), pieces);
        finder.Feed(line.substr(a, b - a), pieces);
        finder.Feed(line.substr(b), pieces);
        // The ranges must count from the start of the line and not of the piece, otherwise those
        // found in the second or third piece would be off. Feed appends to `pieces`, which is why
        // one vector serves all three calls.
        ASSERT_EQ(pieces, whole) << a << " " << b;
        EXPECT_EQ(finder.fed(), line.size());
      }
    }
  }
  // A range leaves out the brackets and its end is exclusive: the first "[" is at 2 and its "]" at
  // 7, which gives {3, 7}.
  EXPECT_EQ(FindTranscriptions("x ['r&m] [S]"), (std::vector<TextRange>{{3, 7}, {10, 11}}));
  TranscriptionFinder finder;
  std::vector<TextRange> closed;
  finder.Feed("['r&", closed);
  finder.NewLine();  // the open candidate belongs to the line before
  finder.Feed("m]", closed);
  EXPECT_TRUE(closed.empty());
  // NewLine also restarts the count: 2 for "m]", not 6 with the four characters of the line
  // before.
  EXPECT_EQ(finder.fed(), 2u);
}

}  // namespace
}  // namespace tolkar
