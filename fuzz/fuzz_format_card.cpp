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
#include "support/reference_format_card.h"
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
