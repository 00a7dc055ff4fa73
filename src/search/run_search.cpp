#include "search/run_search.h"

#include <string>
#include <string_view>

#include "presentation/card_formatter.h"
#include "presentation/markup_renderer.h"
#include "search/rank.h"
#include "search/scan.h"
#include "text/fold.h"

namespace tolkar {
namespace {

constexpr std::string_view kCaptionPrefix = "Tolkar: ";
constexpr std::string_view kRedLineOpen = "<color=clRed> <i> <b>";
// "</b></color> = точного соответствия не найдено!(No exact word found!)<i>"
constexpr std::string_view kNoExactTail =
    "</b></color> = \xF2\xEE\xF7\xED\xEE\xE3\xEE \xF1\xEE\xEE\xF2\xE2\xE5\xF2\xF1\xF2\xE2\xE8\xFF"
    " \xED\xE5 \xED\xE0\xE9\xE4\xE5\xED\xEE!(No exact word found!)<i>";
// "</b></color> = слово в переводе не найдено!(No word found!)<i>"
constexpr std::string_view kNotFoundTail =
    "</b></color> = \xF1\xEB\xEE\xE2\xEE \xE2 \xEF\xE5\xF0\xE5\xE2\xEE\xE4\xE5"
    " \xED\xE5 \xED\xE0\xE9\xE4\xE5\xED\xEE!(No word found!)<i>";
// " прервано пользователем .."
constexpr std::string_view kInterruptLine =
    " \xEF\xF0\xE5\xF0\xE2\xE0\xED\xEE \xEF\xEE\xEB\xFC\xE7\xEE\xE2\xE0\xF2\xE5\xEB\xE5\xEC ..";

// The progress caption: "Tolkar статей нашел:" found " вывел:" shown " осталось: " remaining
// " <Esc> - прервать ".
constexpr std::string_view kProgressFound = "Tolkar \xF1\xF2\xE0\xF2\xE5\xE9 \xED\xE0\xF8\xE5\xEB:";
constexpr std::string_view kProgressShown = " \xE2\xFB\xE2\xE5\xEB:";
constexpr std::string_view kProgressRemaining = " \xEE\xF1\xF2\xE0\xEB\xEE\xF1\xFC: ";
constexpr std::string_view kProgressEnd = " <Esc> - \xEF\xF0\xE5\xF0\xE2\xE0\xF2\xFC ";

std::string RedLine(std::string_view query, std::string_view tail) {
  std::string line(kRedLineOpen);
  line += query;
  line += tail;
  return line;
}

std::string FinalCaption(std::string_view query) {
  std::string caption(kCaptionPrefix);
  caption += query;
  return caption;
}

// Puts the window back to idle when something throws while the search runs (out of memory, a
// failing handler inside the event pump), so no busy cursor or open batch outlives it.
class IdleOnUnwind {
 public:
  explicit IdleOnUnwind(SearchWindow& window) : window_(window) {}
  IdleOnUnwind(const IdleOnUnwind&) = delete;
  IdleOnUnwind& operator=(const IdleOnUnwind&) = delete;
  ~IdleOnUnwind() {
    if (!armed_) return;
    if (in_batch_) window_.ResultView().EndBatch();
    if (timer_) window_.SetProgressTimer(false);
    window_.SetBusyCursor(false);
    window_.StopAnimation();
  }
  void BatchBegun() { in_batch_ = true; }
  void TimerStarted() { timer_ = true; }
  void Disarm() { armed_ = false; }

 private:
  SearchWindow& window_;
  bool armed_ = true;
  bool in_batch_ = false;
  bool timer_ = false;
};

}  // namespace

void RunSearch(SearchWindow& window, const Dictionary& dictionary) {
  // The query is copied: the window's text may change under a handler run from the pump.
  const std::string query(TrimQuery(window.QueryText()));
  if (query.empty()) return;

  window.StartAnimation();
  if (!window.HistoryContains(query)) window.HistoryAppend(query);
  RichTextView& view = window.ResultView();
  view.Clear();
  window.SetBusyCursor(true);
  IdleOnUnwind unwind(window);

  // No window events are handled until the output, so the mode and the options read here hold
  // for the whole scan.
  const SearchMode mode = window.CheckedMode();
  const CardStore& cards = dictionary.cards;
  const CardRange range = ScanRange(cards, dictionary.index, query, mode);
  ScanOptions options;
  options.fold = window.IgnoreCase();
  options.whole_word = window.WholeWordApplies();
  options.stop_on_exact = mode == SearchMode::kExact;
  const ScanResult scan = Scan(cards, query, range, options, [&](int32_t card) {
    RenderMarkup(view, FormatCard(cards.card(card), query));
  });

  if (scan.stopped_on_exact) {
    unwind.Disarm();
    window.SetBusyCursor(false);
    window.SetCaption(FinalCaption(query));
    window.StopAnimation();
    return;
  }

  // This search's own list: a search started from the pump below ranks into another one.
  const ResultList results = RankMatches(cards, scan.matches, query);

  SearchShared& shared = window.Shared();
  if (scan.exact_card < 0 && !HasCyrillic(query)) {
    RenderMarkup(view, NoExactLine(query));
    if (window.CheckedMode() == SearchMode::kExact) {
      unwind.Disarm();
      window.SetBusyCursor(false);
      window.StopAnimation();
      shared.interrupt_flag = false;
      return;
    }
  }

  // An Esc pressed before the output started has no effect.
  shared.interrupt_flag = false;
  view.BeginBatch();
  unwind.BatchBegun();
  window.SetProgressTimer(true);
  unwind.TimerStarted();
  for (int32_t i = 0; i < results.count(); ++i) {
    const dicCard& entry = results.entry(i);
    // The mode is read per entry: the user may check another one during the pump.
    const SearchMode now = window.CheckedMode();
    const bool written = now == SearchMode::kInTranslation ||
                         (now == SearchMode::kPartOfWord && entry.kind == kHeadwordMatch);
    if (written) {
      shared.progress = SearchProgress{results.count(), i, results.count() - i};
      view.AppendEmptyLine();
      RenderMarkup(view, entry.text);
      window.ProcessEvents();
    }
    if (shared.interrupt_flag) {
      unwind.Disarm();
      window.SetBusyCursor(false);
      view.AppendLine(kInterruptLine);
      view.EndBatch();
      window.SetProgressTimer(false);
      shared.interrupt_flag = false;
      window.SetCaption(FinalCaption(query));
      window.StopAnimation();
      return;
    }
  }
  if (results.count() == 0) RenderMarkup(view, NotFoundLine(query));

  unwind.Disarm();
  window.SetProgressTimer(false);
  window.SetCaption(FinalCaption(query));
  window.StopAnimation();
  shared.interrupt_flag = false;
  window.SetBusyCursor(false);
  view.EndBatch();
}

std::string_view TrimQuery(std::string_view query_text) {
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  size_t begin = 0;
  size_t end = query_text.size();
  while (begin < end && blank(query_text[begin])) ++begin;
  while (end > begin && blank(query_text[end - 1])) --end;
  return query_text.substr(begin, end - begin);
}

std::string NoExactLine(std::string_view query) { return RedLine(query, kNoExactTail); }
std::string NotFoundLine(std::string_view query) { return RedLine(query, kNotFoundTail); }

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
