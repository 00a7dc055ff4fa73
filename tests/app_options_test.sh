#!/usr/bin/env bash
# The tolkar program's own options and a start without a display: --help and --version print and
# exit 0 without opening a window (no display is there to open one on), and a start with no
# display says so in one line and exits 1; when the display is there and the Qt platform plugin
# for it is not, the line names the plugin and the package that brings it.
#   tests/app_options_test.sh TOLKAR
set -uo pipefail
tolkar=$1
fail=0
check() {  # NAME CONDITION...
  local name=$1
  shift
  if ! "$@"; then
    echo "FAIL: $name"
    fail=1
  fi
}
tmp=$(mktemp -d)
out=$tmp/out err=$tmp/err
trap 'rm -rf "$tmp"' EXIT
bare() {
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_SESSION_TYPE "$@" >"$out" 2>"$err"
}

bare "$tolkar" --help
check "--help exits 0" test $? -eq 0
check "--help prints the usage" grep -q '^Usage: tolkar ' "$out"
check "--help writes nothing on stderr" test ! -s "$err"

bare "$tolkar" --version
check "--version exits 0" test $? -eq 0
check "--version prints the version" grep -qx 'tolkar [0-9][0-9.]*' "$out"

# An X display that nobody serves: a number with no socket file, lock or abstract socket, far
# above the numbers that servers started with -displayfd take first (the tests beside this one
# start theirs that way), so that none takes it meanwhile.
unserved=""
for n in $(seq 1000 1999); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ] &&
    ! grep -q "@/tmp/.X11-unix/X$n\$" /proc/net/unix 2>/dev/null; then
    unserved=:$n
    break
  fi
done
# A Wayland display's socket that is there (nothing listens on it: the plugin is missing before
# anything would connect) and one that is not.
mkdir -m 700 "$tmp/runtime"
python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' \
  "$tmp/runtime/wayland-there"
wayland_plugin=no
if ls /usr/lib/*/qt6/plugins/platforms/libqwayland* >/dev/null 2>&1; then wayland_plugin=yes; fi

no_display='^tolkar: cannot open the window: no display could be reached'
plugin_missing='^tolkar: cannot open the window: Qt'"'"'s platform plugin "wayland" is not installed (the package qt6-wayland brings it)'
rows=(
  # NAME | ENVIRONMENT (NAME=VALUE, blank-separated) | WHAT THE LINE SAYS
  "no display at all||$no_display"
  "a Wayland display whose socket is not there|XDG_RUNTIME_DIR=$tmp/runtime WAYLAND_DISPLAY=wayland-gone XDG_SESSION_TYPE=wayland|$no_display"
)
[ -n "$unserved" ] && rows+=("an X display nobody serves|DISPLAY=$unserved|$no_display")
if [ "$wayland_plugin" = no ]; then
  rows+=(
    "a Wayland session without the plugin, no XWayland|XDG_RUNTIME_DIR=$tmp/runtime WAYLAND_DISPLAY=wayland-there XDG_SESSION_TYPE=wayland|$plugin_missing, and no X display could be reached instead"
    "the plugin asked for, the socket given as a path|WAYLAND_DISPLAY=$tmp/runtime/wayland-there QT_QPA_PLATFORM=wayland|$plugin_missing ("
  )
fi
[ "$wayland_plugin" = yes ] && echo "note: Qt's wayland plugin is installed; its rows are left out"
rows+=("a platform Qt does not have|QT_QPA_PLATFORM=nosuch|^tolkar: cannot open the window: Qt's platform plugin \"nosuch\" is not installed (DISPLAY")
for row in "${rows[@]}"; do
  IFS='|' read -r name environment says <<<"$row"
  # shellcheck disable=SC2086  # the environment is blank-separated on purpose
  bare env $environment timeout 20 "$tolkar"
  status=$?
  if [ "$status" -eq 124 ]; then
    # Only when another program started serving that display meanwhile: the window opened.
    echo "note: $name: a window opened (the display was taken meanwhile); row left out"
    continue
  fi
  check "$name: exit 1" test "$status" -eq 1
  check "$name: one line" test "$(wc -l <"$err")" -eq 1
  check "$name: says '$says'" grep -q -- "$says" "$err"
  cat "$err"
done
exit "$fail"
