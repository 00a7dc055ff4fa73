// One search from the query box to the result view: the whole of the search button's click,
// and the same search for a program without a view (the cards it would show).
#ifndef TOLKAR_SEARCH_RUN_SEARCH_H_
#define TOLKAR_SEARCH_RUN_SEARCH_H_

#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "dictionary/load_dictionary.h"
#include "wordforms/word_forms.h"
// The red lines RunSearch writes (NoExactLine, NotFoundLine, CapLine, NoDictionaryLine), made by
// presentation; a front end that writes them itself has them from here.
#include "presentation/search_lines.h"
#include "search/search_window.h"

namespace tolkar {

// What a search wrote, counted in cards.
struct SearchOutcome {
  int32_t cards = 0;        // cards of the search's own output
  int32_t added_cards = 0;  // cards the word forms added after it
};

// Runs one search of `dictionary` for the query in `window` and writes the result into its view.
// A blank query does nothing. The search's own output comes first and is the same with or
// without `forms`; when it shows no ordinary card (no card at all, or pointer cards only) and
// `forms` is given, the additions of the word forms follow (FormsAdditions, as the mode's row
// in kModeRules allows), each group under its heading line, each card after an empty line,
// with the events pumped after each card; Esc stops them as it stops the output, with the
// interrupt line. When the limit of 999 recorded cards left out cards the mode would write,
// CapLine follows the search's own output, before the additions. May process window events
// during the output, so a handler can start another RunSearch inside this one; that one runs to
// its end, and this one then goes on appending its own remaining cards. Cards without their
// folded copy (CardStore::has_folded() false) are searched alike: the scan folds as it
// compares, and what reads the copy makes it.
SearchOutcome RunSearch(SearchWindow& window, const Dictionary& dictionary,
                        const WordForms* forms = nullptr);

// A search as a program without a window asks it.
struct SearchRequest {
  std::string_view query;  // trimmed; REQUIRES: not empty
  SearchMode mode = SearchMode::kExact;
  bool fold = true;
  bool whole_word = false;  // applies only where the mode's row says, as in the window
};

// How many cards a scan of SearchCards looks at between two looks at its stop token.
inline constexpr int32_t kCardsPerStopCheck = 16384;

// Returns the cards that RunSearch would write for `request`, in the order it writes them:
// the exact cards, the ranked entries the mode shows, then the cards the word forms add (when
// `forms` is given). Once `stop` is asked to stop, the scan gives up within kCardsPerStopCheck
// cards and the result is what was found so far, without the word forms; the pieces of a scan
// that is not stopped record exactly what one scan of them all records.
std::vector<int32_t> SearchCards(const Dictionary& dictionary, const SearchRequest& request,
                                 const WordForms* forms, const std::stop_token& stop = {});

// Returns `query_text` without its leading and trailing bytes of code 0 to 32: the query a
// search looks for.
std::string_view TrimQuery(std::string_view query_text);

// Returns the caption the progress timer shows while the cards are written.
std::string ProgressCaption(const SearchProgress& progress);

// The Esc rule: sets the interrupt flag (a flag already set stays set).
void OnEscapeReleased(SearchShared& shared);

}  // namespace tolkar

#endif  // TOLKAR_SEARCH_RUN_SEARCH_H_
