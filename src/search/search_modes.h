// The search modes in one table: everything a mode is. What it scans, what it ends on, which
// ranked entries it writes, whether "whole word" applies and which additions of the word-form
// layer it may get; and how each front end offers it: the window's radio button and its
// auto-search threshold, the console's flag, the DICT strategies that run it. A new mode is a
// new SearchMode and its row here; the scan, the output, the additions and every front end
// read the row.
#ifndef TOLKAR_SEARCH_SEARCH_MODES_H_
#define TOLKAR_SEARCH_SEARCH_MODES_H_

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "search/search_window.h"
#include "text/cp1251_literal.h"

namespace tolkar {

// Which ranked entries a mode writes.
enum class EntriesShown {
  kNone,             // none: mode Exact writes its exact card only
  kHeadwordMatches,  // the entries whose match lies in the headword
  kAll,              // every entry
};

// A DICT strategy (tolkar-dictd's MATCH) that is a search of this mode.
struct ModeStrategy {
  std::string_view name;         // as SHOW STRAT lists it
  std::string_view description;  // SHOW STRAT's text
  bool whole_word = false;       // with "whole word"
  bool forms = false;            // with the word forms' additions
};

inline constexpr ModeStrategy kExactStrategies[] = {
    {"forms",
     "Match the headword, else the bases of its form or what its card points to; Russian "
     "finds English",
     false, true},
};
inline constexpr ModeStrategy kInTranslationStrategies[] = {
    {"word", "Match cards holding the whole word, ranked (at most 999)", true, false},
    {"translation",
     "Match cards holding the text anywhere, ranked (at most 999); Russian finds English", false,
     false},
};

struct ModeRule {
  SearchMode mode;

  // The search.
  // The scan reads only the run of the query's first letter (see ScanRange).
  bool letter_run;
  // The first exact card ends the search; so does the no-exact line.
  bool ends_on_exact;
  EntriesShown shown;
  // "whole word" applies in this mode: the window shows "целиком" (and hides and unchecks it
  // in the others), the console's --whole-word and the search's whole-word filter take effect.
  bool whole_word;
  // The additions a search of this mode may get when it shows no ordinary card: the bases of
  // an English form, and the Russian-English look-up of a Cyrillic query. Every mode follows
  // pointer cards.
  bool english_forms;
  bool russian_forms;

  // The window. Typing with "auto search" on restarts its countdown only when the query box
  // holds more than this many characters, blanks included.
  size_t auto_search_after;
  // The radio button's text and hint, Windows-1251.
  std::string_view button_text;
  std::string_view button_hint;

  // The console: tolkar-lookup's flag and its line of --help.
  std::string_view console_flag;
  std::string_view console_help;

  // tolkar-dictd: the strategies that run this mode.
  std::span<const ModeStrategy> strategies;
};

// One row per SearchMode, at the index of its enum value.
inline constexpr std::array kModeRules = {
    ModeRule{
        .mode = SearchMode::kExact,
        .letter_run = true,
        .ends_on_exact = true,
        .shown = EntriesShown::kNone,
        .whole_word = false,
        .english_forms = true,
        .russian_forms = true,
        .auto_search_after = 0,
        .button_text = "слово точно"_cp1251,
        .button_hint = "искать слово точно как указанно"_cp1251,
        .console_flag = "--exact",
        .console_help = "the card whose headword is QUERY (the default)",
        .strategies = kExactStrategies,
    },
    ModeRule{
        .mode = SearchMode::kPartOfWord,
        .letter_run = false,
        .ends_on_exact = false,
        .shown = EntriesShown::kHeadwordMatches,
        .whole_word = false,
        .english_forms = false,
        .russian_forms = false,
        .auto_search_after = 0,
        .button_text = "часть слова"_cp1251,
        .button_hint = "искать слово в части члова : home ; homeless ..."_cp1251,
        .console_flag = "--part",
        .console_help = "every card whose headword contains QUERY",
        .strategies = {},
    },
    ModeRule{
        .mode = SearchMode::kInTranslation,
        .letter_run = false,
        .ends_on_exact = false,
        .shown = EntriesShown::kAll,
        .whole_word = true,
        .english_forms = false,
        .russian_forms = true,
        .auto_search_after = 4,
        .button_text = "в переводе"_cp1251,
        .button_hint = "искать слово в любом месте в т.ч. и русские слова"_cp1251,
        .console_flag = "--translation",
        .console_help = "every card that contains QUERY anywhere",
        .strategies = kInTranslationStrategies,
    },
};

namespace search_modes_internal {

// True when row i of kModeRules is SearchMode i for every row, and every SearchMode has a row.
// The switch names each mode and has no default, so a mode added to SearchMode without its case
// here fails to compile (-Wswitch is an error in this function); its case then asks for its row.
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
consteval bool EveryModeHasItsRow() {
  for (size_t i = 0; i < kModeRules.size(); ++i) {
    if (kModeRules[i].mode != static_cast<SearchMode>(i)) return false;
  }
  for (size_t n = 0;; ++n) {
    switch (static_cast<SearchMode>(n)) {
      case SearchMode::kExact:
      case SearchMode::kPartOfWord:
      case SearchMode::kInTranslation:
        if (n >= kModeRules.size()) return false;
        continue;
    }
    return n == kModeRules.size();  // n is past the last mode
  }
}
#pragma GCC diagnostic pop

}  // namespace search_modes_internal

static_assert(search_modes_internal::EveryModeHasItsRow(),
              "kModeRules needs one row per SearchMode, at the index of its enum value");

// Returns the row of `mode`.
constexpr const ModeRule& RuleOf(SearchMode mode) { return kModeRules[static_cast<size_t>(mode)]; }

// Returns the mode whose console flag is `flag` ("--part"), or nullptr.
constexpr const ModeRule* RuleOfConsoleFlag(std::string_view flag) {
  for (const ModeRule& rule : kModeRules) {
    if (rule.console_flag == flag) return &rule;
  }
  return nullptr;
}

// A DICT strategy that runs a mode, with that mode.
struct ModeStrategyOf {
  const ModeStrategy* strategy = nullptr;  // nullptr: no mode has a strategy of that name
  SearchMode mode = SearchMode::kExact;
};

// Returns the strategy named `name` exactly and the mode it runs.
constexpr ModeStrategyOf FindModeStrategy(std::string_view name) {
  for (const ModeRule& rule : kModeRules) {
    for (const ModeStrategy& strategy : rule.strategies) {
      if (strategy.name == name) return {&strategy, rule.mode};
    }
  }
  return {};
}

}  // namespace tolkar

#endif  // TOLKAR_SEARCH_SEARCH_MODES_H_
