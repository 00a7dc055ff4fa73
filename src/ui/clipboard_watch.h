// The text rules of the clipboard watch: what a one-line field keeps of a pasted text, and the
// query made of it; and where the watch reads the clipboard. The timer, the field and the
// clipboard itself belong to the window.
#ifndef TOLKAR_UI_CLIPBOARD_WATCH_H_
#define TOLKAR_UI_CLIPBOARD_WATCH_H_

#include <QString>
#include <string>
#include <string_view>

namespace tolkar {

class WaylandClipboard;

// Returns what a one-line field holds after `text` is pasted into it: the text before the first
// line break (CR or LF). Windows-1251. Examples: "cat\r\ndog" -> "cat"; "\ncat" -> "".
std::string_view FirstLine(std::string_view text);

// Returns the query the watch puts into the query box for the clipboard line `line`: every
// character of code 0 to 32 removed at both ends, then FoldCase. " \tCat\x01" -> "cat".
// An empty query (no text, or blanks only) is never put there: the box keeps its text.
std::string ClipboardQuery(std::string_view line);

// The clipboard's text as one tick of the watch reads it.
struct ClipboardText {
  QString text;
  // Only the beginning of a first line longer than any query was read (SelectionText::cut).
  bool cut = false;
};

// Reads the clipboard for the watch: the selection that the compositor's data control told of
// last, when `wayland` (may be null) listens and has read one; else Qt's clipboard.
ClipboardText ReadClipboardForWatch(const WaylandClipboard* wayland);

}  // namespace tolkar

#endif  // TOLKAR_UI_CLIPBOARD_WATCH_H_
