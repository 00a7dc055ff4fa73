// The tags of the markup language, in one place for the renderer that obeys them and the
// formatter that must not put a highlight inside one. Tags are compared with A..Z equal to a..z:
//   <b> </b> <i> </i> <u> </u>   bold, italic, underline on / off (flags; they do not nest)
//   <color=NAME>                 the colour NAME denotes (colors.h), or the view font's colour
//   </color>                     the view font's colour
// Everything else is text, shown as it stands; there is no escape.
#ifndef TOLKAR_PRESENTATION_MARKUP_TAGS_H_
#define TOLKAR_PRESENTATION_MARKUP_TAGS_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "presentation/style_set.h"

namespace tolkar {

// The tags as the program writes them; every line of markup is made of these.
inline constexpr std::string_view kBoldOnTag = "<b>";
inline constexpr std::string_view kBoldOffTag = "</b>";
inline constexpr std::string_view kItalicOnTag = "<i>";
inline constexpr std::string_view kItalicOffTag = "</i>";
inline constexpr std::string_view kUnderlineOnTag = "<u>";
inline constexpr std::string_view kUnderlineOffTag = "</u>";

struct StyleTag {
  std::string_view tag;
  StyleSet::Style style;
  bool on;
};
// The style tags in the order the renderer tries them; the colour tags come after.
inline constexpr StyleTag kStyleTags[] = {
    {kBoldOnTag, StyleSet::kBold, true},           {kBoldOffTag, StyleSet::kBold, false},
    {kItalicOnTag, StyleSet::kItalic, true},       {kItalicOffTag, StyleSet::kItalic, false},
    {kUnderlineOnTag, StyleSet::kUnderline, true}, {kUnderlineOffTag, StyleSet::kUnderline, false},
};
inline constexpr std::string_view kColorOffTag = "</color>";
// Opens a colour tag; the colour name runs from here up to the next ">".
inline constexpr std::string_view kColorOnTag = "<color=";

// Returns the tag that turns on the colour `name` (colors.h): ColorTag("clTeal") is
// "<color=clTeal>".
std::string ColorTag(std::string_view name);

// Returns the length of the tag at the front of `markup`, or 0 when it begins with none.
// A colour tag reaches up to and including the next ">"; with no ">" behind it, to the end of
// the markup (the renderer shows that rest as text, but it holds no place for a highlight:
// one would bring a ">" and turn the text before it into a colour name).
// Examples: TagLength("</B>x") is 4; TagLength("<color=clRed>x") is 13; TagLength("<x>") is 0.
size_t TagLength(std::string_view markup);

}  // namespace tolkar

#endif  // TOLKAR_PRESENTATION_MARKUP_TAGS_H_
