// The window as the search uses it: the query box, the mode and options, the history, the busy
// indicators, the progress timer, the event pump and the result view. All text is Windows-1251.
// The window implements it on its controls; tests implement it with a recording fake.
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

  // The history list of the query box, compared byte for byte.
  virtual bool HistoryContains(std::string_view query) const = 0;
  virtual void HistoryAppend(std::string_view query) = 0;

  virtual void SetCaption(std::string_view caption) = 0;
  // The busy cursor for the whole screen: set, or back to the default. Not stacked.
  virtual void SetBusyCursor(bool busy) = 0;
  // The find animation: shown then started; stopped then hidden.
  virtual void StartAnimation() = 0;
  virtual void StopAnimation() = 0;
  // The progress timer, whose ticks call ProgressCaption.
  virtual void SetProgressTimer(bool enabled) = 0;
  // Handles every pending window event. Any handler, a new search included, may run inside.
  virtual void ProcessEvents() = 0;

  virtual RichTextView& ResultView() = 0;
  virtual SearchShared& Shared() = 0;
};

}  // namespace tolkar

#endif  // TOLKAR_SEARCH_SEARCH_WINDOW_H_
