#!/usr/bin/env bash
# The selection watch of the real window under Xvfb: one tolkar started with --watch-selection,
# another without. A word double-clicked in the watching window's own view is not looked up; a
# word double-clicked in the other window's view (which makes it the X selection PRIMARY) is,
# and the watching window's caption becomes "Tolkar: " + the word.
#   tests/selection_watch_test.sh TOLKAR TOLKAR_MKDIC
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 TOLKAR TOLKAR_MKDIC" >&2
  exit 2
fi
tolkar=$(realpath "$1")
mkdic=$(realpath "$2")
for tool in Xvfb xdotool; do
  if ! command -v "$tool" >/dev/null; then
    echo "selection watch test: $tool is not installed (scripts/deps installs it)" >&2
    exit 1
  fi
done

# shellcheck source=tests/support/xvfb.sh
source "$(dirname "$0")/support/xvfb.sh"

work=$(mktemp -d)
xvfb_pid="" watcher="" other=""
cleanup() {
  for p in $watcher $other $xvfb_pid; do
    kill "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "selection watch test: $*" >&2
  cat "$work"/*.log >&2 2>/dev/null || true
  exit 1
}

# A server of our own on a display it picks.
start_xvfb "$work" -screen 0 1280x1024x24 || fail "Xvfb named no display"

printf 'rambler  _n. 1> праздношатающийся; бродяга\nscrambler  _n. _рад. шифратор\n' \
  >"$work/cards.txt"
"$mkdic" build --from text "$work/cards.txt" -o "$work/dic.dat" >/dev/null

start() {  # LOG ARGS...: starts tolkar in $work, sets started and window
  local log=$1
  shift
  (cd "$work" && unset QT_QPA_PLATFORM WAYLAND_DISPLAY && export XDG_CACHE_HOME="$work/cache" &&
    exec "$tolkar" "$@") >"$work/$log" 2>&1 &
  started=$!
  window=""
  for _ in $(seq 100); do
    window=$(xdotool search --all --onlyvisible --pid "$started" --name '^Tolkar' 2>/dev/null | head -1) ||
      true
    [ -n "$window" ] && return 0
    sleep 0.1
  done
  fail "no window of $*"
}
caption_is() { [ "$(xdotool getwindowname "$1")" = "$2" ]; }
wait_caption() {  # WINDOW CAPTION
  for _ in $(seq 100); do
    caption_is "$1" "$2" && return 0
    sleep 0.1
  done
  return 1
}
# Double-clicks the first word of the result view's first line.
select_first_word() {
  xdotool mousemove --window "$1" 20 75 click --repeat 2 --delay 80 1
}

start watcher.log --watch-selection
watcher=$started watcher_window=$window
start other.log
other=$started other_window=$window
xdotool windowmove "$other_window" 0 500

# The watching window's own selection: its load report's first word stays unsearched. (What is
# selected at the watch's first tick, a second after the start, counts as selected before it.)
sleep 2.5
xdotool windowactivate --sync "$watcher_window" 2>/dev/null || true
select_first_word "$watcher_window"
sleep 3
caption_is "$watcher_window" "Tolkar" ||
  fail "the watching window looked up its own selection: $(xdotool getwindowname "$watcher_window")"

# The other window searches "rambler"; the word selected in its view is looked up by the first.
xdotool windowactivate --sync "$other_window" 2>/dev/null || true
xdotool mousemove --window "$other_window" 100 15 click 1
xdotool type --window "$other_window" --delay 20 rambler
xdotool key --window "$other_window" Return
wait_caption "$other_window" "Tolkar: rambler" || fail "the other window did not search"
select_first_word "$other_window"
wait_caption "$watcher_window" "Tolkar: rambler" ||
  fail "the selection was not looked up: $(xdotool getwindowname "$watcher_window")"
echo "selection watch test: passed"
