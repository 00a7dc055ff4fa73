// The help screen: the 45 markup lines the help button writes into the result view, in
// Windows-1251, the section on the program's additions after them, and the handler body that
// writes them.
#ifndef TOLKAR_UI_HELP_TEXT_H_
#define TOLKAR_UI_HELP_TEXT_H_

#include <array>
#include <cstddef>
#include <string_view>

#include "presentation/rich_text_view.h"

namespace tolkar {

inline constexpr size_t kHelpLineCount = 45;

// The help lines in order, each one markup text of one view line (bold and italic tags only).
// Blanks are part of the texts: line 6 "Совет: " starts at the left edge, lines 5, 8, 13 and 34
// are a single blank, and lines 18, 23, 28, 31 and 38 are empty. Line 1 writes "Русскo" with a
// Latin o (0x6F). Lines 41 to 44 credit the Tolkar team by role; line 45 closes the text.
extern const std::array<std::string_view, kHelpLineCount> kHelpLines;

// What the program adds beyond the help text above, in the same markup: word forms, the IPA
// transcriptions, the zoom, the context menu, Delete in the query box, the selection watch and
// the line after a search that the limit of 999 cut short. They follow the 45 lines.
inline constexpr size_t kHelpAdditionCount = 11;
extern const std::array<std::string_view, kHelpAdditionCount> kHelpAdditionLines;

// Empties `view` and renders every help line into it, then the additions, each ended by a line
// break.
void ShowHelp(RichTextView& view);

}  // namespace tolkar

#endif  // TOLKAR_UI_HELP_TEXT_H_
