#!/usr/bin/env bash
# The clipboard watch hears copies made on a Wayland compositor that tells them only through its
# data control (sway, KWin): the real program beside sway's headless backend, as a plain user.
# Each copy is made with wl-copy, and each search is seen in the caption ("Tolkar: " and the
# query). First the window is on an X server of its own (Xvfb): it is no client of sway's, and
# its X clipboard never holds what wl-copy copies, so whatever reaches the query box came
# through the data control. SILENT_SOURCE (silent_selection_source) takes the clipboard there
# and never writes it: the window must go on. Then the window is where a desktop puts it, on
# sway's XWayland, with the focus on an empty workspace: sway hands XWayland no copy then.
#   tests/wayland_clipboard_test.sh TOLKAR TOLKAR_MKDIC SILENT_SOURCE
# Run as root (as CI does), it runs itself as the user nobody: sway is meant for a plain user.
set -euo pipefail

if [ $# -ne 3 ]; then
  echo "usage: $0 TOLKAR TOLKAR_MKDIC SILENT_SOURCE" >&2
  exit 2
fi
tolkar=$(realpath "$1")
mkdic=$(realpath "$2")
silent=$(realpath "$3")

for tool in sway swaymsg Xwayland wl-copy wl-paste Xvfb xdotool setpriv; do
  if ! command -v "$tool" >/dev/null; then
    echo "wayland clipboard test: $tool is not installed (scripts/deps installs it)" >&2
    exit 1
  fi
done

if [ "$(id -u)" -eq 0 ]; then
  # The programs and this script are copied where that user may run them: the build tree may
  # lie in a folder only root can enter.
  stage=$(mktemp -d)
  cp "$0" "$tolkar" "$mkdic" "$silent" "$stage/"
  mkdir "$stage/support"
  cp "$(dirname "$0")/support/xvfb.sh" "$stage/support/"
  chmod -R a+rX "$stage"
  rc=0
  setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME=/tmp PATH="$PATH" \
    "$stage/$(basename "$0")" "$stage/$(basename "$tolkar")" "$stage/$(basename "$mkdic")" \
    "$stage/$(basename "$silent")" || rc=$?
  rm -rf "$stage"
  exit "$rc"
fi

work=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "wayland clipboard test: $*" >&2
  for log in sway tolkar; do
    echo "--- $log.log" >&2
    tail -20 "$work/$log.log" >&2 2>/dev/null || true
  done
  exit 1
}

# sway on the headless backend with the software renderer and no input devices, in a runtime
# folder of its own; it starts XWayland, whose display it tells the programs it starts.
runtime=$work/run
mkdir -m 700 "$runtime"
printf 'xwayland enable\nexec printf %%s "$DISPLAY" >%s\n' "$work/xwayland-display" \
  >"$work/sway.config"
env -u DISPLAY -u WAYLAND_DISPLAY -u WAYLAND_SOCKET XDG_RUNTIME_DIR="$runtime" \
  WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
  sway -c "$work/sway.config" >"$work/sway.log" 2>&1 &
pids+=($!)
socket=""
for _ in $(seq 100); do
  socket=$(find "$runtime" -maxdepth 1 -type s -name 'wayland-*' -printf '%f\n' | head -1)
  [ -n "$socket" ] && break
  kill -0 "${pids[0]}" 2>/dev/null || fail "sway exited early"
  sleep 0.1
done
[ -n "$socket" ] || fail "sway made no Wayland socket"
xwayland_display=""
for _ in $(seq 100); do
  xwayland_display=$(cat "$work/xwayland-display" 2>/dev/null || true)
  [ -n "$xwayland_display" ] && break
  sleep 0.1
done
[ -n "$xwayland_display" ] || fail "sway started no XWayland"
SWAYSOCK=$(find "$runtime" -maxdepth 1 -type s -name 'sway-ipc.*' | head -1)
export SWAYSOCK

# The X server of Tolkar's window, on a display it picks.
# shellcheck source=tests/support/xvfb.sh
source "$(dirname "$0")/support/xvfb.sh"
start_xvfb "$work" -screen 0 1024x768x24 || fail "Xvfb gave no display"
pids+=("$xvfb_pid")
display=${DISPLAY#:}
export XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=$socket
unset WAYLAND_SOCKET QT_QPA_PLATFORM

printf 'alpha  альфа\nbeta  бета\ngamma  гамма\ndelta  дельта\nepsilon  эпсилон\nдом  house\n' \
  >"$work/cards.txt"
"$mkdic" build --from text "$work/cards.txt" -o "$work/dic.dat" >/dev/null

# Copies TEXT with wl-copy (further arguments before it: its options), which stays to serve it
# until another copy replaces it.
copy() {
  wl-copy --foreground "$@" >>"$work/wl-copy.log" 2>&1 &
  pids+=($!)
}
# Waits up to 5 s for the clipboard to hold TEXT.
copied() {  # TEXT
  for _ in $(seq 50); do
    [ "$(wl-paste --no-newline 2>/dev/null)" = "$1" ] && return 0
    sleep 0.1
  done
  return 1
}

# Starts the window on the X display DISPLAY (the checks below look there too).
tolkar_pid=""
window=""
start_tolkar() {  # DISPLAY
  export DISPLAY=$1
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
  [ -n "$window" ] || fail "no window appeared on $DISPLAY"
}
stop_tolkar() {
  kill "$tolkar_pid" 2>/dev/null || true
  wait "$tolkar_pid" 2>/dev/null || true
}

caption() { xdotool getwindowname "$window"; }

# Waits up to 10 s for the caption "Tolkar: QUERY".
expect_search() {  # QUERY WHAT
  local expected="Tolkar: $1"
  for _ in $(seq 100); do
    [ "$(caption)" = "$expected" ] && { echo "wayland clipboard test: $2: '$expected'"; return 0; }
    kill -0 "$tolkar_pid" 2>/dev/null || fail "tolkar exited"
    sleep 0.1
  done
  fail "$2: the caption is '$(caption)', not '$expected'"
}

# Waits three ticks of the watch and checks that the caption is still "Tolkar: QUERY".
expect_no_search() {  # QUERY WHAT
  sleep 3
  [ "$(caption)" = "Tolkar: $1" ] || fail "$2: the caption became '$(caption)'"
  echo "wayland clipboard test: $2: still 'Tolkar: $1'"
}

# "автоматический поиск " on the panel (8, 32, 153 x 17): a click toggles it.
toggle_watch() { xdotool mousemove --window "$window" 20 40 click 1; }

start_tolkar ":$display"
copy alpha
copied alpha || fail "wl-copy did not copy alpha"
[ "$(caption)" = "Tolkar" ] || fail "the caption at start is '$(caption)'"
toggle_watch
expect_search alpha "the watch switched on searches what was copied before"
copy Beta
expect_search beta "a copy made on sway while the window is on another display"
copy --type 'text/plain;charset=utf-8' "  Дом"$'\n'"second line"
expect_search "дом" "a copy in UTF-8: its first line, trimmed and folded"
copy --type text/html '<b>gamma</b>'
expect_no_search "дом" "a copy offered only as text/html"
copy gamma
expect_search gamma "the next text copy"
# The helper leaves the compositor's offers to it undestroyed at its exit, as a client that
# quits may: under the sanitizers that is no fault of the window's.
ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 "$silent" 60 >"$work/silent.log" 2>&1 &
silent_pid=$!
pids+=("$silent_pid")
expect_no_search gamma "a copy whose owner never writes it"
copy epsilon
expect_search epsilon "the next copy after one never handed over"
for _ in $(seq 50); do
  kill -0 "$silent_pid" 2>/dev/null || break
  sleep 0.1
done
grep -q ' [1-9][0-9]* reader(s) waited in vain' "$work/silent.log" ||
  fail "the silent source was not asked for its text: $(cat "$work/silent.log")"
toggle_watch
copy delta
expect_no_search epsilon "the watch switched off"
toggle_watch
expect_search delta "the watch switched on again reads the copy made meanwhile"
stop_tolkar

# On sway's XWayland: the window has the focus when the watch is switched on, then sway shows
# an empty workspace, and no window has the focus.
start_tolkar "$xwayland_display"
toggle_watch
expect_search delta "on XWayland, the watch switched on"
swaymsg -q workspace 2
copy Alpha
expect_search alpha "on XWayland, a copy made while no window has the focus"
copy gamma
expect_search gamma "on XWayland, the next copy"
