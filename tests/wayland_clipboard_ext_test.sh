#!/usr/bin/env bash
# The clipboard watch over ext-data-control-v1, the protocol KWin offers: the real program, its
# window on an X server of its own (Xvfb), listens to FAKE_COMPOSITOR
# (fake_data_control_compositor), whose selection the test sets. Each search is seen in the
# caption ("Tolkar: " and the query); the compositor's count shows which offers the program
# still holds, and that it holds nothing once the watch is off.
#   tests/wayland_clipboard_ext_test.sh TOLKAR TOLKAR_MKDIC FAKE_COMPOSITOR
set -euo pipefail

if [ $# -ne 3 ]; then
  echo "usage: $0 TOLKAR TOLKAR_MKDIC FAKE_COMPOSITOR" >&2
  exit 2
fi
tolkar=$(realpath "$1")
mkdic=$(realpath "$2")
fake=$(realpath "$3")
for tool in Xvfb xdotool; do
  if ! command -v "$tool" >/dev/null; then
    echo "ext data control test: $tool is not installed (scripts/deps installs it)" >&2
    exit 1
  fi
done

work=$(mktemp -d)
pids=()
cleanup() {
  local pid
  exec 4>&- 2>/dev/null || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "ext data control test: $*" >&2
  for log in compositor tolkar; do
    echo "--- $log.log" >&2
    tail -20 "$work/$log.log" >&2 2>/dev/null || true
  done
  exit 1
}

runtime=$work/run
mkdir -m 700 "$runtime"
export XDG_RUNTIME_DIR=$runtime
unset WAYLAND_SOCKET QT_QPA_PLATFORM
mkfifo "$work/commands"
"$fake" 90 <"$work/commands" >"$work/compositor.log" 2>&1 &
pids+=($!)
exec 4>"$work/commands"
say() { printf '%s\n' "$*" >&4; }
socket=""
for _ in $(seq 100); do
  socket=$(sed -n 's/^socket //p' "$work/compositor.log")
  [ -n "$socket" ] && break
  sleep 0.1
done
[ -n "$socket" ] || fail "the compositor made no socket"
export WAYLAND_DISPLAY=$socket

# The window's X server, on a display it picks.
# shellcheck source=tests/support/xvfb.sh
source "$(dirname "$0")/support/xvfb.sh"
start_xvfb "$work" -screen 0 1024x768x24 || fail "Xvfb gave no display"
pids+=("$xvfb_pid")

printf 'alpha  альфа\nbeta  бета\ngamma  гамма\n' >"$work/cards.txt"
"$mkdic" build --from text "$work/cards.txt" -o "$work/dic.dat" >/dev/null
(cd "$work" && XDG_CACHE_HOME=$work/cache exec "$tolkar") >"$work/tolkar.log" 2>&1 &
tolkar_pid=$!
pids+=("$tolkar_pid")
window=""
for _ in $(seq 100); do
  window=$(xdotool search --onlyvisible --pid "$tolkar_pid" --name '^Tolkar' 2>/dev/null |
    head -1 || true)
  [ -n "$window" ] && break
  kill -0 "$tolkar_pid" 2>/dev/null || fail "tolkar exited early"
  sleep 0.1
done
[ -n "$window" ] || fail "no window appeared"

caption() { xdotool getwindowname "$window"; }
expect_search() {  # QUERY WHAT
  local expected="Tolkar: $1"
  for _ in $(seq 100); do
    [ "$(caption)" = "$expected" ] && { echo "ext data control test: $2: '$expected'"; return 0; }
    kill -0 "$tolkar_pid" 2>/dev/null || fail "tolkar exited"
    sleep 0.1
  done
  fail "$2: the caption is '$(caption)', not '$expected'"
}
# Waits up to 5 s for the compositor's count to read COUNT ("offers N devices D").
expect_count() {  # COUNT WHAT
  local line=""
  for _ in $(seq 50); do
    say count
    sleep 0.1
    line=$(grep '^offers ' "$work/compositor.log" | tail -1)
    [ "${line% reads *}" = "$1" ] && { echo "ext data control test: $2: $line"; return 0; }
  done
  fail "$2: the compositor counts '$line', not '$1'"
}
toggle_watch() { xdotool mousemove --window "$window" 20 40 click 1; }

say text alpha
toggle_watch
expect_search alpha "the watch switched on reads the selection"
say text "Beta"
expect_search beta "the next selection"
say html gamma
sleep 1.5
say text gamma
expect_search gamma "a text selection after one of text/html only"
# Four selections came, each with a primary selection: only the last selection's offer is held.
expect_count "offers 1 devices 1" "the offers held while listening"
toggle_watch
expect_count "offers 0 devices 0" "the offers held once the watch is off"
say quit
