// The red lines a search writes beside its cards: the program's own lines, never cards. All
// text Windows-1251.
#ifndef TOLKAR_PRESENTATION_SEARCH_LINES_H_
#define TOLKAR_PRESENTATION_SEARCH_LINES_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace tolkar {

// Returns the red markup line a search writes when no card's headword is `query` exactly, and
// the one it writes when no card holds `query` at all.
std::string NoExactLine(std::string_view query);
std::string NotFoundLine(std::string_view query);

// The lines of ours that follow a search's own output. CapLine: the limit of 999 recorded
// cards left out cards the mode would write, and `shown` of the `of` cards it would write are
// shown, its exact cards counted in both ("<color=clRed> <i> <b>the</b></color> = показано
// статей: 1000 из 3509!(1000 of 3509 cards shown!)</i>"); RunSearch writes it after an empty line.
// NoDictionaryLine: what the window writes after every search when no dictionary is loaded, and at
// the top of its view then
// ("словарь не загружен!(No dictionary loaded!)" in red bold italics).
std::string CapLine(std::string_view query, int32_t shown, int32_t of);
std::string NoDictionaryLine();

}  // namespace tolkar

#endif  // TOLKAR_PRESENTATION_SEARCH_LINES_H_
