// A SearchWindow for tests: plain fields for the controls, a RecordingView, and a log of what
// the search did to the window, in order.
#ifndef TOLKAR_TESTS_SUPPORT_FAKE_SEARCH_WINDOW_H_
#define TOLKAR_TESTS_SUPPORT_FAKE_SEARCH_WINDOW_H_

#include <functional>
#include <string>
#include <vector>

#include "search/search_window.h"
#include "support/recording_view.h"

namespace tolkar {

class FakeSearchWindow : public SearchWindow {
 public:
  std::string QueryText() const override { return query; }
  SearchMode CheckedMode() const override { return mode; }
  bool IgnoreCase() const override { return ignore_case; }
  bool WholeWordApplies() const override { return whole_word_checked && whole_word_visible; }
  bool HistoryContains(std::string_view q) const override;
  void HistoryAppend(std::string_view q) override { history.emplace_back(q); }
  void SetCaption(std::string_view c) override;
  void SetBusyCursor(bool busy) override;
  void StartAnimation() override;
  void StopAnimation() override;
  void SetProgressTimer(bool enabled) override;
  void ProcessEvents() override;
  RichTextView& ResultView() override { return view; }
  SearchShared& Shared() override { return shared; }

  // The controls (Windows-1251 text).
  std::string query;
  SearchMode mode = SearchMode::kExact;
  bool ignore_case = true;
  bool whole_word_checked = false;
  bool whole_word_visible = false;
  std::vector<std::string> history;

  // What the window shows.
  std::string caption = "Tolkar";
  bool busy = false;
  bool animating = false;
  bool timer_enabled = false;
  int pumps = 0;
  RecordingView view;
  SearchShared shared;

  // Runs inside every ProcessEvents, to act as a handler would (Esc, a new search, ...).
  std::function<void()> on_pump;

  // One entry per call: "caption TEXT" (UTF-8), "busy 1|0", "anim start|stop", "timer 1|0",
  // "pump".
  std::vector<std::string> log;
};

}  // namespace tolkar

#endif  // TOLKAR_TESTS_SUPPORT_FAKE_SEARCH_WINDOW_H_
