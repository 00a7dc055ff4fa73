// The window as the search sees it, for the console: the query, mode and options come from the
// command line; caption, cursor, animation and progress timer have nothing to show and do
// nothing; the event pump flushes the output (for a reader at a terminal) and delivers a pending
// Ctrl+C as the window's Esc.
#ifndef TOLKAR_LOOKUP_TERMINAL_WINDOW_H_
#define TOLKAR_LOOKUP_TERMINAL_WINDOW_H_

#include <functional>
#include <string>
#include <string_view>

#include "lookup/terminal_view.h"
#include "search/search_modes.h"
#include "search/search_window.h"

namespace tolkar {

struct TerminalWindowOptions {
  std::string query;  // Windows-1251, untrimmed
  SearchMode mode = SearchMode::kExact;
  bool ignore_case = true;
  // Whole word is asked for. It applies only in a mode whose row says so (InTranslation),
  // where the window shows its check box.
  bool whole_word = false;
  // The pump flushes the output after each card, so a reader at a terminal sees the cards come;
  // into a pipe or a file the stream writes when its buffer is full and at the end.
  bool flush_each_card = true;
};

class TerminalWindow : public SearchWindow {
 public:
  // `take_interrupt` is asked at every pump whether an interrupt is pending (and takes it);
  // it may be empty. REQUIRES: `view` outlives the window.
  TerminalWindow(TerminalWindowOptions options, TerminalView& view,
                 std::function<bool()> take_interrupt);

  std::string QueryText() const override { return options_.query; }
  SearchMode CheckedMode() const override { return options_.mode; }
  bool IgnoreCase() const override { return options_.ignore_case; }
  bool WholeWordApplies() const override {
    return options_.whole_word && RuleOf(options_.mode).whole_word;
  }
  void ProcessEvents() override;
  RichTextView& ResultView() override { return view_; }
  SearchShared& Shared() override { return shared_; }

  // True once a pump has handed an interrupt to the search, which then stops after the card
  // it has just written and appends its interrupt line.
  bool interrupted() const { return interrupted_; }

 private:
  TerminalWindowOptions options_;
  TerminalView& view_;
  std::function<bool()> take_interrupt_;
  SearchShared shared_;
  bool interrupted_ = false;
};

}  // namespace tolkar

#endif  // TOLKAR_LOOKUP_TERMINAL_WINDOW_H_
