#include "search/run_search.h"

#include <algorithm>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "presentation/card_formatter.h"
#include "presentation/forms_heading.h"
#include "presentation/markup_renderer.h"
#include "presentation/search_lines.h"
#include "search/rank.h"
#include "search/scan.h"
#include "search/search_modes.h"
#include "text/cp1251_literal.h"
#include "text/fold.h"

namespace tolkar {
namespace {

constexpr std::string_view kCaptionPrefix = "Tolkar: ";
constexpr std::string_view kInterruptLine = " прервано пользователем .."_cp1251;

// The progress caption: "Tolkar статей нашел:" found " вывел:" shown " осталось: " remaining
// " <Esc> - прервать ".
constexpr std::string_view kProgressFound = "Tolkar статей нашел:"_cp1251;
constexpr std::string_view kProgressShown = " вывел:"_cp1251;
constexpr std::string_view kProgressRemaining = " осталось: "_cp1251;
constexpr std::string_view kProgressEnd = " <Esc> - прервать "_cp1251;

std::string FinalCaption(std::string_view query) {
  std::string caption(kCaptionPrefix);
  caption += query;
  return caption;
}

// The ends of a search. Each end puts the window back to idle in the order its own steps
// follow; when something throws while the search runs (out of memory, a failing handler inside
// the event pump), the destructor does it, so no busy cursor or open batch outlives the search.
class IdleOnUnwind {
 public:
  IdleOnUnwind(SearchWindow& window, std::string_view query) : window_(window), query_(query) {}
  IdleOnUnwind(const IdleOnUnwind&) = delete;
  IdleOnUnwind& operator=(const IdleOnUnwind&) = delete;
  ~IdleOnUnwind() {
    if (!armed_) return;
    for (; batches_ > 0; --batches_) window_.ResultView().EndBatch();
    if (timer_) window_.SetProgressTimer(false);
    window_.SetBusyCursor(false);
    window_.StopAnimation();
  }

  void BeginBatch() {
    window_.ResultView().BeginBatch();
    ++batches_;
  }
  void EndBatch() {
    window_.ResultView().EndBatch();
    --batches_;
  }
  void StartTimer() {
    window_.SetProgressTimer(true);
    timer_ = true;
  }

  // Mode Exact found its exact card. The interrupt flag is left as it was.
  void EndOnExactCard() {
    armed_ = false;
    window_.SetBusyCursor(false);
    window_.SetCaption(FinalCaption(query_));
    window_.StopAnimation();
  }
  // Mode Exact wrote the no-exact line. The caption is left as it was.
  void EndOnNoExact() {
    armed_ = false;
    window_.SetBusyCursor(false);
    window_.StopAnimation();
    window_.Shared().interrupt_flag = false;
  }
  // Esc during the output.
  void EndInterrupted() {
    armed_ = false;
    window_.SetBusyCursor(false);
    window_.ResultView().AppendLine(kInterruptLine);
    EndBatch();
    window_.SetProgressTimer(false);
    window_.Shared().interrupt_flag = false;
    window_.SetCaption(FinalCaption(query_));
    window_.StopAnimation();
  }
  // The output ran to its end.
  void EndNormally() {
    armed_ = false;
    window_.SetProgressTimer(false);
    window_.SetCaption(FinalCaption(query_));
    window_.StopAnimation();
    window_.Shared().interrupt_flag = false;
    window_.SetBusyCursor(false);
    EndBatch();
  }

 private:
  SearchWindow& window_;
  std::string_view query_;
  bool armed_ = true;
  int batches_ = 0;
  bool timer_ = false;
};

FormsQuestion QuestionOf(const ModeRule& rule, std::string_view query, bool fold,
                         const std::vector<int32_t>& shown) {
  FormsQuestion question;
  question.query = query;
  question.fold = fold;
  question.english = rule.english_forms;
  question.russian = rule.russian_forms;
  question.russian_best = rule.ends_on_exact;
  question.shown = shown;
  return question;
}

bool Written(const ModeRule& rule, int32_t kind) {
  return rule.shown == EntriesShown::kAll ||
         (rule.shown == EntriesShown::kHeadwordMatches && kind == kHeadwordMatch);
}

// How many cards that the mode of `rule` writes the limit of MatchList left out of `scan`.
int32_t LeftOut(const ModeRule& rule, const ScanResult& scan) {
  switch (rule.shown) {
    case EntriesShown::kNone:
      return 0;
    case EntriesShown::kHeadwordMatches:
      return scan.passed_over_in_headword;
    case EntriesShown::kAll:
      return scan.passed_over;
  }
  return 0;
}

// Writes `groups` after the search's own output: each group's heading after an empty line,
// then its cards, an empty line between two cards, the events pumped after each card. Returns
// true when Esc stopped them (the flag is left set for the caller's end).
bool WriteAdditions(SearchWindow& window, const Dictionary& dictionary,
                    const std::vector<FormsGroup>& groups, SearchOutcome& outcome) {
  RichTextView& view = window.ResultView();
  for (const FormsGroup& group : groups) {
    view.AppendEmptyLine();
    RenderMarkup(view, FormsHeadingMarkup(group));
    for (size_t i = 0; i < group.cards.size(); ++i) {
      if (i > 0) view.AppendEmptyLine();
      RenderMarkup(view, FormatCard(dictionary.cards.card(group.cards[i]), group.word,
                                    group.whole_word ? QueryHighlight::kWholeWords
                                                     : QueryHighlight::kEverywhere));
      ++outcome.added_cards;
      window.ProcessEvents();
      if (window.Shared().interrupt_flag) return true;
    }
  }
  return false;
}

// The additions after an end that has no output stage (mode Exact): when there are some, a
// batch of their own, and an Esc pressed before them has no effect; when Esc stops them, the
// interrupt line is written and the flag cleared. With none, nothing at all happens.
void WriteAdditionsAfterExact(SearchWindow& window, IdleOnUnwind& unwind,
                              const Dictionary& dictionary, const WordForms& forms,
                              const FormsQuestion& question, SearchOutcome& outcome) {
  const std::vector<FormsGroup> groups = forms.Additions(dictionary, question);
  if (groups.empty()) return;
  window.Shared().interrupt_flag = false;
  unwind.BeginBatch();
  if (WriteAdditions(window, dictionary, groups, outcome)) {
    window.ResultView().AppendLine(kInterruptLine);
  }
  unwind.EndBatch();
  window.Shared().interrupt_flag = false;
}

}  // namespace

SearchOutcome RunSearch(SearchWindow& window, const Dictionary& dictionary,
                        const WordForms* forms) {
  SearchOutcome outcome;
  // The query is copied: the window's text may change under a handler run from the pump.
  const std::string query(TrimQuery(window.QueryText()));
  if (query.empty()) return outcome;

  window.StartAnimation();
  if (!window.HistoryContains(query)) window.HistoryAppend(query);
  RichTextView& view = window.ResultView();
  view.Clear();
  window.SetBusyCursor(true);
  IdleOnUnwind unwind(window, query);

  // No window events are handled until the output, so the mode and the options read here hold
  // for the whole scan.
  const SearchMode mode = window.CheckedMode();
  const ModeRule& rule = RuleOf(mode);
  const CardStore& cards = dictionary.cards;
  const CardRange range = ScanRange(cards, dictionary.index, query, mode);
  ScanOptions options;
  options.fold = window.IgnoreCase();
  options.whole_word = window.WholeWordApplies();
  options.stop_on_exact = rule.ends_on_exact;
  // A mode that writes none of its entries needs only to know whether any card holds the query
  // (for the not-found line): a short Russian word is in nearly every card.
  options.first_match_only = rule.shown == EntriesShown::kNone && rule.ends_on_exact;
  std::vector<int32_t> shown;
  const ScanResult scan = Scan(cards, query, range, options, [&](int32_t card) {
    RenderMarkup(view, FormatCard(cards.card(card), query));
    shown.push_back(card);
  });
  outcome.cards = static_cast<int32_t>(shown.size());

  if (scan.stopped_on_exact) {
    if (forms != nullptr) {
      WriteAdditionsAfterExact(window, unwind, dictionary, *forms,
                               QuestionOf(rule, query, options.fold, shown), outcome);
    }
    unwind.EndOnExactCard();
    return outcome;
  }

  // This search's own list: a search started from the pump below ranks into another one.
  const ResultList results = RankMatches(cards, scan.matches, query);

  SearchShared& shared = window.Shared();
  if (scan.exact_card < 0 && !HasCyrillic(query)) {
    RenderMarkup(view, NoExactLine(query));
    if (RuleOf(window.CheckedMode()).ends_on_exact) {
      if (forms != nullptr) {
        WriteAdditionsAfterExact(window, unwind, dictionary, *forms,
                                 QuestionOf(rule, query, options.fold, shown), outcome);
      }
      unwind.EndOnNoExact();
      return outcome;
    }
  }

  // An Esc pressed before the output started has no effect.
  shared.interrupt_flag = false;
  unwind.BeginBatch();
  unwind.StartTimer();
  for (int32_t i = 0; i < results.count(); ++i) {
    const dicCard& entry = results.entry(i);
    // The mode is read per entry: the user may check another one during the pump.
    if (Written(RuleOf(window.CheckedMode()), entry.kind)) {
      shared.progress = SearchProgress{results.count(), i, results.count() - i};
      view.AppendEmptyLine();
      RenderMarkup(view, entry.text);
      shown.push_back(results.card(i));
      ++outcome.cards;
      window.ProcessEvents();
    }
    if (shared.interrupt_flag) {
      unwind.EndInterrupted();
      return outcome;
    }
  }
  if (results.count() == 0) RenderMarkup(view, NotFoundLine(query));
  // Ours, after the output: how many cards the limit of the list left out.
  if (const int32_t left_out = LeftOut(RuleOf(window.CheckedMode()), scan); left_out > 0) {
    view.AppendEmptyLine();
    RenderMarkup(view, CapLine(query, outcome.cards, outcome.cards + left_out));
  }
  if (forms != nullptr &&
      WriteAdditions(window, dictionary,
                     forms->Additions(dictionary, QuestionOf(rule, query, options.fold, shown)),
                     outcome)) {
    unwind.EndInterrupted();
    return outcome;
  }
  unwind.EndNormally();
  return outcome;
}

namespace {

// Scan for a search that may be stopped from another thread: without a stop token one scan of
// `range`; with one, a piece of kCardsPerStopCheck cards at a time, looking at the token between
// pieces. The matches of the pieces, in card order, are what one scan records, up to the same
// limit, and the first exact card still ends a scan that stops on it. The cards passed over are
// not counted across pieces: SearchCards does not say them.
ScanResult ScanUntilStopped(const CardStore& cards, std::string_view query, CardRange range,
                            const ScanOptions& options, const ExactCardSink& on_exact,
                            const std::stop_token& stop) {
  if (!stop.stop_possible()) return Scan(cards, query, range, options, on_exact);
  ScanResult all;
  for (int32_t first = range.first; first <= range.last && !stop.stop_requested();
       first += kCardsPerStopCheck) {
    const int32_t last = std::min(range.last, first + kCardsPerStopCheck - 1);
    ScanResult piece = Scan(cards, query, CardRange{first, last}, options, on_exact);
    if (piece.exact_card >= 0) all.exact_card = piece.exact_card;
    if (piece.stopped_on_exact) {
      all.stopped_on_exact = true;
      all.matches = MatchList();
      break;
    }
    for (int32_t i = 0; i < piece.matches.count() && !all.matches.full(); ++i) {
      const MatchEntry& e = piece.matches.entry(i);
      all.matches.Record(e.position, e.card);
    }
  }
  return all;
}

}  // namespace

std::vector<int32_t> SearchCards(const Dictionary& dictionary, const SearchRequest& request,
                                 const WordForms* forms, const std::stop_token& stop) {
  const ModeRule& rule = RuleOf(request.mode);
  const CardStore& cards = dictionary.cards;
  ScanOptions options;
  options.fold = request.fold;
  options.whole_word = request.whole_word && rule.whole_word;
  options.stop_on_exact = rule.ends_on_exact;
  std::vector<int32_t> shown;
  // A mode that shows no ranked entries scans for its exact cards only, and there are none when
  // no card begins with the query's letter ("а" in a dictionary of English headwords).
  const bool exact_only = rule.shown == EntriesShown::kNone;
  const ScanResult scan =
      exact_only && NoCardBeginsWith(dictionary.index, request.query)
          ? ScanResult()
          : ScanUntilStopped(
                cards, request.query,
                ScanRange(cards, dictionary.index, request.query, request.mode), options,
                [&shown](int32_t card) { shown.push_back(card); }, stop);
  if (!scan.stopped_on_exact && rule.shown != EntriesShown::kNone) {
    for (const int32_t i : RankOrder(scan.matches)) {
      const MatchEntry& match = scan.matches.entry(i);
      if (Written(rule, MatchKindOf(cards.card(match.card), match.position))) {
        shown.push_back(match.card);
      }
    }
  }
  if (forms == nullptr || stop.stop_requested()) return shown;
  std::vector<int32_t> all = shown;
  for (const FormsGroup& group :
       forms->Additions(dictionary, QuestionOf(rule, request.query, request.fold, shown))) {
    all.insert(all.end(), group.cards.begin(), group.cards.end());
  }
  return all;
}

std::string_view TrimQuery(std::string_view query_text) {
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  size_t begin = 0;
  size_t end = query_text.size();
  while (begin < end && blank(query_text[begin])) ++begin;
  while (end > begin && blank(query_text[end - 1])) --end;
  return query_text.substr(begin, end - begin);
}

std::string ProgressCaption(const SearchProgress& progress) {
  std::string caption(kProgressFound);
  caption += std::to_string(progress.found);
  caption += kProgressShown;
  caption += std::to_string(progress.shown);
  caption += kProgressRemaining;
  caption += std::to_string(progress.remaining);
  caption += kProgressEnd;
  return caption;
}

void OnEscapeReleased(SearchShared& shared) {
  if (!shared.interrupt_flag) shared.interrupt_flag = true;
}

}  // namespace tolkar
