#include "presentation/markup_renderer.h"

#include <optional>
#include <utility>

#include "presentation/colors.h"
#include "presentation/markup_tags.h"
#include "text/take.h"

namespace tolkar {
namespace {

// Takes the tags at the front of `rest` in the order of the table, each tried once on the rest
// as the earlier tries left it. Returns false when it took nothing.
// Keeps only the text a render inserts.
class TextOnlyView : public RichTextView {
 public:
  void SetInsertColor(ColorValue) override {}
  void SetInsertStyle(StyleSet) override {}
  void Insert(std::string_view t) override { text += t; }
  void LineBreak() override {}
  void Clear() override { text.clear(); }
  void AppendLine(std::string_view) override {}

  std::string text;
};

constexpr bool AllTagsLowerCase() {
  for (const StyleTag& t : kStyleTags) {
    if (LowerLatin(t.tag[1]) != t.tag[1]) return false;
  }
  return LowerLatin(kColorOffTag[1]) == kColorOffTag[1] &&
         LowerLatin(kColorOnTag[1]) == kColorOnTag[1];
}
static_assert(AllTagsLowerCase(), "TagStep compares a tag's second byte as lower case");

bool TagStep(RichTextView& view, std::string_view& rest, StyleSet& styles) {
  // Every tag begins with "<" and is lower case: the second byte is compared first, as that is
  // where they differ.
  const auto take = [&rest](std::string_view tag) {
    return rest.size() >= tag.size() && LowerLatin(rest[1]) == tag[1] &&
           TakePrefix(rest, tag, MatchCase::kLatinFolded);
  };
  bool took = false;
  for (const StyleTag& t : kStyleTags) {
    if (take(t.tag)) {
      took = true;
      if (t.on) {
        styles.Add(t.style);
      } else {
        styles.Remove(t.style);
      }
    }
  }
  if (take(kColorOffTag)) {
    took = true;
    view.SetInsertColor(view.FontColor());
  }
  if (take(kColorOnTag)) {
    took = true;
    // Without a ">" the name is empty, which denotes no colour. The rest then stays as it is
    // and is shown as text: nothing of the markup behind the tag is lost.
    const size_t close = rest.find('>');
    const std::string_view name =
        close == std::string_view::npos ? std::string_view() : rest.substr(0, close);
    const std::optional<ColorValue> color = ColorFromName(name);
    view.SetInsertColor(color ? *color : view.FontColor());
    if (close != std::string_view::npos) rest.remove_prefix(close + 1);
  }
  return took;
}

}  // namespace

void RenderMarkup(RichTextView& view, std::string_view markup) {
  StyleSet styles = view.FontStyle();
  std::string_view rest = markup;
  view.MoveToEnd();
  while (!rest.empty()) {
    bool tag_taken = false;
    if (StartsWith(rest, "<", MatchCase::kExact)) tag_taken = TagStep(view, rest, styles);
    if (!tag_taken) {
      // A text step. A "<" that begins none of the tags is shown as a character, together with
      // the text up to the next "<"; without this the step would take nothing and never end.
      std::string_view chunk;
      if (rest.front() == '<') {
        std::string_view after = rest.substr(1);
        chunk = rest.substr(0, 1 + TakeUntil(after, "<", WhenMissing::kAll, Removal::kKeep).size());
        rest.remove_prefix(chunk.size());
      } else {
        chunk = TakeUntil(rest, "<", WhenMissing::kAll, Removal::kRemove);
      }
      view.SetInsertStyle(styles);
      view.Insert(chunk);
    }
    view.MoveToEnd();
  }
  view.LineBreak();
}

std::string MarkupText(std::string_view markup) {
  TextOnlyView view;
  RenderMarkup(view, markup);
  return std::move(view.text);
}

}  // namespace tolkar
