// The clipboard as a Wayland compositor's data control tells of it. KWin and sway tell an
// unfocused window (XWayland's or a native one) nothing of a copy made elsewhere, but they offer
// ext-data-control-v1 or wlr-data-control-unstable-v1, through which a client sees every
// selection of a seat. WaylandClipboard opens a Wayland connection of its own for that, read on
// the Qt event loop, and keeps the text of the last selection it read; the clipboard watch reads
// that in place of Qt's clipboard while it listens (ReadClipboardForWatch in clipboard_watch.h).
// Where the compositor offers neither protocol (GNOME's mutter, weston), or the session is not
// Wayland, it closes the connection again and the watch reads Qt's clipboard as before.
#ifndef TOLKAR_UI_WAYLAND_CLIPBOARD_H_
#define TOLKAR_UI_WAYLAND_CLIPBOARD_H_

#include <QObject>
#include <cstddef>
#include <memory>
#include <optional>

#include "ui/selection_offers.h"

namespace tolkar {

class WaylandClipboard : public QObject {
  Q_OBJECT

 public:
  // The longest a selection's owner may take to write its text: past it the text counts as
  // none unless its first line was complete (SelectionRead::GiveUp), so that a source that
  // never writes costs nothing but this wait, during which the window goes on.
  static constexpr int kReadTimeoutMs = 1000;

  // `max_line` is the longest clipboard line the watch takes, in characters; a selection is
  // read up to 4 x `max_line` bytes, as a UTF-8 character takes at most four.
  explicit WaylandClipboard(size_t max_line, QObject* parent = nullptr);
  ~WaylandClipboard() override;

  // Starts listening (`on`) or stops. Listening needs a Wayland session (WAYLAND_DISPLAY set),
  // a window on a real window system (Qt's xcb or a wayland platform; never offscreen, whose
  // clipboard is its own), and a compositor that offers data control; without them Listen
  // does nothing, or stops by itself once the compositor has listed what it offers. Nothing
  // here waits for the compositor: its answers arrive on the event loop.
  void Listen(bool on);
  // True while the connection is open: asked, or listening.
  bool connected() const;
  // The selection read last since listening began; nullopt before the first one was read and
  // whenever the connection is closed.
  const std::optional<SelectionText>& text() const { return text_; }

 private:
  struct Connection;
  friend struct Connection;
  void Close();

  size_t max_bytes_;
  std::unique_ptr<Connection> connection_;
  std::optional<SelectionText> text_;
};

}  // namespace tolkar

#endif  // TOLKAR_UI_WAYLAND_CLIPBOARD_H_
