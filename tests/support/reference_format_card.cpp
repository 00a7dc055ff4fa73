/*
 * Marks up a card by repeated passes over the whole text, then wraps the query's occurrences in
 * red colour tags. The marker passes run first, so the highlight meets their tags too and, by the
 * flag, steps round them or searches straight through.
 */
#include "support/reference_format_card.h"

#include "presentation/card_formatter.h"
#include "presentation/markup_renderer.h"
#include "text/find.h"
#include "text/take.h"

namespace tolkar {

std::string ReferenceMarkSenses(std::string_view card) {
  const size_t p = card.find("  ");
  // The second blank stays with the rest, so a marker there keeps its leading blank: "cat  1. x"
  // splits into "cat " and " 1. x". Without two blanks the head is empty.
  const std::string head(p == std::string_view::npos ? "" : card.substr(0, p + 1));
  std::string markup = "<b><i>" + head + "= </b></i>" +
                       std::string(card.substr(head.size()).substr(0, kArticleLimit));
  for (int n = 1; n <= 25; ++n) {
    markup = ReplaceAllFolded(markup, " " + std::to_string(n) + ".", "<b><color=clMaroon>",
                              "</color></b>");
  }
  for (int n = 1; n <= 25; ++n) {
    markup = ReplaceAllFolded(markup, " " + std::to_string(n) + ">", "<b><color=clgreen>",
                              "</color></b>");
  }
  // Windows-1251 а to ш; the folded search takes capitals too.
  for (int c = 224; c <= 248; ++c) {
    markup = ReplaceAllFolded(markup, std::string{' ', static_cast<char>(c), '>'},
                              "<b><color=clBlue>", "</color></b>");
  }
  return markup;
}

std::string ReferenceHighlight(std::string_view markup, std::string_view query) {
  std::string out;
  std::string text;
  std::string_view rest = markup;
  auto flush = [&] {
    out += ReplaceAllFolded(text, query, "<color=clRed>", "</color>");
    text.clear();
  };
  while (!rest.empty()) {
    std::string_view tag;
    for (std::string_view t : {"<b>", "</b>", "<i>", "</i>", "<u>", "</u>", "</color>"}) {
      std::string_view probe = rest;
      if (TakePrefix(probe, t, MatchCase::kLatinFolded)) tag = rest.substr(0, t.size());
    }
    std::string_view probe = rest;
    if (tag.empty() && TakePrefix(probe, "<color=", MatchCase::kLatinFolded)) {
      // `close` counts from behind the seven bytes of "<color=": for "<color=clRed>" it is 5, so
      // the tag has 13 bytes.
      const size_t close = probe.find('>');
      tag = close == std::string_view::npos ? rest : rest.substr(0, 7 + close + 1);
    }
    if (tag.empty()) {
      text += rest.front();
      rest.remove_prefix(1);
    } else {
      // Text before the tag goes out first, which keeps the order and stops a match from spanning
      // a tag.
      flush();
      out += tag;
      rest.remove_prefix(tag.size());
    }
  }
  flush();
  return out;
}

std::string ReferenceFormatCard(std::string_view card, std::string_view query, bool mended) {
  const std::string marked = ReferenceMarkSenses(card);
  if (!mended) return ReplaceAllFolded(marked, query, "<color=clRed>", "</color>");
  return ReferenceHighlight(marked, query);
}

}  // namespace tolkar
