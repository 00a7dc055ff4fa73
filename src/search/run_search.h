// One search from the query box to the result view: the whole of the search button's click.
#ifndef TOLKAR_SEARCH_RUN_SEARCH_H_
#define TOLKAR_SEARCH_RUN_SEARCH_H_

#include <string>
#include <string_view>

#include "dictionary/load_dictionary.h"
#include "search/search_window.h"

namespace tolkar {

// Runs one search of `dictionary` for the query in `window` and writes the result into its view.
// A blank query does nothing. May process window events during the output, so a handler can
// start another RunSearch inside this one; that one runs to its end, and this one then goes on
// appending its own remaining cards.
void RunSearch(SearchWindow& window, const Dictionary& dictionary);

// Returns `query_text` without its leading and trailing bytes of code 0 to 32: the query a
// search looks for.
std::string_view TrimQuery(std::string_view query_text);

// Returns the red markup line a search writes when no card's headword is `query` exactly, and
// the one it writes when no card holds `query` at all.
std::string NoExactLine(std::string_view query);
std::string NotFoundLine(std::string_view query);

// Returns the caption the progress timer shows while the cards are written.
std::string ProgressCaption(const SearchProgress& progress);

// The Esc rule: sets the interrupt flag (a flag already set stays set).
void OnEscapeReleased(SearchShared& shared);

}  // namespace tolkar

#endif  // TOLKAR_SEARCH_RUN_SEARCH_H_
