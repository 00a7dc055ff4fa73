/*
 * Checks the conversion of dictd databases and plain text into a dic.dat, from single characters
 * up to the built programs. The tests climb in steps: character and number helpers, one article to
 * one card, whole sources to card lists, the compressed bytes, and last the command line, first in
 * this process through RunMkdic and then in child processes through RunBuilt. SmallDatabase and
 * kSmallCards are a matched pair used at several of these levels, so a change to one needs the
 * same change to the other. Cards hold Windows-1251 bytes while most expectations are written in
 * UTF-8, so results pass through U before they are compared.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/make_dictionary_program.h"
#include "dictionary/decompress.h"
#include "dictionary/load_dictionary.h"
#include "dictionary/snapshot.h"
#include "mkdic/card_text.h"
#include "mkdic/dic_file.h"
#include "mkdic/dictd_source.h"
#include "mkdic/mkdic_cli.h"
#include "mkdic/text_source.h"
#include "presentation/load_messages.h"
#include "support/files.h"
#include "support/make_dic.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/w.h"
#include "text/cp1251.h"

namespace tolkar {
namespace {

namespace fs = std::filesystem;

// value() throws when the literal is not valid UTF-8, so a mistyped row ends its test instead of
// feeding in half-decoded text.
std::u32string U32(std::string_view utf8) { return DecodeUtf8(utf8).value(); }

// dictd's base64 digits of `value`, most significant first.
std::string DictdNumber(uint64_t value) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // The loop body runs before the test, so 0 gives "A" and not an empty string, which the decoder
  // rejects. Digits come out lowest first and are inserted at the front: 64 yields "A" (64 % 64 =
  // 0), then "B" (64 / 64 = 1), together "BA".
  std::string out;
  do {
    out.insert(out.begin(), kDigits[value % 64]);
    value /= 64;
  } while (value != 0);
  return out;
}

// A dictd database made in the test: the articles are stored in the order given, the index
// lists them in that order under their lower-cased headwords.
struct Dictd {
  std::string index;
  std::string dict;
  void Add(std::string_view index_headword, std::string_view article) {
    // The offset is the size of dict before the article is appended, so the index line has to be
    // built first; the other way round, each entry would point just past its own article. Sizes
    // are in bytes, not characters. On an empty database a 9-byte article under "cat" gives "cat",
    // "A" and "J", separated by TABs.
    index += std::string(index_headword) + "\t" + DictdNumber(dict.size()) + "\t" +
             DictdNumber(article.size()) + "\n";
    dict += article;
  }
};

// Returns the cards in file order as UTF-8, so that a loaded dictionary can be compared directly
// with readable literals such as kSmallCards.
std::vector<std::string> CardsOf(const Dictionary& dictionary) {
  std::vector<std::string> cards;
  for (int32_t n = 0; n < dictionary.cards.count(); ++n) {
    cards.push_back(U(dictionary.cards.card(n)));
  }
  return cards;
}

// The mapping cannot be reversed: ə and ɜ both give "@", ɘ and ɔ both give "O", and an arrow gives
// the same stress sign as the matching stress mark. The result is a string and not a character
// because ɒ needs two, "A.". An empty string means that the character has no transcription.
TEST(TranscriptionOf, Table) {
  struct Row {
    const char* utf8;
    const char* ascii;
  } rows[] = {
      {"æ", "&"},
      {"ə", "@"},
      {"ɜ", "@"},
      {"ɘ", "O"},
      {"ʌ", "V"},
      {"ɛ", "E"},
      {"ɪ", "I"},
      {"ʊ", "U"},
      {"ɔ", "O"},
      {"ɑ", "A"},
      {"ɒ", "A."},
      {"θ", "T"},
      {"ð", "D"},
      {"ʃ", "S"},
      {"ʒ", "Z"},
      {"ŋ", "N"},
      {"ː", ":"},
      {"ˈ", "'"},
      {"↗", "'"},
      {"ˌ", ","},
      {"↘", ","},
      // No transcription: other phonetic signs, ASCII, Cyrillic.
      {"ʔ", ""},
      {"a", ""},
      {"ж", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.utf8);
    const std::u32string c = U32(row.utf8);
    // TranscriptionOf takes one code point. A row with a base letter and a combining mark would
    // have its second half ignored, so such a row stops the test here.
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(TranscriptionOf(c[0]), row.ascii);
  }
}

TEST(ToCp1251, Table) {
  struct Row {
    const char* name;
    // A std::string and not a char pointer, because the control character row holds a NUL and must
    // carry its length of 4 explicitly.
    std::string utf8;
    std::string expected;  // UTF-8 of the Windows-1251 result
    // The counters count characters, not words or strings: "[↗ræmblɜ]" has three phonetic signs,
    // ↗, æ and ɜ. A dropped stress accent counts as neither transcribed nor unmappable, while each
    // character replaced by "?" adds one to unmappable.
    int64_t transcribed, unmappable;
  } rows[] = {
      {"transcription", "[↗ræmblɜ]", "['r&mbl@]", 3, 0},
      {"secondary stress", "[↘ɛɪbi:si:↗]", "[,EIbi:si:']", 4, 0},
      {"Cyrillic and ё stay", "ёлка, №", "ёлка, №", 0, 0},
      {"missing in Windows-1251", "café 日", "caf? ?", 0, 2},
      {"a stress accent is dropped", "мука\u0301", "мука", 0, 0},
      {"control characters", std::string("a\0b\x1b", 4) + "\x7f", "a?b??", 0, 3},
      {"TAB stays", "a\tb", "a\tb", 0, 0},
      {"U+FFFD", "\uFFFD", "?", 0, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The counters add up over calls when one object is passed again, so each row starts with a
    // fresh one.
    ConversionStats stats;
    EXPECT_EQ(U(ToCp1251(U32(row.utf8), stats)), row.expected);
    EXPECT_EQ(stats.transcribed, row.transcribed);
    EXPECT_EQ(stats.unmappable, row.unmappable);
  }
}

// A run of spaces and TABs, mixed or not, becomes one space, and runs at either end vanish. Text
// of blanks alone therefore becomes empty, which is how a headword can turn out to be missing.
TEST(CollapseBlanks, Table) {
  struct Row {
    const char* text;
    const char* expected;
  } rows[] = {
      {" New  \tYork ", "New York"}, {"a b", "a b"}, {"", ""}, {"  ", ""}, {"a\t\tb", "a b"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(CollapseBlanks(row.text), row.expected);
  }
}

// Digits are read most significant first, 6 bits each. "Y/1f" has the digits 24, 63, 53 and 31, so
// it is 24 * 262144 + 63 * 4096 + 53 * 64 + 31 = 6552927. There is no padding: "=" or a blank
// anywhere makes the whole field invalid.
TEST(DecodeDictdNumber, Table) {
  struct Row {
    const char* digits;
    // Optional, because 0 is a real offset, written "A", and has to stay distinct from a field
    // that is no number, such as the empty one.
    std::optional<uint64_t> value;
  } rows[] = {
      {"A", 0},
      {"B", 1},
      {"BA", 64},
      {"Y/1f", 6552927},
      {"+/", 62 * 64 + 63},
      {"", std::nullopt},
      {"B=", std::nullopt},
      {"B A", std::nullopt},
      {"CAAAAAAAA", uint64_t{1} << 49},
      {"//////////", std::nullopt},  // 2^60 - 1: beyond any file
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.digits);
    EXPECT_EQ(DecodeDictdNumber(row.digits), row.value);
  }
  // The round trip also checks the tests' own encoder, on which Dictd::Add relies. 63 and 64 lie
  // on either side of the step from one digit to two.
  for (uint64_t v : {uint64_t{0}, uint64_t{63}, uint64_t{64}, uint64_t{123456789}}) {
    EXPECT_EQ(DecodeDictdNumber(DictdNumber(v)), v);
  }
}

// A card is the headword, two spaces, and the remaining lines joined by single spaces. A sense
// marker at the start of a line changes ")" to ">", so "1)" becomes "1>", and the same goes for a
// single Cyrillic letter; inside a line, or after a Latin letter or two letters, the ")" stays.
// The headword is taken from the article when it matches the index apart from case, blanks and
// punctuation, which keeps "Ford" and "'cause" as they are written there.
TEST(CardFromArticle, Table) {
  struct Row {
    const char* name;
    const char* index_headword;
    const char* article;
    const char* card;
    // Both counts default to zero, so a row names them just when it expects a fallback to the
    // index headword or a headword whose blanks were collapsed.
    int64_t from_index = 0, collapsed = 0;
  } rows[] = {
      {"rambler", "rambler",
       "rambler\n   [↗ræmblɜ] _n.\n   1) праздношатающийся; бродяга\n"
       "   2) ползучее растение, особ. вьющаяся роза\n",
       "rambler  ['r&mbl@] _n. 1> праздношатающийся; бродяга 2> ползучее растение, особ. "
       "вьющаяся роза"},
      {"capital headword kept", "ford", "Ford\n   [fɘ:d] _n. форд (автомобиль)\n",
       "Ford  [fO:d] _n. форд (автомобиль)"},
      {"numbered senses and letters", "ford",
       "ford\n   [fɘ:d]\n   1. _n.\n      1) брод\n      2) река\n   2. _v.\n"
       "      а) x;\n      б)y\n      12) z\n",
       "ford  [fO:d] 1. _n. 1> брод 2> река 2. _v. а> x; б>y 12> z"},
      {"a marker only at a line start", "a",
       "a\n   from A to Z 1) x\n   a) latin\n   1)\n   ) none\n   аб) two letters\n",
       "a  from A to Z 1) x a) latin 1> ) none аб) two letters"},
      {"pronunciation on the first line", "word", "Word /wɜ:d/\n  слово\n", "Word  /w@:d/ слово"},
      {"multi-word headword with a pronunciation", "a priori", "a priori [ɛɪ]\n  x\n",
       "a priori  [EI] x"},
      {"index without punctuation", "cause", "'cause\n   [kɘz] _уст. = because\n",
       "'cause  [kOz] _уст. = because"},
      {"headword of punctuation only", "&", "&\n  and\n", "&  and"},
      {"first line is not the headword", "abc", "азбука\n  1) x\n", "abc  азбука 1> x", 1},
      {"blanks in the headword collapsed", "new york", "New  \tYork\n x\n", "New York  x", 0, 1},
      {"CR LF, tabs and empty lines", "cat", "\r\n  cat\r\n\r\n\t1)\tкот\r\n", "cat  1> кот"},
      {"headword only", "cat", "cat\n", "cat  "},
      {"empty article", "cat", "", "cat  "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ConversionStats stats;
    // An article without a body still gives the two spaces after its headword, as in "cat  ", and
    // an empty article does the same with the headword from the index.
    EXPECT_EQ(U(CardFromArticle(U32(row.index_headword), U32(row.article), stats)), row.card);
    EXPECT_EQ(stats.headwords_from_index, row.from_index);
    EXPECT_EQ(stats.headwords_collapsed, row.collapsed);
  }
}

// The small database of the end-to-end tests, and the cards it must give.
Dictd SmallDatabase() {
  // The order of the Add calls fixes the offsets, the order of the index and so the order of the
  // cards. One "00-database-" entry comes first and one stands among the words, so leaving them
  // out cannot depend on position. "ford" appears twice in the index, and its two articles differ
  // in the capital letter.
  Dictd db;
  db.Add("00-database-short", "00-database-short\n     Test dictionary\n");
  db.Add("'cause", "'cause\n   [kɘz] _уст. = because\n");
  db.Add("ford", "ford\n   [fɘ:d]\n   1. _n.\n      1) брод\n   2. _v. переходить вброд\n");
  db.Add("ford", "Ford\n   [fɘ:d] _n. форд (автомобиль)\n");
  db.Add("rambler",
         "rambler\n   [↗ræmblɜ] _n.\n   1) праздношатающийся; бродяга\n"
         "   2) ползучее растение, особ. вьющаяся роза\n");
  db.Add("00-database-url", "00-database-url\n     http://localhost/\n");
  db.Add("ёлка", "Ёлка\n   а) ель\n   б) праздник\n");
  return db;
}

// Five cards for seven entries: the two "00-database-" entries give none. The two "ford" entries
// stay separate cards, in index order and not merged or sorted, and "Ёлка" keeps the capital that
// its index entry lacks.
const std::vector<std::string> kSmallCards = {
    "'cause  [kOz] _уст. = because",
    "ford  [fO:d] 1. _n. 1> брод 2. _v. переходить вброд",
    "Ford  [fO:d] _n. форд (автомобиль)",
    "rambler  ['r&mbl@] _n. 1> праздношатающийся; бродяга 2> ползучее растение, особ. вьющаяся "
    "роза",
    "Ёлка  а> ель б> праздник",
};

TEST(CardsFromDictd, SmallDatabasePlainAndDictzip) {
  const Dictd db = SmallDatabase();
  const std::string gzip = Gzip(db.dict);
  // The three forms must give identical cards. The first two articles take 39 and 36 bytes, so the
  // cut at byte 100 falls inside the first "ford" article, which starts at 75; reading just the
  // first gzip member would lose the rest of it.
  struct Row {
    const char* name;
    std::string dict_file;
  } rows[] = {
      {"plain .dict", db.dict},
      {"dictzip .dict.dz", gzip},
      {"two gzip members", Gzip(db.dict.substr(0, 100)) + Gzip(db.dict.substr(100))},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ConversionStats stats;
    const std::vector<std::string> cards =
        CardsFromDictd(db.index, ReadDictData(row.dict_file, "t.dict"), {"t.index", "t.dict"},
                       Encoding::kUtf8, stats);
    std::vector<std::string> utf8;
    for (const std::string& card : cards) utf8.push_back(U(card));
    EXPECT_EQ(utf8, kSmallCards);
    // One stats object collects the totals of the whole database. The six transcribed characters
    // are one ɘ in each of "'cause", "ford" and "Ford", and ↗, æ and ɜ in "rambler".
    EXPECT_EQ(stats.cards, 5);
    EXPECT_EQ(stats.skipped_entries, 2);
    EXPECT_EQ(stats.transcribed, 6);
    EXPECT_EQ(stats.unmappable, 0);
  }
}

TEST(CardsFromDictd, Errors) {
  // Nine bytes make "J" (9) the largest length that fits at offset "A" (0), and "K" (10) the first
  // that does not. The rows below use both sides of that edge.
  const std::string dict = "cat\n cat\n";  // 9 bytes
  struct Row {
    const char* name;
    std::string index;
    std::string dict;
    const char* message;
  } rows[] = {
      {"two fields", "cat\tA\n", dict,
       "t.index:1: expected headword, offset and length separated by TABs"},
      {"five fields", "cat\tA\tJ\tcat\tx\n", dict,
       "t.index:1: expected headword, offset and length separated by TABs"},
      {"bad offset", "cat\tA\tJ\ndog\tA-\tB\n", dict, "t.index:2: bad offset \"A-\""},
      {"bad length", "cat\tA\t\n", dict, "t.index:1: bad length \"\""},
      {"outside the data", "\ncat\tA\tK\n", dict,
       "t.index:2: the entry \"cat\" lies outside t.dict (bytes 0 to 10 of 9)"},
      {"empty headword", " \tA\tJ\n", dict, "t.index:1: empty headword"},
      {"invalid UTF-8 headword", "c\xFFt\tA\tJ\n", dict,
       "t.index:1: invalid UTF-8 in the headword"},
      {"invalid UTF-8 article", "cat\tA\tF\n", "cat\n\xD0",
       "t.dict: invalid UTF-8 in the article of \"cat\" (t.index line 1)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ConversionStats stats;
    try {
      CardsFromDictd(row.index, row.dict, {"t.index", "t.dict"}, Encoding::kUtf8, stats);
      // Reached when the call returns normally. Without it, a row whose error is no longer raised
      // would pass unnoticed.
      ADD_FAILURE() << "no error";
    } catch (const InputError& e) {
      EXPECT_STREQ(e.what(), row.message);
    }
  }
}

TEST(CardsFromDictd, Cp1251Source) {
  Dictd db;
  // Offsets and lengths count Windows-1251 bytes here, one for each letter. The index has "кот"
  // and the article "Кот", so the headword must also match without regard to case for Cyrillic
  // text that came in this encoding.
  db.Add(W("кот"), W("Кот\n  1) cat\n"));
  ConversionStats stats;
  const std::vector<std::string> cards =
      CardsFromDictd(db.index, db.dict, {"i", "d"}, Encoding::kCp1251, stats);
  EXPECT_EQ(cards, std::vector<std::string>{W("Кот  1> cat")});
}

TEST(ReadDictData, DamagedGzip) {
  const std::string dict = SmallDatabase().dict;
  const std::string gzip = Gzip(dict);
  // Bytes after a complete gzip member that do not begin another one are ignored, and the data
  // before them is returned whole.
  EXPECT_EQ(ReadDictData(gzip + "trailing bytes", "d"), dict);
  // Every cut of the stream, the trailer included, is an error.
  for (size_t n = 2; n < gzip.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_THROW(ReadDictData(gzip.substr(0, n), "d"), InputError);
  }
  std::string flipped = gzip;
  // A gzip trailer is 8 bytes, the CRC-32 and then the length, so the sixth byte from the end is
  // the third byte of the CRC. The compressed data itself stays intact, which means that the error
  // can come from the checksum comparison alone.
  flipped[flipped.size() - 6] ^= 1;  // the CRC-32 of the trailer
  try {
    ReadDictData(flipped, "x.dict.dz");
    ADD_FAILURE() << "no error";
  } catch (const InputError& e) {
    EXPECT_EQ(std::string(e.what()), "x.dict.dz: damaged compressed data (incorrect data check)");
  }
}

// CR LF counts as one line end, but CR or LF alone counts too. "a\n\rb\r\rc" therefore has four
// line ends and five cards, two of them empty. A line end at the close of the file adds no empty
// card, and a file without one still gives its last line. The byte order mark must not become part
// of the first headword.
TEST(CardsFromText, LineEndsAndEncodings) {
  struct Row {
    const char* name;
    std::string bytes;
    Encoding encoding;
    std::vector<std::string> cards;  // UTF-8
  } rows[] = {
      {"CR LF", "a  б\r\nc  d\r\n", Encoding::kUtf8, {"a  б", "c  d"}},
      {"LF, no last line end", "a  б\nc  d", Encoding::kUtf8, {"a  б", "c  d"}},
      {"CR", "a  б\rc  d\r", Encoding::kUtf8, {"a  б", "c  d"}},
      {"LF CR and CR CR give empty cards", "a\n\rb\r\rc", Encoding::kUtf8, {"a", "", "b", "", "c"}},
      {"byte order mark",
       "\xEF\xBB\xBF"
       "a  б\n",
       Encoding::kUtf8,
       {"a  б"}},
      {"transcription", "cat  [kæt]\n", Encoding::kUtf8, {"cat  [k&t]"}},
      {"Windows-1251",
       W("кот  cat\r\nёж  hedgehog"),
       Encoding::kCp1251,
       {"кот  cat", "ёж  hedgehog"}},
      {"empty file", "", Encoding::kUtf8, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ConversionStats stats;
    std::vector<std::string> utf8;
    for (const std::string& card : CardsFromText(row.bytes, "f", row.encoding, stats)) {
      utf8.push_back(U(card));
    }
    EXPECT_EQ(utf8, row.cards);
  }
}

TEST(CardsFromText, Errors) {
  struct Row {
    const char* name;
    std::string bytes;
    const char* message;
  } rows[] = {
      {"invalid UTF-8", "a  b\r\nc  d\r\n\xC3(  x\n", "w.txt:3: invalid UTF-8"},
      {"overlong form", "\xC0\xAF\n", "w.txt:1: invalid UTF-8"},
      {"NUL", std::string("a\nb\0\n", 5), "w.txt:2: NUL byte (is the file UTF-16?)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ConversionStats stats;
    try {
      CardsFromText(row.bytes, "w.txt", Encoding::kUtf8, stats);
      ADD_FAILURE() << "no error";
    } catch (const InputError& e) {
      EXPECT_STREQ(e.what(), row.message);
    }
  }
}

TEST(MakeDicBytes, LoaderReadsTheCards) {
  // The empty card in the middle has to survive as two line ends in a row, because dropping it
  // would shift the numbers of the cards after it.
  const std::vector<std::string> cards = {W("кот  cat"), "", "dog  pes"};
  const std::string bytes = MakeDicBytes(cards);
  // One zlib stream at level 9 (header 78 DA) of the cards, each ended by CR LF.
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(0, 2), "\x78\xDA");
  // Compares the whole file byte for byte, so a change of the line ends or of the compression
  // settings shows up even if the loader would still accept the result.
  EXPECT_EQ(bytes, Compress(W("кот  cat") + "\r\n\r\ndog  pes\r\n"));
  EXPECT_EQ(CardsOf(LoadDictionaryBytes(bytes)),
            (std::vector<std::string>{"кот  cat", "", "dog  pes"}));
}

TEST(RunMkdic, BuildFromDictdWritesWhatTheLoaderReads) {
  TempDir dir;
  const Dictd db = SmallDatabase();
  const std::string index = dir.Write("t.index", db.index);
  const std::string dict = dir.Write("t.dict.dz", Gzip(db.dict));
  const CliResult result =
      RunMkdic({"build", "--from", "dictd", index, dict, "-o", dir.Path("dic.dat")});
  ASSERT_EQ(result.exit_code, kExitOk) << result.err;
  EXPECT_EQ(result.err, "");
  // The program's summary is matched in pieces, since the text before and after the card count
  // holds a path and sizes.
  EXPECT_NE(result.out.find(": 5 cards, "), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("database entries left out: 2\n"), std::string::npos);
  EXPECT_NE(result.out.find("phonetic characters transcribed: 6\n"), std::string::npos);
  EXPECT_EQ(CardsOf(LoadDictionaryFile(dir.Path("dic.dat"))), kSmallCards);
  // The folder holds the two sources and the finished dictionary and nothing else, so no temporary
  // file was left behind by the write.
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"dic.dat", "t.dict.dz", "t.index"}));
}

TEST(RunMkdic, DumpGivesTheTextBack) {
  TempDir dir;
  // The text includes an empty line and a line without the two-space separator. Both must become
  // cards and come back unchanged, with plain LF line ends although the dictionary stores CR LF.
  const std::string text =
      "apple  яблоко\n"
      "Ёлка  ель\n"
      "\n"
      "no separator\n"
      "'about  _adv. 1> около 2. вокруг; а> x\n";
  const std::string source = dir.Write("cards.txt", text);
  const std::string dic = dir.Path("dic.dat");
  struct Row {
    const char* name;
    std::vector<std::string> args;
  } rows[] = {
      {"options last", {"build", "--from", "text", source, "-o", dic}},
      {"options with =", {"build", "--output=" + dic, "--from=text", "--encoding=utf8", source}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Removes the output of the row before, so that a build which writes nothing cannot pass on an
    // old file. Removing a file that does not exist is no error, which covers the first row.
    fs::remove(dic);
    const CliResult build = RunMkdic(row.args);
    ASSERT_EQ(build.exit_code, kExitOk) << build.err;
    const CliResult dump = RunMkdic({"dump", dic});
    EXPECT_EQ(dump.exit_code, kExitOk) << dump.err;
    EXPECT_EQ(dump.out, text);
  }
}

TEST(RunMkdic, Info) {
  TempDir dir;
  // The cards are chosen for the letter index. A leading apostrophe or hyphen is skipped, so
  // "'about" and "-bee" continue the runs of a and b, and "Ёлка" counts under "е" together with
  // "ель". The closing "ant" starts a second run of "a", because an entry is made at each change
  // of letter. It is also the one card without a separator.
  const std::string dic =
      dir.Write("dic.dat", MakeDic({"apple  a", "Apple  b", "'about  c", "bee  d", "-bee  e",
                                    "Ёлка  f", "ель  g", "ant"}));
  // Set before the first RunMkdic call, which reads the environment of this process. It points the
  // cache into the temporary folder, so the test neither reads nor writes the user's own.
  ASSERT_EQ(setenv("XDG_CACHE_HOME", dir.Path("cache").c_str(), 1), 0);
  const std::string snapshot = SnapshotPath(dir.Path("cache/tolkar"), dic);
  const CliResult info = RunMkdic({"info", dic});
  ASSERT_EQ(info.exit_code, kExitOk) << info.err;
  // The inflated size counts Windows-1251 bytes with line ends: the eight cards take 8 + 8 + 9 + 6
  // + 7 + 7 + 6 + 3 = 54, and eight CR LF pairs add 16, giving 70.
  const std::string expected = "file: " + dic +
                               "\n"
                               "cards: 8\n"
                               "compressed size: " +
                               std::to_string(fs::file_size(dic)) +
                               " bytes\n"
                               "inflated size: 70 bytes\n"
                               "cards without the two-space separator: 1 (the first is card 7)\n"
                               "letter index: 4 entries\n"
                               "  'a' from card 0\n"
                               "  'b' from card 3\n"
                               "  'е' from card 5\n"
                               "  'a' from card 7\n";
  EXPECT_EQ(info.out, expected + "load snapshot: none (it would be " + snapshot + ")\n");

  // Once a load has written the snapshot, info finds it; a changed file no longer matches it.
  DictionaryCache cache(CacheOptions::FromEnvironment());
  ASSERT_TRUE(cache.SaveSnapshot(cache.Load(dic))) << cache.save_error();
  EXPECT_EQ(RunMkdic({"info", dic}).out,
            expected + "load snapshot: " + snapshot + " (matches the file)\n");
  // The content stays the same; the changed modification time alone is enough for the snapshot to
  // count as outdated.
  fs::last_write_time(dic, fs::last_write_time(dic) + std::chrono::seconds(5));
  EXPECT_EQ(RunMkdic({"info", dic}).out,
            expected + "load snapshot: " + snapshot +
                " (does not match the file; the next load replaces it)\n");
  // A cache that is not trusted is not used, and info says why.
  ASSERT_EQ(chmod(snapshot.c_str(), 0660), 0);
  // The snapshot is still outdated at this point, yet the message speaks of the permissions, so
  // those are judged before the match. In the next step the folder's permissions in turn come
  // before those of the file.
  EXPECT_EQ(RunMkdic({"info", dic}).out, expected + "load snapshot: " + snapshot +
                                             " (not used: it is writable by other users)\n");
  ASSERT_EQ(chmod(dir.Path("cache/tolkar").c_str(), 0777), 0);
  EXPECT_EQ(RunMkdic({"info", dic}).out,
            expected + "load snapshot: " + snapshot +
                " (not used: the folder: it is writable by other users)\n");
  unsetenv("XDG_CACHE_HOME");
  // Copied into a string before setenv, which may invalidate the pointer that getenv returned.
  // HOME is shared by the whole process, so later tests depend on its being put back.
  const std::string home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
  // With XDG_CACHE_HOME gone, the cache folder would come from HOME. A relative path there is not
  // accepted, which leaves info without a folder to name.
  ASSERT_EQ(setenv("HOME", "relative", 1), 0);
  EXPECT_EQ(RunMkdic({"info", dic}).out, expected + "load snapshot: none (no cache folder)\n");
  setenv("HOME", home.c_str(), 1);
}

TEST(RunMkdic, UsageErrors) {
  struct Row {
    std::vector<std::string> args;
    // The expected message also serves as the row's name in a failure report. Where a command line
    // could be faulted twice, the row fixes which complaint wins: "build --quiet" lacks --from as
    // well, but the unknown option is the one reported.
    const char* message;
  } rows[] = {
      {{}, "no command given"},
      {{"frobnicate"}, "unknown command 'frobnicate'"},
      {{"build", "x", "-o", "y"}, "build needs --from dictd or --from text"},
      {{"build", "--from", "xml", "x", "-o", "y"}, "unknown source kind 'xml' (use dictd or text)"},
      {{"build", "--from", "text", "x"}, "build needs -o OUTPUT"},
      {{"build", "--from", "text", "x", "y", "-o", "z"}, "build --from text needs one FILE"},
      {{"build", "--from", "dictd", "x", "-o", "z"}, "build --from dictd needs INDEX and DICT"},
      {{"build", "--from", "text", "x", "--encoding", "koi8", "-o", "z"},
       "unknown encoding 'koi8' (use utf8 or cp1251)"},
      {{"build", "--from", "text", "x", "-o"}, "option '-o' needs a value"},
      {{"build", "--quiet"}, "unknown option '--quiet'"},
      {{"dump"}, "dump needs one DIC file"},
      {{"info", "a", "b"}, "info needs one DIC file"},
      {{"dump", "--all", "a"}, "unknown option '--all'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    const CliResult result = RunMkdic(row.args);
    EXPECT_EQ(result.exit_code, kExitUsage);
    // A usage error writes the message and the hint to the error text and leaves the output empty,
    // so a script that reads the output gets no stray words.
    EXPECT_EQ(result.err,
              std::string("tolkar-mkdic: ") + row.message + "\nTry 'tolkar-mkdic --help'.\n");
    EXPECT_EQ(result.out, "");
  }
}

TEST(RunMkdic, BadInputNamesTheFileAndKeepsTheOldOutput) {
  TempDir dir;
  const std::string old_dic = MakeDic({"old  card"});
  const std::string dic = dir.Write("dic.dat", old_dic);
  const std::string bad_text = dir.Write("bad.txt", "good  line\nbad \xFF line\n");
  const std::string not_dic = dir.Write("not.dat", "plain text, not zlib");
  // "ZZ" is 25 * 64 + 25 = 1625, far beyond the 4 bytes of t.dict, hence "bytes 0 to 1625 of 4" in
  // the expected message.
  const std::string index = dir.Write("t.index", "cat\tA\tZZ\n");
  // Used twice: as the data that is too short for its index, and as a valid text source in the row
  // for the unwritable output, where the output path must be the one thing wrong.
  const std::string dict = dir.Write("t.dict", "cat\n");
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::string message;
  } rows[] = {
      {"invalid UTF-8",
       {"build", "--from", "text", bad_text, "-o", dic},
       bad_text + ":2: invalid UTF-8"},
      {"missing source",
       {"build", "--from", "text", dir.Path("none.txt"), "-o", dic},
       "cannot read " + dir.Path("none.txt") + ": No such file or directory"},
      {"entry outside the data",
       {"build", "--from", "dictd", index, dict, "-o", dic},
       index + ":1: the entry \"cat\" lies outside " + dict + " (bytes 0 to 1625 of 4)"},
      {"unwritable output",
       {"build", "--from", "text", dict, "-o", dir.Path("no/dic.dat")},
       "cannot write " + dir.Path("no/dic.dat") + ": No such file or directory"},
      // The loader's message and the explanation the window and tolkar-lookup give too.
      {"dump of a non-dictionary",
       {"dump", not_dic},
       "Error\n" + ExplainLoadFailure(EDecompressionError(DecompressFault::kNotZlib), not_dic,
                                      MakeDictionaryProgramHere())},
      {"info of a non-dictionary",
       {"info", not_dic},
       "Error\n" + ExplainLoadFailure(EDecompressionError(DecompressFault::kNotZlib), not_dic,
                                      MakeDictionaryProgramHere())},
      {"info of a missing file",
       {"info", dir.Path("none.dat")},
       "Cannot open file \"" + dir.Path("none.dat") + "\". No such file or directory\n" +
           ExplainLoadFailure(ECannotOpenFile(dir.Path("none.dat"), ENOENT, ""),
                              dir.Path("none.dat"), MakeDictionaryProgramHere())},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const CliResult result = RunMkdic(row.args);
    EXPECT_EQ(result.exit_code, kExitBadInput);
    EXPECT_EQ(result.err, "tolkar-mkdic: " + row.message + "\n");
    EXPECT_EQ(result.out, "");
  }
  // The failed builds left the old dic.dat as it was, and no temporary file.
  EXPECT_EQ(ReadFile(dic), old_dic);
  EXPECT_EQ(dir.Names(),
            (std::vector<std::string>{"bad.txt", "dic.dat", "not.dat", "t.dict", "t.index"}));
}

// Runs a built program with `args`; its exit code, standard output and standard error.
ProgramResult RunBuilt(const std::string& program, std::vector<std::string> args) {
  // The program's path goes in front as argument zero. The vector is taken by value, so the
  // caller's arguments stay unchanged and can be used for another run.
  args.insert(args.begin(), program);
  return RunProgram(args);
}

TEST(TolkarMkdic, ExitCodesAndStreams) {
  TempDir dir;
  const std::string dic = dir.Write("dic.dat", MakeDic({"кот  cat"}));
  struct Row {
    const char* name;
    std::vector<std::string> args;
    // Plain numbers and not the kExit constants, so that changing a constant, on which calling
    // scripts may depend, fails here.
    int exit_code;
    std::string out, err;  // expected beginnings
  } rows[] = {
      {"version", {"--version"}, 0, std::string("tolkar-mkdic ") + TOLKAR_VERSION + "\n", ""},
      {"help",
       {"--help"},
       0,
       "Usage:\n  tolkar-mkdic build --from dictd INDEX DICT -o OUTPUT\n",
       ""},
      {"dump", {"dump", dic}, 0, "кот  cat\n", ""},
      {"usage", {"build"}, 2, "", "tolkar-mkdic: build needs --from dictd or --from text\n"},
      {"bad input",
       {"dump", dir.Path("none")},
       1,
       "",
       "tolkar-mkdic: Cannot open file \"" + dir.Path("none") + "\""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ProgramResult result = RunBuilt(TOLKAR_MKDIC_PATH, row.args);
    EXPECT_EQ(result.status, row.exit_code);
    // Compares the beginning alone, since the rest of the help or of an explanation may change. An
    // empty expectation would match anything this way, so the checks below require the stream to
    // be really empty in that case. Output shorter than expected makes substr return all of it,
    // and the comparison fails.
    EXPECT_EQ(result.output.substr(0, row.out.size()), row.out);
    if (row.out.empty()) {
      EXPECT_EQ(result.output, "");
    }
    EXPECT_EQ(result.error.substr(0, row.err.size()), row.err);
    if (row.err.empty()) {
      EXPECT_EQ(result.error, "");
    }
  }
}

TEST(TolkarMakeDictionary, BuildsOnceFromTheGivenDatabase) {
  TempDir dir;
  const Dictd db = SmallDatabase();
  fs::create_directory(dir.Path("db"));
  const std::string index = dir.Write("db/mueller7.index", db.index);
  const std::string dict = dir.Write("db/mueller7.dict.dz", Gzip(db.dict));
  // Moves both sources ten seconds into the past, so that the dic.dat made next is clearly newer
  // than either. Without this, files written within one tick of the clock could leave it open
  // whether the second run finds anything to do.
  for (const std::string& file : {index, dict}) {
    fs::last_write_time(file, fs::last_write_time(file) - std::chrono::seconds(10));
  }
  const std::vector<std::string> args = {"--source",       dir.Path("db"),   "--target",
                                         dir.Path("dict"), "--cache",        dir.Path("cache"),
                                         "--mkdic",        TOLKAR_MKDIC_PATH};
  const std::string dic = dir.Path("dict/dic.dat");

  ProgramResult result = RunBuilt(TOLKAR_MAKE_DICTIONARY_PATH, args);
  ASSERT_EQ(result.status, 0) << result.error;
  EXPECT_EQ(result.output.substr(0, 6 + dic.size()), "wrote " + dic);
  EXPECT_EQ(CardsOf(LoadDictionaryFile(dic)), kSmallCards);
  // Kept for two uses: the second run must leave this time as it is, and the third run gets an
  // index dated ten seconds after it.
  const auto written = fs::last_write_time(dic);

  result = RunBuilt(TOLKAR_MAKE_DICTIONARY_PATH, args);
  EXPECT_EQ(result.status, 0) << result.error;
  EXPECT_EQ(result.output, "tolkar-make-dictionary: " + dic + " is up to date\n");
  // The message alone could be printed after a needless rewrite; the unchanged time shows that the
  // file was not touched.
  EXPECT_EQ(fs::last_write_time(dic), written);

  // A newer database is converted again.
  fs::last_write_time(index, written + std::chrono::seconds(10));
  result = RunBuilt(TOLKAR_MAKE_DICTIONARY_PATH, args);
  EXPECT_EQ(result.status, 0) << result.error;
  EXPECT_EQ(result.output.substr(0, 6), "wrote ");

  // A damaged database fails with the converter's message and keeps the old dic.dat.
  const std::string old_dic = ReadFile(dic);
  dir.Write("db/mueller7.index", "cat\tA\n");
  result = RunBuilt(TOLKAR_MAKE_DICTIONARY_PATH, args);
  EXPECT_EQ(result.status, 1);
  // The prefix is that of tolkar-mkdic, not of the program started here: the converter's error
  // text passes through unchanged, and its failure becomes exit code 1.
  EXPECT_EQ(result.error, "tolkar-mkdic: " + index +
                              ":1: expected headword, offset and length separated by TABs\n");
  EXPECT_EQ(ReadFile(dic), old_dic);

  // A source folder without the database is reported under the program's own name, unlike the
  // damaged index above, where the converter speaks.
  result = RunBuilt(TOLKAR_MAKE_DICTIONARY_PATH, {"--source", dir.Path("none"), "--target",
                                                  dir.Path("dict"), "--mkdic", TOLKAR_MKDIC_PATH});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.error, "tolkar-make-dictionary: " + dir.Path("none") +
                              " holds no mueller7.index and mueller7.dict.dz\n");
}

// The dictionary files that once hung tolkar-mkdic (a FIFO), filled its memory (/dev/zero) or
// had it read 3 GiB of holes: info and dump refuse each at once, in little memory, with the
// loader's message and the explanation; build refuses a device as a source and reads a FIFO
// without a writer as empty.
TEST(TolkarMkdic, HostileFilesEndAtOnceInLittleMemory) {
  TempDir dir;
  const std::string fifo = dir.Path("fifo.dat"), zero = dir.Path("zero.dat");
  const std::string sparse = dir.Path("sparse.dat");
  MakeHostileFile(fifo, HostileFile::kFifo);
  MakeHostileFile(zero, HostileFile::kDevZero);
  MakeHostileFile(sparse, HostileFile::kSparse3GiB);
  const std::string make = MakeDictionaryProgramHere();
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::string err;  // all of standard error
  };
  std::vector<Row> rows;
  // Two commands with three files each give six rows, and the two builds below make eight. The
  // sparse file's 3 GiB (3221225472 bytes) exceed both limits in the messages: 1073741824 for a
  // dictionary and 2147483647 for a source.
  for (const char* command : {"info", "dump"}) {
    rows.push_back({"a FIFO",
                    {command, fifo},
                    "tolkar-mkdic: Cannot open file \"" + fifo + "\". Not a regular file\n" +
                        ExplainLoadFailure(ENotRegularFile(fifo), fifo, make) + "\n"});
    rows.push_back({"/dev/zero",
                    {command, zero},
                    "tolkar-mkdic: Cannot open file \"" + zero + "\". Not a regular file\n" +
                        ExplainLoadFailure(ENotRegularFile(zero), zero, make) + "\n"});
    rows.push_back({"3 GiB of holes",
                    {command, sparse},
                    "tolkar-mkdic: The dictionary file is larger than 1073741824 bytes\n" +
                        ExplainLoadFailure(EDictionaryFileTooLarge(), sparse, make) + "\n"});
  }
  rows.push_back({"build from /dev/zero",
                  {"build", "--from", "text", zero, "-o", dir.Path("out.dat")},
                  "tolkar-mkdic: cannot read " + zero + ": not a regular file or a pipe\n"});
  rows.push_back({"build from 3 GiB of holes",
                  {"build", "--from", "text", sparse, "-o", dir.Path("out.dat")},
                  "tolkar-mkdic: cannot read " + sparse + ": larger than 2147483647 bytes\n"});
  for (const Row& row : rows) {
    // The parentheses are needed: two char pointers cannot be added, so the blank is first joined
    // to the std::string.
    SCOPED_TRACE(row.name + (" " + row.args[0]));
    const ProgramResult result = RunBuilt(TOLKAR_MKDIC_PATH, row.args);
    // Checked apart from the exit status, so that a hang on the FIFO or the device shows up as a
    // timeout and not just as a wrong status.
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, kExitBadInput);
    EXPECT_EQ(result.error, row.err);
    EXPECT_EQ(result.output, "");
  }
  // A FIFO that nobody writes into is an empty source: no card, no wait.
  const ProgramResult empty =
      RunBuilt(TOLKAR_MKDIC_PATH, {"build", "--from", "text", fifo, "-o", dir.Path("out.dat")});
  EXPECT_FALSE(empty.timed_out);
  EXPECT_EQ(empty.status, 0) << empty.error;
  // The summary is "wrote", the path, a colon and the counts. ": 0 cards," is 10 characters long,
  // so the comparison ends at that comma and leaves out the sizes after it. Without any colon,
  // npos + 10 wraps to 9 and the comparison fails.
  EXPECT_EQ(empty.output.substr(0, empty.output.find(':') + 10),
            "wrote " + dir.Path("out.dat") + ": 0 cards,");
  // The largest of the children above: nothing was read whole.
  rusage children{};
  // The figure is the peak of the largest child this process has waited for so far, in kB on
  // Linux, and it does not go down again. The bound is 128 MiB, so a test whose children need more
  // memory, like the next one, has to run after this.
  getrusage(RUSAGE_CHILDREN, &children);
  EXPECT_LT(children.ru_maxrss, 128 * 1024) << "kB";
}

// A dic.dat whose stream inflates past the 2 GiB limit (2 MB of zeros deflated): info and dump
// tell the limit and the fix, where info once ended on an uncaught exception. It inflates to the
// limit once, so it takes about a second and 2 GiB; it runs only with TOLKAR_HUGE_TESTS.
TEST(TolkarMkdic, StreamPastTheInflatedLimit) {
  if (std::getenv("TOLKAR_HUGE_TESTS") == nullptr) GTEST_SKIP() << "set TOLKAR_HUGE_TESTS=1";
  TempDir dir;
  // The stream must inflate to more than 2147483647 bytes, or both commands would go on to read it
  // as a dictionary. Long runs of zeros deflate about a thousandfold, which keeps the file on disk
  // small.
  const std::string bomb = dir.Write("bomb.dat", ZerosStream(2100));
  for (const char* command : {"info", "dump"}) {
    SCOPED_TRACE(command);
    const ProgramResult result = RunBuilt(TOLKAR_MKDIC_PATH, {command, bomb});
    EXPECT_EQ(result.status, kExitBadInput);
    EXPECT_EQ(result.error,
              "tolkar-mkdic: The dictionary inflates to more than 2147483647 bytes\n" +
                  ExplainLoadFailure(EDictionaryTooLarge(kMaxInflatedSize), bomb,
                                     MakeDictionaryProgramHere()) +
                  "\n");
    EXPECT_EQ(result.output, "");
  }
  rusage children{};
  // The bound of 2300 MiB leaves about 250 MiB above the 2048 MiB of inflated data. A second copy
  // of that data would need some 4096 MiB and fail clearly.
  getrusage(RUSAGE_CHILDREN, &children);
  std::printf("largest child: %ld MiB\n", children.ru_maxrss / 1024);
  // The limit's worth of output, not a copy of it besides.
  EXPECT_LT(children.ru_maxrss, 2300 * 1024) << "kB";
}

}  // namespace
}  // namespace tolkar
