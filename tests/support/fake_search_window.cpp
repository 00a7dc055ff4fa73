/*
 * Keeps a test's picture of the window: the setters and animation calls update a public field,
 * then append an entry to the one log, so tests can check the end state and the order of calls.
 */
#include "support/fake_search_window.h"

#include "support/w.h"

namespace tolkar {

bool FakeSearchWindow::HistoryContains(std::string_view q) const {
  for (const std::string& item : history) {
    if (item == q) return true;
  }
  return false;
}

void FakeSearchWindow::SetCaption(std::string_view c) {
  caption = std::string(c);
  log.push_back("caption " + U(c));
}

void FakeSearchWindow::SetBusyCursor(bool b) {
  busy = b;
  log.push_back(b ? "busy 1" : "busy 0");
}

void FakeSearchWindow::StartAnimation() {
  animating = true;
  log.push_back("anim start");
}

void FakeSearchWindow::StopAnimation() {
  animating = false;
  log.push_back("anim stop");
}

void FakeSearchWindow::SetProgressTimer(bool enabled) {
  timer_enabled = enabled;
  log.push_back(enabled ? "timer 1" : "timer 0");
}

void FakeSearchWindow::ProcessEvents() {
  ++pumps;
  log.push_back("pump");
  // Runs after the count and the entry, so whatever the hook logs follows its "pump".
  if (on_pump) on_pump();
}

}  // namespace tolkar
