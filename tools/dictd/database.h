// One dictionary file served as a DICT database: its cards, a sorted index of the folded
// headwords, and the look-ups of DEFINE and MATCH. Built once, then only read, so any number of
// threads may search it at once.
#ifndef TOLKAR_DICTD_DATABASE_H_
#define TOLKAR_DICTD_DATABASE_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "dictionary/load_dictionary.h"
#include "search/search_window.h"

namespace tolkar {

// The MATCH strategies. Headword strategies compare the FoldCase of the query with the FoldCase
// of each card's headword (the card up to its first two spaces); a card without two spaces has
// no headword and is found only by kWord and kTranslation.
enum class Strategy {
  kExact,        // the headword is the query
  kPrefix,       // the headword begins with the query
  kSubstring,    // the headword contains the query
  kSuffix,       // the headword ends with the query
  kLev,          // the headword is within one edit (insert, delete, replace, swap of two
                 // neighbours) of the query, the query itself included
  kWord,         // the window's mode "in translation" with "whole word": the query as a whole
                 // word anywhere in the card, ranked by where it occurs, at most 999 cards
  kTranslation,  // the window's mode "in translation": every card holding the query, ranked by
                 // where it occurs, at most 999 cards
  kForms,        // the window's mode "exact" with its word forms: the exact card, then the cards
                 // of the bases of a form, of the headwords a pointer card points to, or of a
                 // Russian word and its lemmas
};
// The window strategies (kWord, kTranslation, kForms) are those of the rows of kModeRules
// (search/search_modes.h), which give each its mode, its options and its description; a
// strategy a row names must be listed here (database.cpp checks it as it compiles).

// How a strategy that searches as the window does asks the search: its mode's row and its own
// options there.
struct WindowStrategy {
  SearchMode mode;
  bool whole_word;
  bool forms;  // with the word forms' additions
};

struct StrategyInfo {
  Strategy strategy;
  std::string_view name;
  std::string_view description;
  // Answered from the sorted headwords at once (on the connection's loop); every other strategy
  // goes through all headwords or all cards, so the server runs it on its search pool.
  bool indexed = false;
  // Set for the strategies that are a search of the window; the others compare headwords.
  std::optional<WindowStrategy> window = std::nullopt;
};

// Every strategy in the order SHOW STRAT lists them.
const std::vector<StrategyInfo>& Strategies();

// Returns the strategy named `name` (A..Z compared as a..z); "." is kLev, the default of MATCH.
std::optional<Strategy> StrategyNamed(std::string_view name);

class Database {
 public:
  // Takes the loaded dictionary and indexes its headwords. `cached_column` is the wrap width
  // whose DEFINE texts CachedText keeps.
  Database(std::string name, std::string path, Dictionary dictionary, size_t cached_column = 72);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Returns make(), the DEFINE text of card `n` wrapped to `column`. For the cached column it is
  // made once per card, by whichever thread asks first, and kept as long as the database: a
  // popular card is formatted once, not on every request. The kept texts take at most about
  // twice the dictionary's text.
  std::string CachedText(int32_t n, size_t column, const std::function<std::string()>& make) const;

  const std::string& name() const { return name_; }
  const std::string& path() const { return path_; }
  const CardStore& cards() const { return dictionary_.cards; }
  // The one-line description SHOW DB gives, UTF-8: the database's name and its number of
  // cards, never the file ("Tolkar dictionary en-ru, 160422 cards").
  std::string Description() const;
  // The name of the file without its folder: what SHOW INFO may tell.
  std::string FileName() const;

  // Returns the headword of card `n` (Windows-1251); the whole card when it has no two spaces.
  std::string_view Headword(int32_t n) const;

  // Returns the cards whose headword is `query` (folded), in card order: what the window's
  // exact mode would write, every one of them rather than the first. `query` is Windows-1251,
  // already trimmed.
  std::vector<int32_t> Define(std::string_view query) const;

  // Returns one card for each distinct headword that `strategy` finds for `query`
  // (Windows-1251, trimmed): in card order for the headword strategies, in the order the window
  // writes them for a window strategy (SearchCards; the word forms of ProgramWordForms for
  // kForms), at most 999 of them. Headwords that differ in case only ("Polish", "polish") are
  // distinct. Once `stop` is asked to stop, a scan of the cards gives up early with what it found
  // so far.
  // For the ranked strategies (kWord, kTranslation) `count`, when given, gets the number of
  // cards that hold the query, and whether the 999 cut it (then a second scan counts them).
  struct HoldingCount {
    int64_t cards = -1;  // -1 for the other strategies
    bool capped = false;
  };
  std::vector<int32_t> Match(Strategy strategy, std::string_view query,
                             const std::stop_token& stop = {}, HoldingCount* count = nullptr) const;

 private:
  struct Entry {
    std::string_view folded;  // the folded headword, a view into the store's folded text
    int32_t card;
  };
  std::vector<int32_t> ByHeadword(Strategy strategy, std::string_view folded_query) const;
  std::vector<int32_t> Distinct(const std::vector<int32_t>& found) const;
  // The number of cards that hold `query` as the window's mode "in translation" finds them,
  // counted past the 999 it records.
  int64_t CountHolding(std::string_view query, bool whole_word, const std::stop_token& stop) const;

  std::string name_;
  std::string path_;
  Dictionary dictionary_;
  std::vector<Entry> sorted_;  // by folded headword, then card number
  size_t cached_column_;
  std::unique_ptr<std::atomic<const std::string*>[]> texts_;  // one per card, null until made
};

// True when `a` and `b` are at most one edit apart: one byte inserted, deleted or replaced, or
// two neighbouring bytes swapped. Equal texts count.
bool WithinOneEdit(std::string_view a, std::string_view b);

}  // namespace tolkar

#endif  // TOLKAR_DICTD_DATABASE_H_
