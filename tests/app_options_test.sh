#!/usr/bin/env bash
# The tolkar program's own options and a start without a display: --help and --version print and
# exit 0 without opening a window (no display is there to open one on), and a start with no
# display says so in one line and exits 1.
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
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
bare() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@" >"$out" 2>"$err"; }

bare "$tolkar" --help
check "--help exits 0" test $? -eq 0
check "--help prints the usage" grep -q '^Usage: tolkar ' "$out"
check "--help writes nothing on stderr" test ! -s "$err"

bare "$tolkar" --version
check "--version exits 0" test $? -eq 0
check "--version prints the version" grep -qx 'tolkar [0-9][0-9.]*' "$out"

# A display number that no X server serves: nothing listens on it, by socket file, lock or
# abstract socket. Far above the numbers servers started with -displayfd take first.
unserved=
for n in $(seq 1000 1999); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ] &&
    ! grep -q "@/tmp/.X11-unix/X$n\$" /proc/net/unix 2>/dev/null; then
    unserved=":$n"
    break
  fi
done
check "a display number no server serves" test -n "$unserved"

for display in "" "$unserved"; do
  if [ -z "$display" ]; then bare "$tolkar"; else bare env DISPLAY="$display" "$tolkar"; fi
  status=$?
  check "no display ($display): exit 1" test "$status" -eq 1
  check "no display ($display): one line" test "$(wc -l <"$err")" -eq 1
  check "no display ($display): says so" grep -q '^tolkar: cannot open the window: no display' "$err"
  cat "$err"
done
exit "$fail"
