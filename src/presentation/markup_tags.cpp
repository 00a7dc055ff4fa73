#include "presentation/markup_tags.h"

#include "text/take.h"

namespace tolkar {

std::string ColorTag(std::string_view name) {
  std::string tag(kColorOnTag);
  tag += name;
  tag += '>';
  return tag;
}

size_t TagLength(std::string_view markup) {
  // Every tag begins with "<" and a byte that is b, i, u, "/" or c in either case.
  if (markup.size() < 3 || markup[0] != '<') return 0;
  switch (LowerLatin(markup[1])) {
    case 'b':
    case 'i':
    case 'u':
    case '/':
    case 'c':
      break;
    default:
      return 0;
  }
  for (const StyleTag& t : kStyleTags) {
    if (StartsWith(markup, t.tag, MatchCase::kLatinFolded)) return t.tag.size();
  }
  if (StartsWith(markup, kColorOffTag, MatchCase::kLatinFolded)) return kColorOffTag.size();
  if (!StartsWith(markup, kColorOnTag, MatchCase::kLatinFolded)) return 0;
  const size_t close = markup.find('>', kColorOnTag.size());
  return close == std::string_view::npos ? markup.size() : close + 1;
}

}  // namespace tolkar
