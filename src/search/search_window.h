// The window as the search uses it: the query box, the mode and options, the history, the busy
// indicators, the progress timer, the event pump and the result view. All text is Windows-1251.
// The window implements it on its controls, the console on its options; tests implement it with
// a recording fake. A front end writes the query, the options, the view and the shared state;
// the history and the busy indicators have defaults that do nothing.
#ifndef TOLKAR_SEARCH_SEARCH_WINDOW_H_
#define TOLKAR_SEARCH_SEARCH_WINDOW_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "presentation/rich_text_view.h"

namespace tolkar {

enum class SearchMode { kExact, kPartOfWord, kInTranslation };

// The output counters the progress caption shows. Set before each written entry, never reset.
struct SearchProgress {
  int32_t found = 0;      // entries ranked
  int32_t shown = 0;      // index of the entry being written
  int32_t remaining = 0;  // found - shown
};

// State that outlives a search: owned by the window, shared by the search and the handlers.
struct SearchShared {
  bool interrupt_flag = false;  // set by Esc, cleared by the search
  SearchProgress progress;
};

class SearchWindow {
 public:
  virtual ~SearchWindow() = default;

  // The text of the query box as it stands, untrimmed.
  virtual std::string QueryText() const = 0;
  // The checked mode. Read afresh whenever the search needs it: a handler run from the event
  // pump may change it.
  virtual SearchMode CheckedMode() const = 0;
  // "ignore case" is checked.
  virtual bool IgnoreCase() const = 0;
  // "whole word" is checked and visible.
  virtual bool WholeWordApplies() const = 0;

  // The history list of the query box, compared byte for byte. By default there is none: it
  // holds nothing, and what is appended is dropped.
  virtual bool HistoryContains(std::string_view /*query*/) const { return false; }
  virtual void HistoryAppend(std::string_view /*query*/) {}

  // The calls below show the user that a search runs and let the user stop it. Each does
  // nothing by default: a front end without a caption, a cursor or an event loop (the console)
  // writes none of them.
  virtual void SetCaption(std::string_view /*caption*/) {}
  // The busy cursor for the whole screen: set, or back to the default. Not stacked.
  virtual void SetBusyCursor(bool /*busy*/) {}
  // The find animation: shown then started; stopped then hidden.
  virtual void StartAnimation() {}
  virtual void StopAnimation() {}
  // The progress timer, whose ticks call ProgressCaption.
  virtual void SetProgressTimer(bool /*enabled*/) {}
  // Handles every pending window event. Any handler, a new search included, may run inside.
  virtual void ProcessEvents() {}

  virtual RichTextView& ResultView() = 0;
  virtual SearchShared& Shared() = 0;
};

}  // namespace tolkar

#endif  // TOLKAR_SEARCH_SEARCH_WINDOW_H_
