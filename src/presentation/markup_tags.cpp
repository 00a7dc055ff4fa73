#include "presentation/markup_tags.h"

#include "text/take.h"

namespace tolkar {

size_t TagLength(std::string_view markup) {
  std::string_view rest = markup;
  for (const StyleTag& t : kStyleTags) {
    if (TakePrefix(rest, t.tag, MatchCase::kLatinFolded, Removal::kKeep)) return t.tag.size();
  }
  if (TakePrefix(rest, kColorOffTag, MatchCase::kLatinFolded, Removal::kKeep)) {
    return kColorOffTag.size();
  }
  if (!TakePrefix(rest, kColorOnTag, MatchCase::kLatinFolded, Removal::kKeep)) return 0;
  const size_t close = markup.find('>', kColorOnTag.size());
  return close == std::string_view::npos ? markup.size() : close + 1;
}

}  // namespace tolkar
