#include "dictd/database.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "dictionary/headword.h"
#include "search/run_search.h"
#include "search/scan.h"
#include "search/search_modes.h"
#include "text/cp1251.h"
#include "text/find.h"
#include "text/fold.h"
#include "wordforms/word_forms.h"

namespace tolkar {

namespace {

// A strategy as SHOW STRAT lists it, in its order. A headword strategy has its description
// here; a window strategy has none, and its description and its search are those of the mode
// row in kModeRules that names it.
struct StrategyListing {
  Strategy strategy;
  std::string_view name;
  std::string_view description;  // empty: a window strategy
  bool indexed = false;
};

constexpr StrategyListing kListed[] = {
    {Strategy::kExact, "exact", "Match headwords exactly", true},
    {Strategy::kPrefix, "prefix", "Match prefixes of headwords", true},
    {Strategy::kSubstring, "substring", "Match substrings of headwords"},
    {Strategy::kSuffix, "suffix", "Match suffixes of headwords"},
    {Strategy::kLev, "lev", "Match headwords within Levenshtein distance one"},
    {Strategy::kWord, "word", {}},
    {Strategy::kTranslation, "translation", {}},
    {Strategy::kForms, "forms", {}},
};

// True when a mode of kModeRules runs the strategy `name`. By name, not by FindModeStrategy's
// pointer: GCC does not evaluate a pointer comparison at compile time under the sanitizers.
consteval bool IsModeStrategy(std::string_view name) {
  for (const ModeRule& rule : kModeRules) {
    for (const ModeStrategy& strategy : rule.strategies) {
      if (strategy.name == name) return true;
    }
  }
  return false;
}

// Every window strategy listed is a mode's, and every mode's strategy is listed once.
consteval bool ListedAsTheModesSay() {
  for (const StrategyListing& listed : kListed) {
    if (listed.description.empty() != IsModeStrategy(listed.name)) return false;
  }
  for (const ModeRule& rule : kModeRules) {
    for (const ModeStrategy& strategy : rule.strategies) {
      int listings = 0;
      for (const StrategyListing& listed : kListed) listings += listed.name == strategy.name;
      if (listings != 1) return false;
    }
  }
  return true;
}
static_assert(ListedAsTheModesSay(),
              "each strategy of a mode in kModeRules is listed once, as a window strategy");

}  // namespace

const std::vector<StrategyInfo>& Strategies() {
  static const std::vector<StrategyInfo> strategies = [] {
    std::vector<StrategyInfo> all;
    for (const StrategyListing& listed : kListed) {
      const ModeStrategyOf of = FindModeStrategy(listed.name);
      if (of.strategy == nullptr) {
        all.push_back({listed.strategy, listed.name, listed.description, listed.indexed});
      } else {
        all.push_back({listed.strategy, listed.name, of.strategy->description, false,
                       WindowStrategy{of.mode, of.strategy->whole_word, of.strategy->forms}});
      }
    }
    return all;
  }();
  return strategies;
}

std::optional<Strategy> StrategyNamed(std::string_view name) {
  if (name == ".") return Strategy::kLev;
  for (const StrategyInfo& info : Strategies()) {
    if (info.name.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < name.size() && same; ++i) {
      char c = name[i];
      // Upper and lower case lie 32 apart in ASCII: 'L' is 76 and becomes 108, 'l', so "LEV" finds
      // "lev".
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      same = c == info.name[i];
    }
    if (same) return info.strategy;
  }
  return std::nullopt;
}

// Skips the common beginning, then tests whether one edit at the first difference makes the rest
// equal. It works on bytes, which are whole letters in Windows-1251.
bool WithinOneEdit(std::string_view a, std::string_view b) {
  // With the longer text in `a`, the unsigned subtraction below cannot wrap, and an insertion need
  // be looked for in `a` alone.
  if (a.size() < b.size()) std::swap(a, b);
  if (a.size() - b.size() > 1) return false;
  size_t i = 0;
  while (i < b.size() && a[i] == b[i]) ++i;
  if (i == b.size()) return true;  // equal, or one byte added at the end
  if (a.size() == b.size()) {
    // Replace byte i, or swap bytes i and i + 1.
    if (a.substr(i + 1) == b.substr(i + 1)) return true;
    // "form" and "from" differ first at i = 1; the bytes 'o' and 'r' are crossed there and the
    // rest, "m", is equal.
    return i + 1 < a.size() && a[i] == b[i + 1] && a[i + 1] == b[i] &&
           a.substr(i + 2) == b.substr(i + 2);
  }
  // "colour" and "color" differ first at i = 4: without its 'u' the longer one goes on with "r",
  // as the shorter one does.
  return a.substr(i + 1) == b.substr(i);  // byte i of the longer one inserted
}

// The count for texts_ is read from the member dictionary_, not from the parameter, which has been
// moved from by then; dictionary_ must therefore stay declared before texts_.
Database::Database(std::string name, std::string path, Dictionary dictionary, size_t cached_column)
    : name_(std::move(name)),
      path_(std::move(path)),
      dictionary_(std::move(dictionary)),
      cached_column_(cached_column),
      texts_(new std::atomic<const std::string*>[dictionary_.cards.count()]) {
  const CardStore& store = dictionary_.cards;
  for (int32_t n = 0; n < store.count(); ++n) texts_[n].store(nullptr, std::memory_order_relaxed);
  sorted_.reserve(store.count());
  for (int32_t n = 0; n < store.count(); ++n) {
    // A card without a headword is left out here, which is why no look-up through sorted_ can find
    // it.
    if (!HasHeadword(store.card(n))) continue;
    sorted_.push_back({HeadwordOf(store.folded_card(n)), n});
  }
  std::sort(sorted_.begin(), sorted_.end(), [](const Entry& x, const Entry& y) {
    return x.folded != y.folded ? x.folded < y.folded : x.card < y.card;
  });
}

Database::~Database() {
  // Relaxed order is enough because no other thread may still use the database at this point.
  // Slots never filled are null, and deleting null does nothing.
  for (int32_t n = 0; n < cards().count(); ++n) delete texts_[n].load(std::memory_order_relaxed);
}

// Threads that find the slot empty at the same moment may each run make(), so it has to give the
// same text every time for a card. One result is kept and the others are freed.
std::string Database::CachedText(int32_t n, size_t column,
                                 const std::function<std::string()>& make) const {
  if (column != cached_column_) return make();
  // Acquire pairs with the release in the exchange below, so a thread that sees the pointer also
  // sees the finished string behind it.
  const std::string* text = texts_[n].load(std::memory_order_acquire);
  if (text == nullptr) {
    auto made = std::make_unique<const std::string>(make());
    const std::string* expected = nullptr;
    if (texts_[n].compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel)) {
      text = made.release();
    } else {
      text = expected;  // another thread was first; its text is the same
    }
  }
  return *text;
}

std::string Database::Description() const {
  return "Tolkar dictionary " + name_ + ", " + std::to_string(cards().count()) + " cards";
}

std::string Database::FileName() const {
  const size_t slash = path_.rfind('/');
  return slash == std::string::npos ? path_ : path_.substr(slash + 1);
}

std::string_view Database::Headword(int32_t n) const { return HeadwordOf(cards().card(n)); }

// Every card with the headword is given, repeats included; Match is the one that thins them out.
std::vector<int32_t> Database::Define(std::string_view query) const {
  if (query.empty()) return {};
  // An indexed headword ends before its first separator, so a query that contains one could never
  // equal an entry of sorted_.
  if (query.find(kHeadwordSeparator) != std::string_view::npos) {
    // A query with two blanks in a row can still begin a card as the window compares it: ask
    // the window's own scan.
    std::vector<int32_t> exact;
    Scan(cards(), query, CardRange{0, cards().count() - 1}, ScanOptions{.fold = true},
         [&exact](int32_t card) { exact.push_back(card); });
    return exact;
  }
  return ByHeadword(Strategy::kExact, FoldCase(query));
}

std::vector<int32_t> Database::Match(Strategy strategy, std::string_view query,
                                     const std::stop_token& stop, HoldingCount* count) const {
  if (count != nullptr) *count = HoldingCount{};
  if (query.empty()) return {};
  for (const StrategyInfo& info : Strategies()) {
    if (info.strategy != strategy || !info.window) continue;
    if (cards().count() == 0) return {};
    const SearchRequest request{.query = query,
                                .mode = info.window->mode,
                                .fold = true,
                                .whole_word = info.window->whole_word};
    // The ranked strategies give at most kMatchLimit cards, the exact ones among them.
    const std::vector<int32_t> cards =
        SearchCards(dictionary_, request, info.window->forms ? &ProgramWordForms() : nullptr, stop);
    if (count != nullptr && !info.window->forms) {
      // Below the cap SearchCards gave every card holding the query (the exact ones and the
      // recorded rest).
      count->cards = static_cast<int64_t>(cards.size());
      if (cards.size() >= static_cast<size_t>(kMatchLimit)) {
        count->cards = CountHolding(query, info.window->whole_word, stop);
        count->capped = count->cards > static_cast<int64_t>(cards.size());
      }
    }
    std::vector<int32_t> found = Distinct(cards);
    if (found.size() > static_cast<size_t>(kMatchLimit)) found.resize(kMatchLimit);
    return found;
  }
  if (strategy == Strategy::kExact) return Distinct(Define(query));
  return Distinct(ByHeadword(strategy, FoldCase(query)));
}

int64_t Database::CountHolding(std::string_view query, bool whole_word,
                               const std::stop_token& stop) const {
  if (stop.stop_requested() || cards().count() == 0) return 0;
  // The scan counts what its limit leaves out: the exact cards, the recorded and the rest.
  int64_t exact = 0;
  const ScanOptions options{.fold = true, .whole_word = whole_word};
  const ScanResult scan = Scan(cards(), query, CardRange{0, cards().count() - 1}, options,
                               [&exact](int32_t) { ++exact; });
  return exact + scan.matches.count() + scan.passed_over;
}

std::vector<int32_t> Database::ByHeadword(Strategy strategy, std::string_view folded_query) const {
  std::vector<int32_t> found;
  if (strategy == Strategy::kExact || strategy == Strategy::kPrefix) {
    auto first = std::lower_bound(sorted_.begin(), sorted_.end(), folded_query,
                                  [](const Entry& e, std::string_view v) { return e.folded < v; });
    for (auto it = first; it != sorted_.end(); ++it) {
      if (strategy == Strategy::kExact ? it->folded != folded_query
                                       : !it->folded.starts_with(folded_query))
        break;
      found.push_back(it->card);
    }
  } else {
    for (const Entry& e : sorted_) {
      bool hit = false;
      switch (strategy) {
        case Strategy::kSubstring:
          hit = e.folded.size() >= folded_query.size() &&
                FindBytes(folded_query, e.folded) != std::string_view::npos;
          break;
        case Strategy::kSuffix:
          hit = e.folded.ends_with(folded_query);
          break;
        case Strategy::kLev:
          hit = WithinOneEdit(e.folded, folded_query);
          break;
        default:
          break;
      }
      if (hit) found.push_back(e.card);
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<int32_t> Database::Distinct(const std::vector<int32_t>& found) const {
  std::unordered_set<std::string_view> seen;
  std::vector<int32_t> kept;
  kept.reserve(found.size());
  for (const int32_t n : found) {
    if (seen.insert(Headword(n)).second) kept.push_back(n);
  }
  return kept;
}

}  // namespace tolkar
