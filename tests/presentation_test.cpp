// Tests of the markup renderer, the colour names and the card formatter, over RecordingView.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "dictionary/decompress.h"
#include "dictionary/load_dictionary.h"
#include "presentation/card_formatter.h"
#include "presentation/colors.h"
#include "presentation/forms_heading.h"
#include "presentation/load_messages.h"
#include "presentation/markup_renderer.h"
#include "presentation/open_dictionary.h"
#include "presentation/search_lines.h"
#include "support/gen_dictionary.h"
#include "support/make_dic.h"
#include "support/recording_view.h"
#include "support/reference_format_card.h"
#include "support/temp_dir.h"
#include "support/w.h"
#include "text/find.h"
#include "text/fold.h"

namespace tolkar {
namespace {

// One view takes all the markups in turn, so whatever an earlier call leaves in the view meets the
// next one. Tests that give a list of several depend on this; tests of a single markup pass a list
// of one.
std::vector<std::string> Rendered(const std::vector<std::string>& markups) {
  RecordingView view;
  for (const std::string& m : markups) RenderMarkup(view, m);
  return view.Lines();
}

// Each call makes its own view, so no colour left open by an earlier markup can reach this one.
// Comparisons of the text alone, styles left out, go through here.
std::vector<std::string> PlainRendered(std::string_view markup) {
  RecordingView view;
  RenderMarkup(view, markup);
  return view.PlainLines();
}

// ---------------------------------------------------------------------------------------------
// ColorFromName

TEST(ColorFromName, NamesAndNumbers) {
  // The sum is made in uint32_t, where it can't overflow a signed type, and only then cast.
  // kSys(13) is the pattern 0xFF00000D, a negative number once it is a ColorValue.
  constexpr auto kSys = [](uint32_t index) { return static_cast<ColorValue>(0xFF000000u + index); };
  // A refused name is nullopt and not some reserved number, because every 32-bit pattern can be a
  // colour: "-1" and "$FFFFFFFF" both give the valid value -1.
  struct Row {
    std::string name;
    std::optional<ColorValue> expected;
  };
  // Names and numbers differ on blanks: leading spaces pass before a number ("   255") but not
  // before a name (" clRed"), while trailing spaces refuse both and a tab is no space. Decimal
  // stops at the signed 32-bit range, so 2147483648 is refused, while hexadecimal takes all 32
  // bits and wraps to negative.
  const Row rows[] = {
      // The table: red is the lowest byte; names compare with A..Z equal to a..z.
      {"clRed", 0x0000FF},
      {"CLRED", 0x0000FF},
      {"clgreen", 0x008000},
      {"clMaroon", 0x000080},
      {"clBlue", 0xFF0000},
      {"clMoneyGreen", 0xC0DCC0},
      {"clSkyBlue", 0xF0CAA6},
      {"clCream", 0xF0FBFF},
      {"clMedGray", 0xA4A0A0},
      {"clScrollBar", kSys(0)},
      {"clHighlight", kSys(13)},
      {"cl3DDkShadow", kSys(21)},
      {"clMenuBar", kSys(30)},
      {"clWindowText", kWindowTextColor},
      {"clDefault", kDefaultColor},
      {"clNone", kNoColor},
      {"clRedd", std::nullopt},
      {"clRe", std::nullopt},
      {" clRed", std::nullopt},
      {"clRed ", std::nullopt},
      {"", std::nullopt},
      // Decimal.
      {"255", 255},
      {"   255", 255},
      {"+255", 255},
      {"-1", -1},
      {"007", 7},
      {"2147483647", 2147483647},
      {"2147483648", std::nullopt},
      {"-2147483648", INT32_MIN},
      {"-2147483649", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"255 ", std::nullopt},
      {"25a", std::nullopt},
      {"- 1", std::nullopt},
      {"+-1", std::nullopt},
      {"\t1", std::nullopt},
      {"-", std::nullopt},
      // Hexadecimal, a 32-bit pattern.
      {"$FF0000", 0xFF0000},
      {"$ff", 0xFF},
      {"x10", 16},
      {"X10", 16},
      {"0x10", 16},
      {"0X1f", 31},
      {"  -$1", -1},
      {"$FFFFFFFF", -1},
      {"$FF000008", kWindowTextColor},
      {"-$80000000", INT32_MIN},
      {"$000000001", 1},  // nine digits, eight of them significant
      {"$123456789", std::nullopt},
      {"$", std::nullopt},
      {"0x", std::nullopt},
      {"$G", std::nullopt},
      {"$-1", std::nullopt},
      {"0x$1", std::nullopt},
  };
  for (const Row& row : rows) {
    // The quotes make leading and trailing spaces visible in a failure message, and several rows
    // differ from their neighbour by just such a space.
    SCOPED_TRACE("name \"" + row.name + "\"");
    EXPECT_EQ(ColorFromName(row.name), row.expected);
  }
}

// ---------------------------------------------------------------------------------------------
// RenderMarkup

TEST(RenderMarkup, OneCallGivesOneLine) {
  // Each string of `lines` is one line of the view. A brace opens a run of one format: "-" for no
  // style or the style letters, then the colour if it is not the view's own, as in "{b #ff0000}".
  // A new brace stands only where the format changes.
  struct Row {
    const char* name;
    std::string markup;
    std::vector<std::string> lines;
  };
  // Colour values keep red in the lowest byte while the view prints red first, so 255 comes out as
  // #ff0000 and $FF0000 as #0000ff. An unknown or empty name does not keep the colour before it
  // but goes back to the view's own. In "<color=a<b>c" the name is "a<b", so the inner "<b>" is
  // eaten by the name and c is not bold.
  const Row rows[] = {
      {"empty text gives an empty line", "", {""}},
      {"plain text", W("кот"), {"{-}кот"}},
      {"capital tags", "<B>x</b>y<I>z</I><U>u</u>", {"{b}x{-}y{i}z{u}u"}},
      {"flags do not count", "<b><b>x</b>y", {"{b}x{-}y"}},
      {"closing in any order", "<b><i>x</b></i>y", {"{bi}x{-}y"}},
      {"</i> leaves bold", "<i><b>x</i>y", {"{bi}x{b}y"}},
      {"removing an absent style", "</u></b>x", {"{-}x"}},
      {"colours are not stacked",
       "<color=clRed>x<color=clBlue>y</color>z",
       {"{- #ff0000}x{- #0000ff}y{-}z"}},
      {"255 is red", "<color=255>x", {"{- #ff0000}x"}},
      {"$FF0000 is blue", "<color=$FF0000>x", {"{- #0000ff}x"}},
      {"name is not trimmed", "<color= clRed>x", {"{-}x"}},
      {"unknown name", "<color=clRed>a<color=nosuch>x", {"{- #ff0000}a{-}x"}},
      {"empty name", "<color=clRed>a<color=>x", {"{- #ff0000}a{-}x"}},
      {"capital colour tag", "<COLOR=CLBLUE>x</COLOR>y", {"{- #0000ff}x{-}y"}},
      {"system colour", "<color=clHighlight>x", {"{- sys:13}x"}},
      {"window text is the automatic colour",
       "<color=clRed>a<color=clWindowText>x",
       {"{- #ff0000}a{-}x"}},
      {"clDefault handed on", "<color=clDefault>x", {"{- v:20000000}x"}},
      {"a bare > is text", "_n. 1> x", {"{-}_n. 1> x"}},
      {"a lone <", "<", {"{-}<"}},
      {"< before a tag", "a<<b>c", {"{-}a<{b}c"}},
      {"< that begins no tag", "a<x>b <b", {"{-}a<x>b <b"}},
      {"Cyrillic letter is no tag", W("<В>x"), {"{-}<В>x"}},
      {"<color= without >: view colour, rest shown",
       "<color=clRed>a<color=b c",
       {"{- #ff0000}a{-}b c"}},
      {"colour name runs to the first >", "<color=a<b>c", {"{-}c"}},
      {"style takes effect with the next chunk", "<b></b>x<b>", {"{-}x"}},
      {"CR LF inside text ends a line", "<b>a\r\nb", {"{b}a", "{b}b"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A list of one gives each row a new view, so a colour that a row never closes can't stain the
    // row after it.
    EXPECT_EQ(Rendered({row.markup}), row.lines);
  }
}

// The text of a render without its styles: what the console and the DICT server show.
TEST(MarkupText, IsTheRenderedTextWithoutStyles) {
  // An unclosed colour tag loses only its "<color=" and shows the rest, so "<color=clRed" reads
  // "clRed". A closed tag vanishes whole even when its name is unknown, and "<x>" stays because it
  // is no tag.
  struct Row {
    std::string markup;
    std::string text;
  } rows[] = {
      {"", ""},
      {W("<b><i>cat = </b></i> <color=clRed>кот</color>"), W("cat =  кот")},
      {"a <x> b", "a <x> b"},
      {"<color=clRed", "clRed"},  // an unclosed colour tag: the rest is text
      {"<b>x<color=clRed y", "xclRed y"},
      {W("x <color=nothing>y"), "x y"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(U(row.markup));
    EXPECT_EQ(MarkupText(row.markup), row.text);
  }
}

// The first call ends with bold and red both open. The second starts without bold but still red,
// giving "{- #ff0000}b", until "</color>" ends it; the third finds neither. A caller that leaves a
// colour open therefore colours the next line too.
TEST(RenderMarkup, ColourCarriesAcrossCallsAndStylesDoNot) {
  EXPECT_EQ(Rendered({"<b><color=clRed>a", "b</color>c", "d"}),
            (std::vector<std::string>{"{b #ff0000}a", "{- #ff0000}b{-}c", "{-}d"}));
}

// The starting styles are the view's, not an empty set: from bold and strikeout, "</b>" leaves s
// and "<u>" makes us. The second call shows bs again, so what the tags of one call change does not
// last into the next.
TEST(RenderMarkup, StartsFromTheViewFontStyle) {
  RecordingView view;
  view.font_style = StyleSet(StyleSet::kBold | StyleSet::kStrikeOut);
  RenderMarkup(view, "a</b>b<u>c");
  RenderMarkup(view, "d");
  EXPECT_EQ(view.Lines(), (std::vector<std::string>{"{bs}a{s}b{us}c", "{bs}d"}));
}

// "</color>" and an unknown name both lead to the view's font colour. That is why b and c fall
// into one run, "bc", with no brace between them.
TEST(RenderMarkup, ViewFontColourForColourOff) {
  RecordingView view;
  view.font_color = 0x00FF00;
  RenderMarkup(view, "<color=clRed>a</color>b<color=nosuch>c");
  EXPECT_EQ(view.Lines(), (std::vector<std::string>{"{- #ff0000}a{- #00ff00}bc"}));
}

// The counter runs on over both calls. Empty markup still costs one move, for the line itself. The
// second markup costs that one again plus three steps, since neighbouring tags with no text
// between them make a single step.
TEST(RenderMarkup, MovesToTheEndBeforeEveryStep) {
  RecordingView view;
  RenderMarkup(view, "");
  EXPECT_EQ(view.move_to_end_calls, 1);
  RenderMarkup(view, "a<b><i>c");  // text, one tag step taking both tags, text
  EXPECT_EQ(view.move_to_end_calls, 1 + 1 + 3);
}

// ---------------------------------------------------------------------------------------------
// FormatCard

TEST(FormatCard, Examples) {
  // `expected` is the exact markup, not the rendered view, so the place and order of every tag
  // count. The query "zz" occurs in no card that uses it, which keeps red out of the rows about
  // heads and markers.
  struct Row {
    const char* name;
    std::string card;
    std::string query;
    std::string expected;
  };
  const std::string kHead = "<b><i>";
  // This piece goes between the two spaces of the first pair, so one space stays on each side:
  // "cat   x" becomes "cat ", "= " and "  x". A card with no pair gets it at the very front, and
  // the whole card is then article. Bold closes before italic although it was opened first, which
  // the renderer accepts because it takes closing tags in any order.
  const std::string kEq = "= </b></i>";
  // Maroon is for a number with a dot, green for a number with ">", blue for a letter with ">".
  // The space before a marker lies inside its coloured span and is needed: " 1." is marked but
  // "a1." is not. Numbers run from 1 to 25, without a leading zero.
  const std::string kMaroon = "<b><color=clMaroon>";
  const std::string kGreen = "<b><color=clgreen>";
  const std::string kBlue = "<b><color=clBlue>";
  const std::string kEnd = "</color></b>";
  const std::string kRed = "<color=clRed>";
  const std::string kOff = "</color>";
  // The highlight must touch text and never the inside of a tag, whether the formatter wrote the
  // tag or the card brought it. With the query "b" the card "cab  bib" gets three red letters, and
  // the "<b>" before the head stays whole. A query inside a marker splits it: for "1" the space
  // stays maroon, the digit turns red, and the dot falls back to no colour because colours are not
  // stacked.
  const Row rows[] = {
      {"header example", W("rambler  _n. 1> бродяга"), "ram",
       kHead + kRed + "ram" + kOff + "bler " + kEq + " _n." + kGreen + " 1>" + kEnd +
           W(" бродяга")},
      {"no two spaces", "cat x", "zz", kHead + kEq + "cat x"},
      {"three spaces", "cat   x", "zz", kHead + "cat " + kEq + "  x"},
      {"separator at the front", "  x", "zz", kHead + " " + kEq + " x"},
      {"numbered sense at the start of the article", W("cat  1. кот"), "zz",
       kHead + "cat " + kEq + kMaroon + " 1." + kEnd + W(" кот")},
      {"10 marked once", "x  1. a 10. b", "zz",
       kHead + "x " + kEq + kMaroon + " 1." + kEnd + " a" + kMaroon + " 10." + kEnd + " b"},
      {"0, 26, 100, a leading zero and no space are no markers", "x  0. 26. 100. 01. a1. 25> z",
       "zz", kHead + "x " + kEq + " 0. 26. 100. 01. a1." + kGreen + " 25>" + kEnd + " z"},
      {"marker in the head", "a 1. b  c", "zz",
       kHead + "a" + kMaroon + " 1." + kEnd + " b " + kEq + " c"},
      {"letters: case kept, ё and Ё by е, ш the last", W("x  а> А> ё> Ё> ш> щ> я>"), "zz",
       kHead + "x " + kEq + kBlue + W(" а>") + kEnd + kBlue + W(" А>") + kEnd + kBlue + W(" ё>") +
           kEnd + kBlue + W(" Ё>") + kEnd + kBlue + W(" ш>") + kEnd + W(" щ> я>")},
      {"query in capitals", W("cat  кот"), "CAT",
       kHead + kRed + "cat" + kOff + " " + kEq + W(" кот")},
      {"е highlights ё", W("ёж  Ёжик"), W("еж"),
       kHead + kRed + W("ёж") + kOff + " " + kEq + " " + kRed + W("Ёж") + kOff + W("ик")},
      // The queries that used to break the tags.
      {"query b, a card without b", "cat  x", "b", kHead + "cat " + kEq + " x"},
      {"query b, b in head and article", "cab  bib", "b",
       "<b><i>ca<color=clRed>b</color> = </b></i> <color=clRed>b</color>i<color=clRed>b</color>"},
      {"query i", "kit  in", "i",
       kHead + "k" + kRed + "i" + kOff + "t " + kEq + " " + kRed + "i" + kOff + "n"},
      {"query /", "a/b  c", "/", kHead + "a" + kRed + "/" + kOff + "b " + kEq + " c"},
      {"query = hits only the equals sign and the text", "a  1. x=y", "=",
       kHead + "a " + kRed + "=" + kOff + " </b></i>" + kMaroon + " 1." + kEnd + " x" + kRed + "=" +
           kOff + "y"},
      {"query color in a card with senses", "x  1. color", "color",
       kHead + "x " + kEq + kMaroon + " 1." + kEnd + " " + kRed + "color" + kOff},
      {"query cl", "x  1> cl", "cl",
       kHead + "x " + kEq + kGreen + " 1>" + kEnd + " " + kRed + "cl" + kOff},
      {"query across a tag is not found", "ab  x", "i>a", kHead + "ab " + kEq + " x"},
      {"query inside a marker ends its colour early", "x  1. y", "1",
       kHead + "x " + kEq + "<b><color=clMaroon> " + kRed + "1" + kOff + "." + kEnd + " y"},
      {"< of the card that begins no tag is text", "a<b  c", "<",
       kHead + "a" + kRed + "<" + kOff + "b " + kEq + " c"},
      {"the card's own tags are tags", "x  <b>y</B>b", "b",
       kHead + "x " + kEq + " <b>y</B>" + kRed + "b" + kOff},
      {"empty query highlights nothing", "x  1. y", "",
       kHead + "x " + kEq + kMaroon + " 1." + kEnd + " y"},
      {"<color= without > keeps the rest out of the highlight", "x  <color=abc", "b",
       kHead + "x " + kEq + " <color=abc"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(U(FormatCard(row.card, row.query)), U(row.expected));
  }
}

// Whole words only: the query in red where neither side touches a letter, a digit or a hyphen;
// the rest of the markup as FormatCard(card, query) makes it.
TEST(FormatCard, WholeWordHighlight) {
  const std::string kRed = "<color=clRed>";
  const std::string kOff = "</color>";
  // An empty `red` means that the query must be marked nowhere. In the first row only the first
  // дом counts: the one in домашний runs on into a letter and Дом-музей touches a hyphen, while a
  // comma or a bracket ends a word. What turns red keeps the card's own case, as ДОМ does for the
  // query дом.
  struct Row {
    const char* card;
    const char* query;
    std::vector<const char*> red;  // what stands in red, in order
  } rows[] = {
      {"home  _n. 1> дом, домашний очаг; Дом-музей", "дом", {"дом"}},
      {"house  _n. ДОМ; дом", "дом", {"ДОМ", "дом"}},
      {"domestic  _a. домашний", "дом", {}},
      {"home  _n. дом2 дом", "дом", {"дом"}},
      {"at home  дома (дом)", "дом", {"дом"}},
      {"house  дом", "", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.card);
    const std::string card = W(row.card);
    const std::string marked = FormatCard(card, W(row.query), QueryHighlight::kWholeWords);
    std::vector<std::string> red;
    // Collects the red pieces in order. Only the opening tag with clRed is looked for, so marker
    // colours are passed over, and searching on from `at + 1` keeps the loop from finding the same
    // tag twice.
    for (size_t at = marked.find(kRed); at != std::string::npos; at = marked.find(kRed, at + 1)) {
      const size_t from = at + kRed.size();
      red.push_back(U(marked.substr(from, marked.find(kOff, from) - from)));
    }
    EXPECT_EQ(red, std::vector<std::string>(row.red.begin(), row.red.end()));
    // Without the red, the markup of the plain card.
    std::string plain = marked;
    // "</color>" closes red and marker colours alike, and the two can't be told apart here, so all
    // of them go. Each pass searches again from the start and erases one tag, so the loop ends
    // when none is left.
    for (const std::string& tag : {kRed, kOff}) {
      for (size_t at = plain.find(tag); at != std::string::npos; at = plain.find(tag)) {
        plain.erase(at, tag.size());
      }
    }
    // An empty query marks nothing, so this markup holds no red tags. Its markers still have their
    // "</color>", which must be taken out here as well or the two sides could never match.
    std::string expected = FormatCard(card, "");
    for (size_t at = expected.find(kOff); at != std::string::npos; at = expected.find(kOff)) {
      expected.erase(at, kOff.size());
    }
    EXPECT_EQ(plain, expected);
  }
  // Everywhere, as before.
  EXPECT_EQ(FormatCard(W("d  домашний"), W("дом"), QueryHighlight::kEverywhere),
            FormatCard(W("d  домашний"), W("дом")));
}

TEST(FormatCard, ArticleLimit) {
  // Ten characters over the limit, so the cut must happen for the test to pass. The query "q" is
  // in neither the head nor the article, which leaves the expected markup free of red.
  const std::string article(kArticleLimit + 10, 'z');
  const std::string markup = FormatCard("w  " + article, "q");
  // The second space of the separator belongs to the article and uses up one place of the limit,
  // so only kArticleLimit - 1 of the z's remain after it.
  EXPECT_EQ(markup, "<b><i>w = </b></i> " + article.substr(0, kArticleLimit - 1));

  // Without two spaces the whole card is the rest, under the same limit.
  EXPECT_EQ(FormatCard(article, "q"), "<b><i>= </b></i>" + article.substr(0, kArticleLimit));
}

// Random cards over an alphabet dense in markers, tag pieces and folding pairs.
std::vector<std::string> AdversarialCards() {
  // Spaces stand between most of the signs, so a random pick often yields two spaces in a row or a
  // space before a digit, which separators and markers need. It holds no "#", "{" or "}":
  // HighlightChangesNothingButColour takes those for the view's own format signs, and adding them
  // here would break its comparison.
  const std::string alphabet = W(" 1 2 5 0 . > < / = b i u c o l r = B I a А а Ё ё е ш щ x  ");
  // The seed is fixed so that a card which fails can be met again on the next run.
  gen_internal::Random random(7);
  // Cases that chance would seldom give come first: the empty card, a separator with nothing
  // around it, a marker right after the separator, a colour tag without ">", and a tag broken off
  // in its name.
  std::vector<std::string> cards = {W("cat  кот"),
                                    "",
                                    "  ",
                                    "x",
                                    "<b>",
                                    "<color=",
                                    "  1.",
                                    "a  <color=clRed>b",
                                    "x  <color=abc",
                                    "x  <COLOR=b>i<colo"};
  for (int i = 0; i < 400; ++i) {
    std::string card;
    const int length = random.Between(0, 60);
    for (int k = 0; k < length; ++k) card += alphabet[random.Next() % alphabet.size()];
    cards.push_back(card);
  }
  return cards;
}

// Queries taken from the card itself, plus the ones that hit the tags.
std::vector<std::string> QueriesFor(const std::string& card, gen_internal::Random& random) {
  // Thirteen fixed queries for every card. Several, like "b", "/", "cl" and "color", are found
  // inside the tags the formatter writes itself, where a search that ignored tags would damage the
  // markup.
  std::vector<std::string> queries = {"b",     "i", "/",   "=",    "<",  ">", "cl",
                                      "color", "1", " 1.", W("Е"), "B>", "</"};
  // Up to four slices of one to five bytes. `at` is always inside the card, so a slice is never
  // empty, though near the end substr makes it shorter. The check for an empty card also guards
  // the modulo, which would otherwise divide by zero.
  for (int k = 0; k < 4 && !card.empty(); ++k) {
    const size_t at = random.Next() % card.size();
    const size_t length = 1 + random.Next() % 5;
    queries.push_back(card.substr(at, length));
  }
  return queries;
}

// Compares FormatCard with the reference formatter over two kinds of card, the dense random ones
// and generated ones that look like a dictionary. A change to the output of one formatter has to
// be made in the other too.
TEST(FormatCard, EqualsThePlainStepsOnGeneratedCards) {
  gen_internal::Random random(11);
  std::vector<std::string> cards = AdversarialCards();
  const std::string generated = GenerateCards(300);
  // Cuts the generated text at each CR LF. A last card without a line end runs to the end of the
  // text; `start` then lands past the size and the loop stops.
  for (size_t start = 0; start < generated.size();) {
    size_t end = generated.find("\r\n", start);
    if (end == std::string::npos) end = generated.size();
    cards.push_back(generated.substr(start, end - start));
    start = end + 2;
  }
  int compared = 0;
  for (const std::string& card : cards) {
    for (const std::string& query : QueriesFor(card, random)) {
      SCOPED_TRACE("card \"" + U(card) + "\" query \"" + U(query) + "\"");
      // ASSERT and not EXPECT: the first difference ends the test, since one fault would otherwise
      // print thousands of near-identical failures.
      ASSERT_EQ(U(FormatCard(card, query)), U(ReferenceFormatCard(card, query, true)));
      ++compared;
    }
  }
  // Keeps the test from passing on nothing. The 410 adversarial cards with at least 13 queries
  // each already give 5330 comparisons.
  EXPECT_GT(compared, 5000);
}

// Where the query can meet no tag (no "<" in the card, and a query with no "<" or ">" that
// occurs in no tag the formatter writes), the mend changes nothing.
TEST(FormatCard, WithoutTagsInReachEqualsTheUnmendedSteps) {
  // Written in lower case because they are searched with the folded query, byte for byte. If the
  // formatter gains a new tag it belongs here too, or queries that hit it would be compared as
  // though they were out of reach.
  const std::vector<std::string_view> kTags = {"<b>",
                                               "</b>",
                                               "<i>",
                                               "</i>",
                                               "<color=clmaroon>",
                                               "<color=clgreen>",
                                               "<color=clblue>",
                                               "<color=clred>",
                                               "</color>"};
  gen_internal::Random random(5);
  const std::string generated = GenerateCards(400);
  int compared = 0;
  for (size_t start = 0; start < generated.size();) {
    size_t end = generated.find("\r\n", start);
    if (end == std::string::npos) end = generated.size();
    const std::string card = generated.substr(start, end - start);
    start = end + 2;
    for (const std::string& query : QueriesFor(card, random)) {
      const std::string folded = FoldCase(query);
      // True when the query could match a tag or part of one. "cl" lies inside "<color=clmaroon>"
      // and is skipped; "1" is in no tag and has no angle bracket, so it is compared.
      bool in_reach = folded.find_first_of("<>") != std::string::npos;
      for (std::string_view tag : kTags)
        in_reach = in_reach || tag.find(folded) != std::string::npos;
      if (in_reach) continue;
      SCOPED_TRACE("card \"" + U(card) + "\" query \"" + U(query) + "\"");
      // The last argument is false here and true in the other comparisons: it picks the steps
      // without the mend, which must agree as long as no tag can be hit.
      ASSERT_EQ(FormatCard(card, query), ReferenceFormatCard(card, query, false));
      ++compared;
    }
  }
  // Most of the fixed queries are skipped as in reach, so this count proves that enough others
  // were left to compare.
  EXPECT_GT(compared, 1000);
}

// Past the carry limit the formatter must still give what the passes give, cut included.
TEST(FormatCard, PastTheCarryLimitEqualsThePlainSteps) {
  // The repeated piece begins with a single space and ends in a letter, so joining copies never
  // makes two spaces. The head thus grows past kCarryLimit with markers and the letter b all along
  // it, before any separator appears.
  std::string head;
  while (head.size() < kCarryLimit + 1000) head += W(" 1. ab а> cd");
  // The first pair of spaces comes only now, which makes everything before it head, and one more
  // marker follows in the article.
  const std::string card = head + "  " + W("x 2> y");
  ASSERT_EQ(FormatCard(card, "b"), ReferenceFormatCard(card, "b", true));
}

// The highlight only colours: what the user reads is the card as it stands, whatever the
// query, and the styles of every character stay those of the unhighlighted card.
TEST(FormatCard, HighlightChangesNothingButColour) {
  gen_internal::Random random(3);
  // Takes the lines by value and returns them with the colour cut out of each format, so "{b
  // #ff0000}x" becomes "{b}x". A space followed by "#" is taken for the start of a colour, so the
  // card text itself must not hold that pair.
  auto without_colour = [](std::vector<std::string> lines) {
    for (std::string& line : lines) {
      std::string plain;
      for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == ' ' && i + 1 < line.size() && line[i + 1] == '#') {
          // Stops one short of the brace: the loop's ++i then lands on "}" and the next pass
          // copies it, which keeps the format closed.
          i = line.find('}', i) - 1;  // drop " #rrggbb"
        } else {
          plain += line[i];
        }
      }
      line = plain;
    }
    return lines;
  };
  for (const std::string& card : AdversarialCards()) {
    // The byte 0x01 occurs in none of the cards, so this is the card with its markers but no
    // highlight, the base for every query below.
    const std::string unmarked = FormatCard(card, "\x01");
    for (const std::string& query : QueriesFor(card, random)) {
      SCOPED_TRACE("card \"" + U(card) + "\" query \"" + U(query) + "\"");
      const std::string markup = FormatCard(card, query);
      // First the bare text: no query may add, drop or move a character or a line. The styles are
      // compared after this.
      ASSERT_EQ(PlainRendered(markup), PlainRendered(unmarked));
      // Merged runs of one format can split where a colour ends, so compare per character.
      RecordingView with, without;
      RenderMarkup(with, markup);
      RenderMarkup(without, unmarked);
      std::vector<std::string> a = without_colour(with.Lines());
      std::vector<std::string> b = without_colour(without.Lines());
      // Both sides are merged the same way, since marker colours split runs in the unhighlighted
      // card as well. After the colour is gone, "{b}ca{b}b{b}i" still has a brace where red began
      // and ended; dropping each format equal to the one before gives "{b}cabi".
      for (auto* lines : {&a, &b}) {
        for (std::string& line : *lines) {
          std::string merged;
          std::string last;
          for (size_t i = 0; i < line.size();) {
            if (line[i] == '{') {
              const size_t close = line.find('}', i);
              std::string format = line.substr(i, close - i + 1);
              if (format != last) merged += format;
              // Updated even when the brace was dropped, so a run of several equal formats shrinks
              // to its first one.
              last = format;
              i = close + 1;
            } else {
              merged += line[i++];
            }
          }
          line = merged;
        }
      }
      // Equal strings now mean that every character has the same styles with and without the
      // highlight, wherever the runs were split.
      ASSERT_EQ(a, b);
    }
  }
}

// Formatter and renderer together. The head with its "=" is bold and italic, the card's second
// space already opens the plain part, and each marker is bold in its colour with the space before
// it.
TEST(FormatCard, RenderedCardShowsHeadBoldItalicAndMarkers) {
  RecordingView view;
  RenderMarkup(view, FormatCard(W("rambler  _n. 1> бродяга а> ещё"), "zz"));
  EXPECT_EQ(view.Lines(),
            (std::vector<std::string>{
                "{bi}rambler = {-} _n.{b #008000} 1>{-} бродяга{b #0000ff} а>{-} ещё"}));
  // The query is in capitals but the red run shows "бро", the card's own letters. A separate view
  // keeps the first card's line out of this comparison.
  RecordingView highlighted;
  RenderMarkup(highlighted, FormatCard(W("rambler  _n. 1> бродяга"), W("БРО")));
  EXPECT_EQ(
      highlighted.Lines(),
      (std::vector<std::string>{"{bi}rambler = {-} _n.{b #008000} 1>{-} {- #ff0000}бро{-}дяга"}));
}

// ---------------------------------------------------------------------------------------------
// The program's own lines: the search's red lines and the word forms' headings, byte for byte
// (the rendered view cannot tell a line's last "<i>" from a "</i>").

TEST(SearchLines, Markup) {
  // The word is bold, italic and red; bold and colour close right after it, so the message that
  // follows is italic in the view's own colour.
  EXPECT_EQ(U(NoExactLine(W("кот"))),
            "<color=clRed> <i> <b>кот</b></color> = точного соответствия не найдено!(No exact word "
            "found!)<i>");
  EXPECT_EQ(U(NotFoundLine("cat")),
            "<color=clRed> <i> <b>cat</b></color> = слово в переводе не найдено!(No word "
            "found!)<i>");
  // The arguments are the word, the number of cards shown and the number found; both numbers must
  // appear in the Russian text and again in the English one.
  EXPECT_EQ(U(CapLine("the", 1000, 3509)),
            "<color=clRed> <i> <b>the</b></color> = показано статей: 1000 из 3509!(1000 of 3509 "
            "cards shown!)</i>");
  // There is no word to set apart here, so the whole message stays inside the red, bold and italic
  // tags and all three are closed at the end.
  EXPECT_EQ(U(NoDictionaryLine()),
            "<color=clRed> <i> <b>словарь не загружен!(No dictionary loaded!)</b></i></color>");
}

TEST(FormsHeadingMarkup, EachKind) {
  // A heading reads `from`, an arrow, `to`, then the kind. The pointer row tells `to` and `word`
  // apart: `to` is "go 1", `word` is "go", and the heading shows "go 1". `more` counts only for
  // kMoreCards and is 0 elsewhere.
  struct Row {
    FormsKind kind;
    const char* from;
    const char* to;
    const char* word;
    size_t more;
    const char* markup;
  } rows[] = {
      {FormsKind::kEnglishBase, "houses", "house", "house", 0,
       "<color=clTeal><i>houses -> house = форма слова (word form)</i></color>"},
      {FormsKind::kPointerTarget, "going", "go 1", "go", 0,
       "<color=clTeal><i>going -> go 1 = ссылка (pointer)</i></color>"},
      {FormsKind::kTranslation, "домами", "дом", "дом", 0,
       "<color=clTeal><i>домами -> дом = в переводе (in translation)</i></color>"},
      // The lemma is the word itself: no arrow.
      {FormsKind::kTranslation, "дом", "", "дом", 0,
       "<color=clTeal><i>дом = в переводе (in translation)</i></color>"},
      // The count line names the word and its count, never `from`.
      {FormsKind::kMoreCards, "", "", "кот", 12,
       "<color=clTeal><i>... ещё 12: кот в режиме \"в переводе\", \"целиком\" (12 more: mode "
       "\"in translation\", whole word)</i></color>"},
  };
  for (const Row& row : rows) {
    // The rows carry no name, so the expected markup tells which one failed.
    SCOPED_TRACE(row.markup);
    FormsGroup group;
    group.kind = row.kind;
    group.from = W(row.from);
    group.to = W(row.to);
    group.word = W(row.word);
    group.more = row.more;
    EXPECT_EQ(U(FormsHeadingMarkup(group)), row.markup);
  }
}

// ---------------------------------------------------------------------------------------------
// Load messages

TEST(LoadReport, Text) {
  // The one count given fills both places of the sentence, the cards loaded and the total.
  EXPECT_EQ(LoadReport(46000), W("Загружено статей: 46000 из 46000."));
  // Zero is reported in the same form as any other count; that the dictionary is empty is said by
  // a separate line.
  EXPECT_EQ(LoadReport(0), W("Загружено статей: 0 из 0."));
  EXPECT_EQ(EmptyDictionaryLine(),
            W("Словарь пуст: в нём нет ни одной статьи. (The dictionary is empty: it holds no "
              "cards.)"));
}

// A temporary folder with files made in it by path.
class Tree {
 public:
  // Reads dir_ while building root_, which works because members are built in the order of their
  // declaration and dir_ stands first. Swapping the two fields would read an object not yet built.
  Tree() : root_(dir_.path()) {}
  // Makes the file `relative` (and its folders), executable when `program`.
  std::filesystem::path File(const std::string& relative, const std::string& bytes = "",
                             bool program = true) {
    const std::filesystem::path path = root_ / relative;
    // Opening a stream for writing makes the file but not its folders, so the folders must be
    // there first.
    std::filesystem::create_directories(path.parent_path());
    // Binary mode keeps the bytes as given, which compressed data needs. The stream is a temporary
    // and closes at the end of this statement, so the file is complete before its mode is set and
    // before the caller reads it.
    std::ofstream(path, std::ios::binary) << bytes;
    if (program) ::chmod(path.c_str(), 0755);
    return path;
  }
  // Only joins names and makes nothing, so it also serves for files that a test wants to be
  // missing.
  std::filesystem::path Path(const std::string& relative) const { return root_ / relative; }
  std::string Str(const std::string& relative) const { return Path(relative).string(); }
  const std::filesystem::path& root() const { return root_; }

 private:
  // Must stay above root_, whose value is taken from it in the constructor.
  TempDir dir_;
  std::filesystem::path root_;
};

// The two kinds of command take the folder differently: the installed one after "--target", the
// script as a plain argument. Inside the quotes a double quote and a dollar sign each get a
// backslash, or the shell would end the word early or put in a variable.
TEST(MakeDictionaryCommand, AddsTheFolderQuoted) {
  EXPECT_EQ(MakeDictionaryCommand(kInstalledMakeDictionary, "/home/ann/dict"),
            "tolkar-make-dictionary --target \"/home/ann/dict\"");
  // The folder is quoted for the shell whatever it holds.
  EXPECT_EQ(MakeDictionaryCommand("/s/scripts/make-dictionary", "/a \"b\" $c"),
            "/s/scripts/make-dictionary \"/a \\\"b\\\" \\$c\"");
  // A word with nothing special in it stays bare, while a space brings the quotes. The empty word
  // needs them too, because without quotes the shell would see no argument at all.
  EXPECT_EQ(ShellWord("/opt/t/bin/x"), "/opt/t/bin/x");
  EXPECT_EQ(ShellWord("/spaced dir/x"), "\"/spaced dir/x\"");
  EXPECT_EQ(ShellWord(""), "\"\"");
}

TEST(LoadFailureExplanation, SaysWhatIsWrongAndHowToMendIt) {
  // Differs on purpose from the "/srv/d/dic.dat" that open_error carries. The rows thus show which
  // path is printed: the error's own when it has one, this one for errors that name no file.
  const std::string path = "/home/ann/dic.dat";
  const std::string make = "CMD";
  const std::string remake = "Удалите его и создайте словарь командой:";
  const std::string remake_en = "Remove it, then make the dictionary with:";
  // The message is the same for every number, so the different explanations can come only from the
  // errno value.
  const auto open_error = [](int error_number) {
    return ECannotOpenFile("/srv/d/dic.dat", error_number, "Cannot open file ...");
  };
  // The file, one line in each language, the command alone.
  const auto text = [](const std::string& file, const std::string& ru, const std::string& en) {
    return file + "\n" + ru + "\n(" + en + ")\nCMD";
  };
  // `fail` throws the error instead of the row holding it: the rows have unrelated exception
  // types, and a std::exception stored by value would lose the derived part that the explanation
  // is chosen by.
  struct Row {
    const char* name;
    std::function<void()> fail;
    std::string text;
  } rows[] = {
      {"missing", [&] { throw open_error(ENOENT); },
       text("/srv/d/dic.dat", "Файл словаря не найден. Создайте словарь командой:",
            "The dictionary file was not found. Make the dictionary with:")},
      {"a folder on the way", [&] { throw open_error(ENOTDIR); },
       text("/srv/d/dic.dat", "Файл словаря не найден. Создайте словарь командой:",
            "The dictionary file was not found. Make the dictionary with:")},
      {"a folder", [&] { throw open_error(EISDIR); },
       text("/srv/d/dic.dat",
            "Это папка, а не файл словаря. Переименуйте её и создайте словарь командой:",
            "This is a folder, not a dictionary file. Rename it, then make the dictionary with:")},
      {"no permission", [&] { throw open_error(EACCES); },
       text("/srv/d/dic.dat",
            "Нет права читать этот файл. Разрешите чтение или создайте словарь заново:",
            "You may not read this file. Allow reading it, or make the dictionary anew with:")},
      {"read error", [&] { throw open_error(EIO); },
       text("/srv/d/dic.dat", "Файл словаря не читается. " + remake,
            "The dictionary file cannot be read. " + remake_en)},
      {"a FIFO or a device", [] { throw ENotRegularFile("/dev/zero"); },
       text("/dev/zero", "Это не обычный файл, а канал или устройство. " + remake,
            "This is no regular file but a pipe or a device. " + remake_en)},
      {"a file over the size limit", [] { throw EDictionaryFileTooLarge(); },
       text(path, "Файл больше 1 ГиБ — это не словарь. " + remake,
            "The file is larger than 1 GiB: no dictionary is. " + remake_en)},
      {"a stream over the inflated limit", [] { throw EDictionaryTooLarge(kMaxInflatedSize); },
       text(path, "Словарь разворачивается больше чем в 2 ГиБ, предел. " + remake,
            "The dictionary inflates to more than 2 GiB, the limit. " + remake_en)},
      {"not a dictionary", [] { throw EDecompressionError(DecompressFault::kNotZlib); },
       text(path, "Этот файл — не словарь. " + remake,
            "This file is not a dictionary. " + remake_en)},
      {"cut short", [] { throw EDecompressionError(DecompressFault::kCutShort); },
       text(path, "Файл словаря обрезан. " + remake,
            "The dictionary file is cut short. " + remake_en)},
      {"check value", [] { throw EDecompressionError(DecompressFault::kBadCheck); },
       text(path, "Файл словаря повреждён (не та контрольная сумма). " + remake,
            "The dictionary file is damaged (a wrong check value). " + remake_en)},
      {"damaged", [] { throw EDecompressionError(DecompressFault::kDamaged); },
       text(path, "Файл словаря повреждён. " + remake,
            "The dictionary file is damaged. " + remake_en)},
      {"out of memory says it all itself", [] { throw std::runtime_error("Out of memory"); }, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    try {
      row.fail();
      // Reached only if the row threw nothing; without it such a row would pass with no check
      // made.
      FAIL() << "no error";
    } catch (const std::exception& e) {
      // `e` is caught by reference and so keeps its real type, which the explanation depends on.
      // An error of no known kind gives an empty string, meaning that its own message is enough.
      EXPECT_EQ(LoadFailureExplanation(e, path, make), row.text);
    }
  }
}

// The errors here come from loading files on disk and not from a throw in the test, so this covers
// the path from the bytes of a file to the fault that is named.
TEST(ExplainLoadFailure, NamesTheFaultOfARealFile) {
  Tree t;
  const std::string good = MakeDic({"cat  кот", "dog  собака"});
  std::string bad_check = good;
  // The end of a zlib stream is its check value, so the compressed data stays whole and only the
  // check fails. XOR with a number other than zero always changes the byte, whatever it was.
  bad_check.back() = static_cast<char>(bad_check.back() ^ 0x55);
  t.File("random.dat", "\x13\x37 random bytes, no stream", false);
  t.File("cut.dat", good.substr(0, good.size() / 2), false);
  t.File("check.dat", bad_check, false);
  // A folder bearing a file's name, to meet the case where the path exists but can't be read as a
  // file.
  std::filesystem::create_directories(t.Path("folder.dat"));
  struct Row {
    const char* name;
    std::string file;
    const char* what;  // the explanation's Russian line begins so
  } rows[] = {
      {"random bytes", "random.dat", "Этот файл — не словарь."},
      {"cut short", "cut.dat", "Файл словаря обрезан."},
      {"check value", "check.dat", "Файл словаря повреждён (не та контрольная сумма)."},
      {"a folder", "folder.dat", "Это папка"},
      {"missing", "none.dat", "Файл словаря не найден."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = t.Str(row.file);
    try {
      LoadDictionaryFile(path);
      FAIL() << "loaded";
    } catch (const std::exception& e) {
      const std::string text = ExplainLoadFailure(e, path, "CMD");
      // The file first, then what is wrong; the command, making dic.dat in the file's own
      // folder, alone on the last line.
      EXPECT_EQ(text.substr(0, path.size() + 1), path + "\n") << text;
      // Compares only the start of the line after the path, because the advice that follows it is
      // tested word for word in LoadFailureExplanation.
      EXPECT_EQ(text.compare(path.size() + 1, std::strlen(row.what), row.what), 0) << text;
      // All the files of the rows lie directly in the root, so the root is the folder expected in
      // each command, even for the file that does not exist.
      EXPECT_TRUE(text.ends_with("\nCMD \"" + t.root().string() + "\"")) << text;
    }
  }
}

// One row per outcome: the file found in the places, nothing in any of them, a named file that
// is not there, a damaged one, a load out of memory. The message and the explanation are the
// load's own and ExplainLoadFailure's, so each front end shows what it showed.
TEST(OpenDictionary, FindsLoadsAndExplains) {
  Tree t;
  t.File("user/dic.dat", MakeDic({"cat  кот", "dog  собака"}), false);
  const std::string good = MakeDic({"cat  кот"});
  t.File("cut.dat", good.substr(0, good.size() / 2), false);
  const auto load = [](const std::string& path) { return LoadDictionaryFile(path); };
  // The return type has to be written out: the body only throws, so it would be deduced as void
  // and not fit a loader that returns a Dictionary.
  const auto out_of_memory = [](const std::string&) -> Dictionary { throw std::bad_alloc(); };
  // Nothing ever makes the folder "here", so this place is missing in both rows that look in it.
  const std::string missing_here = t.Str("here/dic.dat");
  // `path` is the file that was opened or, when none was found, the first place looked in. The
  // command names the last place instead: with "here" and "none" both missing, the path is in
  // "here" and the dictionary is to be made in "none". `message_begins` is only a prefix, so ""
  // asks nothing of the message.
  struct Row {
    const char* name;
    std::vector<std::string> looked_in;
    DictionaryLoader loader;
    OpenOutcome outcome;
    std::string path;
    int32_t cards;
    std::string message_begins;
    std::string explanation;  // "" or the lines ExplainLoadFailure gives for the same error
  } rows[] = {
      {"found in the second place",
       {missing_here, t.Str("user/dic.dat")},
       load,
       OpenOutcome::kLoaded,
       t.Str("user/dic.dat"),
       2,
       "",
       ""},
      {"missing everywhere",
       {missing_here, t.Str("none/dic.dat")},
       load,
       OpenOutcome::kMissing,
       missing_here,
       0,
       "Cannot open file \"" + missing_here + "\".",
       missing_here + "\n" + t.Str("none/dic.dat") +
           "\nСловаря dic.dat нет ни в одном из этих мест. Создайте его командой:\n(dic.dat is "
           "in none of these places. Make it with:)\nCMD \"" +
           t.Str("none") + "\""},
      {"the named file missing",
       {t.Str("named.dat")},
       load,
       OpenOutcome::kMissing,
       t.Str("named.dat"),
       0,
       "Cannot open file \"" + t.Str("named.dat") + "\".",
       t.Str("named.dat") +
           "\nФайл словаря не найден. Создайте словарь командой:\n(The dictionary file was not "
           "found. Make the dictionary with:)\nCMD \"" +
           t.root().string() + "\""},
      {"damaged",
       {t.Str("cut.dat")},
       load,
       OpenOutcome::kFailed,
       t.Str("cut.dat"),
       0,
       "",
       t.Str("cut.dat") +
           "\nФайл словаря обрезан. Удалите его и создайте словарь командой:\n(The dictionary "
           "file is cut short. Remove it, then make the dictionary with:)\nCMD \"" +
           t.root().string() + "\""},
      {"out of memory",
       {t.Str("user/dic.dat")},
       out_of_memory,
       OpenOutcome::kOutOfMemory,
       t.Str("user/dic.dat"),
       0,
       "std::bad_alloc",
       ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Counts the calls of the command callback, which must run once for an explanation and not at
    // all for a loaded dictionary or an error that has none.
    int asked = 0;
    const OpenedDictionary opened = OpenDictionary(row.looked_in, row.loader, [&asked] {
      ++asked;
      return std::string("CMD");
    });
    EXPECT_EQ(opened.outcome, row.outcome);
    EXPECT_EQ(opened.loaded(), row.outcome == OpenOutcome::kLoaded);
    EXPECT_EQ(opened.looked_in, row.looked_in);
    EXPECT_EQ(opened.path, row.path);
    // A failed open still gives a dictionary that can be asked for its count, and it has no cards.
    EXPECT_EQ(opened.dictionary.cards.count(), row.cards);
    EXPECT_TRUE(opened.message.starts_with(row.message_begins)) << opened.message;
    // The message is empty exactly when the dictionary was loaded. This also covers the damaged
    // row, whose prefix is "" and would match any message.
    EXPECT_EQ(opened.loaded(), opened.message.empty()) << opened.message;
    EXPECT_EQ(opened.explanation, row.explanation);
    // The command is looked for only when the explanation needs it.
    EXPECT_EQ(asked, row.explanation.empty() ? 0 : 1);
    if (!opened.loaded()) {
      EXPECT_EQ(opened.full_path, row.path);
    }
  }
  // What is no std::exception passes through to the caller.
  EXPECT_THROW(OpenDictionary(
                   {t.Str("user/dic.dat")}, [](const std::string&) -> Dictionary { throw 7; },
                   [] { return std::string("CMD"); }),
               int);
}

}  // namespace
}  // namespace tolkar
