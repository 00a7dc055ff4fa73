#!/usr/bin/env bash
# Smoke test of the real window under Xvfb: starts tolkar in a folder with a generated dic.dat,
# types a query into the query box with xdotool, presses Enter, and waits for the caption
# "Tolkar: " + the query. It does so twice: on a desktop of 96 dpi, where the window has its
# designed client size of 690 x 342 pixels, and on one whose Xft.dpi is 192 (the desktop's
# scale of 200 %), where the same window is drawn at twice that size in every direction.
#   tests/smoke_test.sh TOLKAR TOLKAR_MKDIC
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 TOLKAR TOLKAR_MKDIC" >&2
  exit 2
fi
tolkar=$(realpath "$1")
mkdic=$(realpath "$2")

for tool in Xvfb xdotool xprop; do
  if ! command -v "$tool" >/dev/null; then
    echo "smoke test: $tool is not installed (scripts/deps installs it)" >&2
    exit 1
  fi
done
# shellcheck source=tests/support/xvfb.sh
source "$(dirname "$0")/support/xvfb.sh"

work=$(mktemp -d)
pid=""
stop() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  pid=""
}
cleanup() {
  stop
  stop_xvfb
  rm -rf "$work"
}
trap cleanup EXIT

printf 'rambler  _n. 1> праздношатающийся; бродяга\nscrambler  _n. _рад. шифратор\ncat  кот\n' \
  >"$work/cards.txt"
"$mkdic" build --from text "$work/cards.txt" -o "$work/dic.dat" >/dev/null

fail() {
  echo "smoke test: $*" >&2
  cat "$work/tolkar.log" >&2 2>/dev/null || true
  exit 1
}

# Run under a server of our own, whatever display the caller has. -noreset: the server keeps
# the desktop's resources (Xft.dpi) when the client that set them disconnects.
start_xvfb "$work" -screen 0 1280x1024x24 -noreset || fail "Xvfb named no display"

# Starts the window, checks its size in screen pixels and its position, searches `query` through
# the query box and waits for the caption. SCALE is the desktop's scale: 1 at 96 dpi, 2 at 192.
run_window() {  # SCALE QUERY
  local scale=$1 query=$2
  (cd "$work" && unset QT_QPA_PLATFORM WAYLAND_DISPLAY QT_SCALE_FACTOR QT_FONT_DPI &&
    exec "$tolkar") >"$work/tolkar.log" 2>&1 &
  pid=$!

  local window=""
  for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --pid "$pid" --name '^Tolkar' 2>/dev/null | head -1 ||
      true)
    [ -n "$window" ] && break
    kill -0 "$pid" 2>/dev/null || fail "tolkar exited early"
    sleep 0.1
  done
  [ -n "$window" ] || fail "no window appeared"

  local caption
  caption=$(xdotool getwindowname "$window")
  [ "$caption" = "Tolkar" ] || fail "caption at start is '$caption', not 'Tolkar'"

  # The designed client size, scaled; the window's top left corner on the screen.
  # shellcheck disable=SC2034  # SCREEN and WINDOW are set by the eval too, and kept local
  local WIDTH HEIGHT X Y SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$window")"
  [ "$WIDTH"x"$HEIGHT" = "$((690 * scale))x$((342 * scale))" ] ||
    fail "at scale $scale the window is ${WIDTH}x$HEIGHT, not $((690 * scale))x$((342 * scale))"
  [ "$X" -ge 0 ] && [ "$Y" -ge 0 ] || fail "at scale $scale the window starts at $X,$Y"

  # The focus starts in the result view; click into the query box (8, 3, 377 x 24 on the panel).
  xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
  # The server hands the window the click before the keys typed after it, and Qt takes them in
  # that order: no pause between them.
  xdotool mousemove --window "$window" $((100 * scale)) $((15 * scale)) click 1
  xdotool type --window "$window" --delay 20 "$query"
  xdotool key --window "$window" Return

  local expected="Tolkar: $query"
  for _ in $(seq 100); do
    caption=$(xdotool getwindowname "$window")
    if [ "$caption" = "$expected" ]; then
      echo "smoke test: at scale $scale the window is ${WIDTH}x$HEIGHT, caption '$caption'"
      stop
      return 0
    fi
    sleep 0.1
  done
  fail "caption is '$caption', expected '$expected'"
}

run_window 1 rambler
# The desktop's scale of 200 %, as desktops set it: Xft.dpi in the root window's resources.
xprop -root -format RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi:	192"$'\n'
run_window 2 scrambler
