#!/usr/bin/env bash
# Smoke test of the real window under Xvfb: starts tolkar in a folder with a generated dic.dat,
# types a query into the query box with xdotool, presses Enter, and waits for the caption
# "Tolkar: " + the query.
#   tests/smoke_test.sh TOLKAR TOLKAR_MKDIC
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 TOLKAR TOLKAR_MKDIC" >&2
  exit 2
fi
tolkar=$(realpath "$1")
mkdic=$(realpath "$2")

if [ -z "${SMOKE_INSIDE_XVFB:-}" ]; then
  for tool in xvfb-run xdotool; do
    if ! command -v "$tool" >/dev/null; then
      echo "smoke test: $tool is not installed (scripts/deps installs it)" >&2
      exit 1
    fi
  done
  # Run under a server of our own, whatever display the caller has.
  exec env SMOKE_INSIDE_XVFB=1 xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi

work=$(mktemp -d)
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

printf 'rambler  _n. 1> праздношатающийся; бродяга\nscrambler  _n. _рад. шифратор\ncat  кот\n' \
  >"$work/cards.txt"
"$mkdic" build --from text "$work/cards.txt" -o "$work/dic.dat" >/dev/null

cd "$work"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
"$tolkar" >"$work/tolkar.log" 2>&1 &
pid=$!

# Returns (prints) the window id of the program once its window is mapped.
window=""
for _ in $(seq 100); do
  window=$(xdotool search --onlyvisible --pid "$pid" --name '^Tolkar' 2>/dev/null | head -1 || true)
  [ -n "$window" ] && break
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "smoke test: tolkar exited early" >&2
    cat "$work/tolkar.log" >&2
    exit 1
  fi
  sleep 0.1
done
if [ -z "$window" ]; then
  echo "smoke test: no window appeared" >&2
  exit 1
fi

caption=$(xdotool getwindowname "$window")
if [ "$caption" != "Tolkar" ]; then
  echo "smoke test: caption at start is '$caption', not 'Tolkar'" >&2
  exit 1
fi

# The focus starts in the result view; click into the query box (8, 3, 377 x 24 on the panel).
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
xdotool mousemove --window "$window" 100 15 click 1
sleep 0.2
query=rambler
xdotool type --window "$window" --delay 20 "$query"
xdotool key --window "$window" Return

expected="Tolkar: $query"
for _ in $(seq 100); do
  caption=$(xdotool getwindowname "$window")
  if [ "$caption" = "$expected" ]; then
    echo "smoke test: caption is '$caption'"
    exit 0
  fi
  sleep 0.1
done
echo "smoke test: caption is '$caption', expected '$expected'" >&2
cat "$work/tolkar.log" >&2
exit 1
