#include "lookup/terminal_window.h"

#include <utility>

#include "search/run_search.h"

namespace tolkar {

TerminalWindow::TerminalWindow(TerminalWindowOptions options, TerminalView& view,
                               std::function<bool()> take_interrupt)
    : options_(std::move(options)), view_(view), take_interrupt_(std::move(take_interrupt)) {}

void TerminalWindow::ProcessEvents() {
  // The pump runs once after each written card: the place where the reader sees the cards
  // come, and where Ctrl+C reaches the search.
  if (options_.flush_each_card) view_.Flush();
  if (take_interrupt_ && take_interrupt_()) {
    OnEscapeReleased(shared_);
    interrupted_ = true;
  }
}

}  // namespace tolkar
