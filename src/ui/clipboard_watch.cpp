/*
 * Prepares clipboard text for the watch and chooses its source, preferring a selection already
 * read through Wayland to Qt's clipboard.
 */
#include "ui/clipboard_watch.h"

#include <QClipboard>
#include <QGuiApplication>

#include "search/run_search.h"
#include "text/fold.h"
#include "ui/wayland_clipboard.h"

namespace tolkar {

std::string_view FirstLine(std::string_view text) {
  // Without a line break the count is npos, and substr keeps the whole text.
  return text.substr(0, text.find_first_of("\r\n"));
}

std::string ClipboardQuery(std::string_view line) { return FoldCase(TrimQuery(line)); }

ClipboardText ReadClipboardForWatch(const WaylandClipboard* wayland) {
  if (wayland != nullptr && wayland->text().has_value()) {
    const SelectionText& read = *wayland->text();
    return {QString::fromUtf8(read.utf8), read.cut};
  }
  return {QGuiApplication::clipboard()->text(), false};
}

}  // namespace tolkar
