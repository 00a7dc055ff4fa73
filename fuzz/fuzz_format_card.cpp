// Fuzzes FormatCard and ReplaceAllFolded on arbitrary cards and queries. FormatCard is checked
// against its steps written out (split at the first two spaces, 75 marker passes, the query
// highlight in the text between the tags, never inside a tag); ReplaceAllFolded against a
// byte-by-byte reference. The markup must render to an end and show the same text as the markup
// without the highlight: the highlight changes colours only.
//
// Input: the query, a NUL, the card. Without a NUL the first two bytes are the query and the
// whole input is the card.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "presentation/card_formatter.h"
#include "presentation/markup_renderer.h"
#include "support/recording_view.h"
#include "text/find.h"
#include "text/fold.h"

namespace tolkar {
namespace {

bool FoldedEqualAt(std::string_view text, size_t at, std::string_view pattern) {
  for (size_t k = 0; k < pattern.size(); ++k) {
    if (FoldChar(text[at + k]) != FoldChar(pattern[k])) return false;
  }
  return true;
}

// Wraps every folded occurrence, left to right, never overlapping, carrying at most kCarryLimit
// characters behind each occurrence.
std::string ReferenceReplaceAll(std::string_view text, std::string_view pattern,
                                std::string_view before, std::string_view after) {
  if (pattern.empty()) return std::string(text);
  std::string result;
  std::string_view rest = text;
  for (;;) {
    size_t at = std::string_view::npos;
    for (size_t i = 0; i + pattern.size() <= rest.size(); ++i) {
      if (FoldedEqualAt(rest, i, pattern)) {
        at = i;
        break;
      }
    }
    if (at == std::string_view::npos) break;
    result.append(rest.substr(0, at));
    result.append(before);
    result.append(rest.substr(at, pattern.size()));
    result.append(after);
    rest = rest.substr(at + pattern.size()).substr(0, kCarryLimit);
  }
  result.append(rest);
  return result;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool StartsWithTag(std::string_view text, std::string_view tag) {
  if (text.size() < tag.size()) return false;
  for (size_t i = 0; i < tag.size(); ++i) {
    if (Lower(text[i]) != tag[i]) return false;
  }
  return true;
}

// The length of the tag the renderer takes at the front of `s`, 0 for none. A "<color=" with
// no ">" behind it reaches to the end: the renderer shows that text as it stands.
size_t TagLength(std::string_view s) {
  for (std::string_view tag : {"<b>", "</b>", "<i>", "</i>", "<u>", "</u>", "</color>"}) {
    if (StartsWithTag(s, tag)) return tag.size();
  }
  if (!StartsWithTag(s, "<color=")) return 0;
  const size_t close = s.find('>');
  return close == std::string_view::npos ? s.size() : close + 1;
}

// ReplaceAllFolded of the query, "<color=clRed>" and "</color>" on each stretch of text
// between the tags of `markup`; the tags stay as they are.
std::string ReferenceHighlight(std::string_view markup, std::string_view query) {
  std::string out;
  std::string_view text;  // the stretch of text gathered so far
  size_t i = 0;
  auto flush = [&] {
    out += ReplaceAllFolded(text, query, "<color=clRed>", "</color>");
    text = {};
  };
  while (i < markup.size()) {
    const size_t tag = markup[i] == '<' ? TagLength(markup.substr(i)) : 0;
    if (tag == 0) {
      text = markup.substr(i - text.size(), text.size() + 1);
      ++i;
      continue;
    }
    flush();
    out += markup.substr(i, tag);
    i += tag;
  }
  flush();
  return out;
}

// FormatCard without the query highlight of its last step.
std::string ReferenceMarkSenses(std::string_view card) {
  std::string_view head;
  std::string_view rest = card;
  const size_t pair = card.find("  ");
  if (pair != std::string_view::npos) {
    head = card.substr(0, pair + 1);
    rest = card.substr(pair + 1, kArticleLimit);
  }
  std::string markup = "<b><i>" + std::string(head) + "= </b></i>" + std::string(rest);
  for (int n = 1; n <= 25; ++n) {
    markup = ReplaceAllFolded(markup, " " + std::to_string(n) + ".", "<b><color=clMaroon>",
                              "</color></b>");
  }
  for (int n = 1; n <= 25; ++n) {
    markup = ReplaceAllFolded(markup, " " + std::to_string(n) + ">", "<b><color=clgreen>",
                              "</color></b>");
  }
  for (int letter = 224; letter <= 248; ++letter) {  // а .. ш
    const std::string marker = {' ', static_cast<char>(letter), '>'};
    markup = ReplaceAllFolded(markup, marker, "<b><color=clBlue>", "</color></b>");
  }
  return markup;
}

// The characters the view shows, its line ends left out (a CR and an LF written by two inserts
// end two lines in the recording view, one line when written together).
std::string PlainRender(std::string_view markup) {
  RecordingView view;
  RenderMarkup(view, markup);
  std::string shown;
  for (const std::string& line : view.PlainLines()) shown += line;
  return shown;
}

}  // namespace
}  // namespace tolkar

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tolkar;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view query;
  std::string_view card;
  const size_t nul = input.find('\0');
  if (nul != std::string_view::npos) {
    query = input.substr(0, nul);
    card = input.substr(nul + 1);
  } else {
    query = input.substr(0, 2);
    card = input;
  }

  FUZZ_CHECK(ReplaceAllFolded(card, query, "[", "]") == ReferenceReplaceAll(card, query, "[", "]"));
  // Inserted texts that hold the pattern are never searched again.
  const std::string after = std::string(query) + "x";
  FUZZ_CHECK(ReplaceAllFolded(card, query, query, after) ==
             ReferenceReplaceAll(card, query, query, after));

  if (query.empty()) return 0;  // the search never formats for an empty query
  const std::string markup = FormatCard(card, query);
  const std::string marked = ReferenceMarkSenses(card);
  FUZZ_CHECK(markup == ReferenceHighlight(marked, query));
  FUZZ_CHECK(PlainRender(markup) == PlainRender(marked));
  return 0;
}
