// The cards' transcriptions as the DICT clients see them: in IPA, also where the server wraps a
// card inside one; the dict client shows them so; and on Debian's Mueller database every
// transcription the source writes comes back from dic.dat as the source wrote it.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dictd/session.h"
#include "dictd_support.h"
#include "dictionary/load_dictionary.h"
#include "support/make_dic.h"
#include "support/w.h"
#include "text/cp1251.h"
#include "text/ipa.h"

namespace tolkar {
namespace {

using dictd_test::RunCommand;

TEST(CardLines, TranscriptionsInIpaAlsoWhereALineEndCutsThem) {
  // "ice cream =  ['aIs" is 18 characters: the cut at 20 falls on the blank inside.
  const std::vector<std::string> lines = CardLines(W("ice cream  ['aIs 'kri:m] мороженое"), 20);
  EXPECT_EQ(lines, (std::vector<std::string>{"ice cream =  [ˈaɪs", "ˈkriːm] мороженое"}));
  EXPECT_EQ(CardLines("cat  [k&t", 0), std::vector<std::string>{"cat =  [k&t"});
}

TEST(DictClient, ShowsTranscriptionsInIpa) {
  if (RunCommand({"sh", "-c", "command -v dict"}).status != 0) {
    GTEST_SKIP() << "the dict client is not installed (scripts/deps installs it)";
  }
  TempDir dir;
  const std::string dic =
      dir.Write("test.dat", MakeDic({"bird  [b@:d] _n. птица", "rambler  ['r&mbl@] _n. бродяга",
                                     "thing  [TIN] _n. вещь; [not a transcription]"}));
  dictd_test::Server server(TOLKAR_DICTD_PATH, {"--dict", "test=" + dic}, dir);
  ASSERT_NE(server.port(), 0) << server.Log();
  const std::string port = std::to_string(server.port());
  struct Row {
    std::vector<std::string> args;
    std::string shown;
  } rows[] = {
      {{"bird"}, "bird =  [bɜːd] _n. птица"},
      {{"rambler"}, "rambler =  [ˈræmblə] _n. бродяга"},
      {{"thing"}, "thing =  [θɪŋ] _n. вещь; [not a transcription]"},
      {{"-s", "translation", "вещь"}, "thing =  [θɪŋ] _n. вещь"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.shown);
    std::vector<std::string> argv = {"dict", "-h", "127.0.0.1", "-p", port, "-d", "test"};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    const ProgramResult result = RunCommand(argv, {"LC_ALL=C.UTF-8", "HOME=" + dir.path()});
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find(row.shown), std::string::npos) << result.output;
  }
}

// The bracketed segments of a text, without the brackets: from each "[" to the next "]" on the
// same line with no "[" between.
std::vector<std::u32string> Bracketed(std::u32string_view text) {
  std::vector<std::u32string> found;
  size_t open = std::u32string_view::npos;
  for (size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    if (c == U'[') {
      open = i + 1;
    } else if (c == U'\n') {
      open = std::u32string_view::npos;
    } else if (c == U']' && open != std::u32string_view::npos) {
      found.emplace_back(text.substr(open, i - open));
      open = std::u32string_view::npos;
    }
  }
  return found;
}

// A transcription as the Mueller source writes it, in standard IPA: its arrows are stress
// marks, its ":" is the length mark, ɘ is ɔ and ɜ is ə, but for the long ɜː of bird.
std::u32string AsIpa(std::u32string_view source) {
  std::u32string ipa;
  for (size_t i = 0; i < source.size(); ++i) {
    const char32_t c = source[i];
    const bool before_length = i + 1 < source.size() && source[i + 1] == U':';
    switch (c) {
      case U'\u2197':
        ipa += U'\u02C8';
        break;  // ↗ -> ˈ
      case U'\u2198':
        ipa += U'\u02CC';
        break;  // ↘ -> ˌ
      case U':':
        ipa += U'\u02D0';
        break;  // ː
      case U'\u0258':
        ipa += U'\u0254';
        break;  // ɘ -> ɔ
      case U'\u025C':
        ipa += before_length ? U'\u025C' : U'\u0259';
        break;  // ɜ -> ə
      default:
        ipa += c;
    }
  }
  return ipa;
}

std::string Inflated(const std::string& gzip_path) {
  std::string out;
  gzFile file = gzopen(gzip_path.c_str(), "rb");
  if (file == nullptr) return out;
  char buffer[1 << 16];
  int n;
  while ((n = gzread(file, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  gzclose(file);
  return out;
}

TEST(MuellerTranscriptions, ComeBackAsTheSourceWroteThem) {
  const dictd_test::ReferenceFiles files =
      dictd_test::FindReference(TOLKAR_DICTD_REFERENCE_SCRIPT, TOLKAR_DICTD_REFERENCE_CACHE,
                                TOLKAR_MAKE_DICTIONARY, TOLKAR_MKDIC_PATH);
  if (!files.skipped.empty()) GTEST_SKIP() << files.skipped;

  const std::optional<std::u32string> source = DecodeUtf8(Inflated(files.data));
  ASSERT_TRUE(source.has_value());
  std::vector<std::u32string> wrote;
  for (const std::u32string& segment : Bracketed(*source)) wrote.push_back(AsIpa(segment));

  std::vector<std::u32string> shown;
  const Dictionary dictionary = LoadDictionaryFile(files.dic);
  for (int32_t n = 0; n < dictionary.cards.count(); ++n) {
    const std::string_view card = dictionary.cards.card(n);
    const std::u32string card_shown = ShownText(card);
    for (const TextRange& r : FindTranscriptions(card)) {
      shown.push_back(card_shown.substr(r.begin, r.end - r.begin));
    }
  }
  // The source holds nothing in brackets but transcriptions; tens of thousands of them.
  EXPECT_GT(wrote.size(), 40000u);
  std::sort(wrote.begin(), wrote.end());
  std::sort(shown.begin(), shown.end());
  std::vector<std::u32string> lost, gained;
  std::set_difference(wrote.begin(), wrote.end(), shown.begin(), shown.end(),
                      std::back_inserter(lost));
  std::set_difference(shown.begin(), shown.end(), wrote.begin(), wrote.end(),
                      std::back_inserter(gained));
  EXPECT_TRUE(lost.empty()) << lost.size() << " lost, the first: "
                            << (lost.empty() ? "" : CodePointsToUtf8(lost.front()));
  EXPECT_TRUE(gained.empty()) << gained.size() << " not in the source, the first: "
                              << (gained.empty() ? "" : CodePointsToUtf8(gained.front()));
  EXPECT_EQ(shown.size(), wrote.size());
}

}  // namespace
}  // namespace tolkar
