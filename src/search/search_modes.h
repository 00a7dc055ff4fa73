// The search modes in one table: what each scans, what it ends on, which ranked entries it
// writes and which additions of the word-form layer it may get. A new mode is a new SearchMode
// and a row here; the scan, the output and the additions read the row.
#ifndef TOLKAR_SEARCH_SEARCH_MODES_H_
#define TOLKAR_SEARCH_SEARCH_MODES_H_

#include <array>

#include "search/search_window.h"

namespace tolkar {

// Which ranked entries a mode writes.
enum class EntriesShown {
  kNone,             // none: mode Exact writes its exact card only
  kHeadwordMatches,  // the entries whose match lies in the headword
  kAll,              // every entry
};

struct ModeRule {
  SearchMode mode;
  // The scan reads only the run of the query's first letter (see ScanRange).
  bool letter_run;
  // The first exact card ends the search; so does the no-exact line.
  bool ends_on_exact;
  EntriesShown shown;
  // The additions a search of this mode may get when it shows no ordinary card: the bases of
  // an English form, and the Russian-English look-up of a Cyrillic query. Every mode follows
  // pointer cards.
  bool english_forms;
  bool russian_forms;
};

inline constexpr std::array<ModeRule, 3> kModeRules = {{
    {SearchMode::kExact, true, true, EntriesShown::kNone, true, true},
    {SearchMode::kPartOfWord, false, false, EntriesShown::kHeadwordMatches, false, false},
    {SearchMode::kInTranslation, false, false, EntriesShown::kAll, false, true},
}};

// Returns the row of `mode`.
constexpr const ModeRule& RuleOf(SearchMode mode) {
  for (const ModeRule& rule : kModeRules) {
    if (rule.mode == mode) return rule;
  }
  return kModeRules[0];
}

}  // namespace tolkar

#endif  // TOLKAR_SEARCH_SEARCH_MODES_H_
