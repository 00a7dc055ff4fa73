/*
 * Polls the selection on a timer and hands a query to the search callback once the same first line
 * has been read at two ticks running. Each timeout goes reader, then SelectionSettle::Tick, then
 * callback; what was seen and searched before lives in the settle state between ticks.
 */
#include "ui/selection_watch.h"

#include <QClipboard>
#include <QGuiApplication>
#include <utility>

#include "ui/clipboard_watch.h"
#include "ui/qt_cp1251.h"

namespace tolkar {

std::string SelectionSettle::Tick(const std::optional<std::string>& selection, size_t max_length) {
  if (!selection) {
    // The program's own selection: neither looked up nor waited for.
    seen_.reset();
    return {};
  }
  const std::string line(FirstLine(*selection));
  if (!started_) {
    started_ = true;
    seen_ = searched_ = line;
    return {};
  }
  // An empty seen_ differs from every line, even an empty one, so a selection following the
  // program's own waits a full tick too.
  if (seen_ != line) {
    seen_ = line;  // changed: it is looked up if it stays until the next tick
    return {};
  }
  // An overlong line leaves searched_ alone: after "cat", a long line, then "cat" again, nothing
  // is searched.
  if (line == searched_ || line.size() > max_length) return {};
  searched_ = line;
  return ClipboardQuery(line);
}

SelectionWatch::SelectionWatch(QObject* parent, int interval_ms, size_t max_length,
                               std::function<void(const std::string&)> search, Reader read)
    : QObject(parent), max_length_(max_length), search_(std::move(search)), read_(std::move(read)) {
  if (!read_) {
    read_ = []() -> std::optional<std::string> {
      const QClipboard* clipboard = QGuiApplication::clipboard();
      if (clipboard->ownsSelection()) return std::nullopt;
      return FromQString(clipboard->text(QClipboard::Selection));
    };
  }
  timer_.setInterval(interval_ms);
  connect(&timer_, &QTimer::timeout, this, &SelectionWatch::OnTick);
  timer_.start();
}

bool SelectionWatch::Available(QString* why) {
  // Tested before supportsSelection(), so native Wayland is refused whatever the clipboard
  // reports. `why` is written on both refusals and must not be null.
  if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
    *why = QStringLiteral(
        "the selection is not watched on native Wayland, where a window is not told of "
        "selections made while it is in the background; run Tolkar through XWayland "
        "(QT_QPA_PLATFORM=xcb)");
    return false;
  }
  if (!QGuiApplication::clipboard()->supportsSelection()) {
    *why = QStringLiteral("this platform (%1) has no selection to watch")
               .arg(QGuiApplication::platformName());
    return false;
  }
  return true;
}

void SelectionWatch::OnTick() {
  const std::string query = settle_.Tick(read_(), max_length_);
  if (!query.empty()) search_(query);
}

}  // namespace tolkar
