// The selection watch: a word the user selects in any window (the X selection PRIMARY) is looked
// up once it has stayed selected for one tick. It is off unless the program is started with
// --watch-selection, and it changes nothing of the window's look. A selection the program owns
// (text selected in its own view or query box) is never looked up.
#ifndef TOLKAR_UI_SELECTION_WATCH_H_
#define TOLKAR_UI_SELECTION_WATCH_H_

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tolkar {

// The rules of the watch, one tick at a time, without the toolkit. Text is Windows-1251.
class SelectionSettle {
 public:
  // Takes the selection at a tick: its text, or nullopt when the program owns it. Returns the
  // query to search (the first line, trimmed and folded as the clipboard watch makes it) when
  // the selection is the same as at the tick before, differs from the one searched last and is
  // at most `max_length` bytes; otherwise "". The selection at the first tick is the one that
  // was there before the watch started: it is taken as searched.
  // Example: ticks "cat", "cat" give "", ""; then "Dog", "Dog" give "", "dog".
  std::string Tick(const std::optional<std::string>& selection, size_t max_length);

 private:
  bool started_ = false;
  std::optional<std::string> seen_;  // the selection at the tick before
  std::string searched_;             // the selection looked up last
};

class SelectionWatch : public QObject {
  Q_OBJECT

 public:
  // What the watch reads at each tick: the selection's text, or nullopt when the program owns
  // it. By default the system's selection through QClipboard.
  using Reader = std::function<std::optional<std::string>()>;

  // Watches while it lives, one tick every `interval_ms`; each query goes to `search`.
  SelectionWatch(QObject* parent, int interval_ms, size_t max_length,
                 std::function<void(const std::string&)> search, Reader read = nullptr);

  // Whether the watch can work on this platform; when not, `why` says why in one line. It needs
  // a selection the platform offers; on native Wayland a client is not told of selections made
  // while it is unfocused, so it is off there (the program runs through XWayland where it can).
  static bool Available(QString* why);

  void Stop() { timer_.stop(); }

 private:
  void OnTick();

  QTimer timer_;
  size_t max_length_;
  std::function<void(const std::string&)> search_;
  Reader read_;
  SelectionSettle settle_;
};

}  // namespace tolkar

#endif  // TOLKAR_UI_SELECTION_WATCH_H_
