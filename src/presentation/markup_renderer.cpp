#include "presentation/markup_renderer.h"

#include <optional>

#include "presentation/colors.h"

namespace tolkar {
namespace {

char LowerLatin(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// The style tags in the order a tag step tries them; "</color>" and "<color=" come after.
struct StyleTag {
  std::string_view tag;
  StyleSet::Style style;
  bool on;
};
constexpr StyleTag kStyleTags[] = {
    {"<b>", StyleSet::kBold, true},      {"</b>", StyleSet::kBold, false},
    {"<i>", StyleSet::kItalic, true},    {"</i>", StyleSet::kItalic, false},
    {"<u>", StyleSet::kUnderline, true}, {"</u>", StyleSet::kUnderline, false},
};
constexpr std::string_view kColorOff = "</color>";
constexpr std::string_view kColorOn = "<color=";

// Takes the tags at the front of `rest` in the order of the table, each tried once on the rest
// as the earlier tries left it. Returns false when it took nothing.
bool TagStep(RichTextView& view, std::string_view& rest, StyleSet& styles) {
  bool took = false;
  for (const StyleTag& t : kStyleTags) {
    if (TakePrefix(rest, t.tag, true, true)) {
      took = true;
      if (t.on) {
        styles.Add(t.style);
      } else {
        styles.Remove(t.style);
      }
    }
  }
  if (TakePrefix(rest, kColorOff, true, true)) {
    took = true;
    view.SetInsertColor(view.FontColor());
  }
  if (TakePrefix(rest, kColorOn, true, true)) {
    took = true;
    // Without a ">" the name is empty, which denotes no colour. The rest then stays as it is
    // and is shown as text: nothing of the markup behind the tag is lost.
    const bool closed = rest.find('>') != std::string_view::npos;
    const std::string_view name = TakeUntil(rest, ">", false, true);
    const std::optional<ColorValue> color = ColorFromName(name);
    view.SetInsertColor(color ? *color : view.FontColor());
    if (closed) rest.remove_prefix(1);
  }
  return took;
}

}  // namespace

bool TakePrefix(std::string_view& text, std::string_view prefix, bool ignore_case, bool remove) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char a = text[i];
    char b = prefix[i];
    if (ignore_case) {
      a = LowerLatin(a);
      b = LowerLatin(b);
    }
    if (a != b) return false;
  }
  if (remove) text.remove_prefix(prefix.size());
  return true;
}

std::string_view TakeUntil(std::string_view& text, std::string_view delimiter,
                           bool keep_all_when_missing, bool remove) {
  const size_t at = text.find(delimiter);
  if (at == std::string_view::npos) {
    if (!keep_all_when_missing) return {};
    const std::string_view all = text;
    if (remove) text = text.substr(text.size());
    return all;
  }
  const std::string_view before = text.substr(0, at);
  if (remove) text.remove_prefix(at);
  return before;
}

void RenderMarkup(RichTextView& view, std::string_view markup) {
  StyleSet styles = view.FontStyle();
  std::string_view rest = markup;
  view.MoveToEnd();
  while (!rest.empty()) {
    bool tag_taken = false;
    if (TakePrefix(rest, "<", true, false)) tag_taken = TagStep(view, rest, styles);
    if (!tag_taken) {
      // A text step. A "<" that begins none of the tags is shown as a character, together with
      // the text up to the next "<"; without this the step would take nothing and never end.
      std::string_view chunk;
      if (rest.front() == '<') {
        std::string_view after = rest.substr(1);
        chunk = rest.substr(0, 1 + TakeUntil(after, "<", true, false).size());
        rest.remove_prefix(chunk.size());
      } else {
        chunk = TakeUntil(rest, "<", true, true);
      }
      view.SetInsertStyle(styles);
      view.Insert(chunk);
    }
    view.MoveToEnd();
  }
  view.LineBreak();
}

}  // namespace tolkar
