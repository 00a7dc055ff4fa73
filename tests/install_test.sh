#!/usr/bin/env bash
# Checks the installed tree: installs the build into a temporary prefix (with a blank in its
# path, which the launcher and the menu entry must quote) and checks
#   - every file lands where it belongs;
#   - tolkar-mkdic --version (and tolkar-lookup, tolkar-dictd --version) print the project's
#     version;
#   - the systemd units of tolkar-dictd start the installed program (systemd-analyze verify);
#   - tolkar-make-dictionary turns a small dictd database made here into the user's dic.dat,
#     which the installed tools read back card by card, and which the installed tolkar-dictd
#     serves to the dict client;
#   - the menu entry passes desktop-file-validate and runs the installed launcher;
#   - the launcher picks, creates and enters the dictionary folder, and refuses clearly when it
#     cannot;
#   - the installed window, started through the launcher under Xvfb, opens that dic.dat and
#     shows "Tolkar: rambler" in its caption after a search for rambler.
#
#   tests/install_test.sh BUILD_DIR VERSION PROGRAMS
# PROGRAMS lists the installed programs to expect, separated by blanks. The GNUInstallDirs
# folders come from the environment (BINDIR, LIBEXECDIR, DATADIR, MANDIR, DOCDIR), relative
# to the prefix. Exits 0 when every check passes, 1 when one fails, 77 (skipped) when a tool
# the test needs is missing.
set -euo pipefail

if [ "${1:-}" = --window-checks ]; then
  phase=window
  shift
else
  phase=main
fi

build=$1
version=$2
read -r -a programs <<<"$3"
work=${4:-}

bindir=${BINDIR:-bin}
libexecdir=${LIBEXECDIR:-libexec}
datadir=${DATADIR:-share}
mandir=${MANDIR:-share/man}
docdir=${DOCDIR:-share/doc/tolkar}

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

has_program() {
  local p
  for p in "${programs[@]}"; do
    [ "$p" = "$1" ] && return 0
  done
  return 1
}

# Waits up to $2 seconds (in tenths) for the command "$1 ..." to succeed.
wait_for() {
  local tenths=$(($1 * 10))
  shift
  while ! "$@" >/dev/null 2>&1; do
    tenths=$((tenths - 1))
    [ "$tenths" -gt 0 ] || return 1
    sleep 0.1
  done
}

# --- Window checks: run by the main phase on its own Xvfb -----------------------------------------

# The Exec value of the menu entry, unquoted: first the string escapes of a key's value (\\ is
# one backslash), then the quoting of one argument ("..." with \" \` \$ \\ inside), then %%.
launcher_of_entry() {
  local value
  value=$(sed -n 's/^Exec=//p' "$1" | head -n 1)  # the entry's own; its action's follows
  value=${value//\\\\/\\}
  if [[ $value == \"*\" ]]; then
    value=${value:1:${#value}-2}
    value=$(printf '%s' "$value" | sed -E 's/\\(["`$\\])/\1/g')
  fi
  printf '%s' "${value//%%/%}"
}

# Starts the launcher in the background with the given environment; sets started_pid.
start_launcher() {
  env -i PATH="$PATH" DISPLAY="$DISPLAY" XAUTHORITY="${XAUTHORITY:-}" QT_QPA_PLATFORM=xcb \
    "$@" "$launcher" >>"$work/window.log" 2>&1 &
  started_pid=$!
}

stop_window() {
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# True when process $1 has become the installed window (the launcher execs it in place).
runs_window() {
  [ "$(readlink "/proc/$1/exe" 2>/dev/null)" = "$(readlink -f "$window_program")" ]
}

window_checks() {
  local home="$work/home" desktop="$prefix/$datadir/applications/tolkar.desktop"
  window_program="$prefix/$bindir/tolkar"
  launcher=$(launcher_of_entry "$desktop")
  if [ "$launcher" != "$prefix/$libexecdir/tolkar/tolkar-launcher" ]; then
    fail "the menu entry runs '$launcher', not the installed launcher"
    return
  fi

  # The folder the launcher starts the window in, for each form of XDG_DATA_HOME. An invalid
  # (relative) or empty value means the default under HOME, as for an unset one.
  local cases=(
    "XDG_DATA_HOME=$work/xdg|$work/xdg/tolkar"
    "XDG_DATA_HOME=|$home/.local/share/tolkar"
    "XDG_DATA_HOME=relative/data|$home/.local/share/tolkar"
    "-|$home/.local/share/tolkar"
  )
  local entry setting folder pid
  for entry in "${cases[@]}"; do
    setting=${entry%%|*}
    folder=${entry#*|}
    rm -rf "$home" "$work/xdg"
    mkdir -p "$home"
    if [ "$setting" = - ]; then
      start_launcher HOME="$home"
    else
      start_launcher HOME="$home" "$setting"
    fi
    pid=$started_pid
    if ! wait_for 20 runs_window "$pid"; then
      fail "[$setting] the launcher did not start the installed window"
    elif [ "$(readlink "/proc/$pid/cwd")" != "$folder" ]; then
      fail "[$setting] the window runs in '$(readlink "/proc/$pid/cwd")', not in $folder"
    fi
    stop_window "$pid"
  done

  # The real start: the window opens the dic.dat that tolkar-make-dictionary wrote, and a
  # search through the query box shows in the caption.
  start_launcher HOME="$home" XDG_DATA_HOME="$work/data"
  pid=$started_pid
  local window=""
  for _ in $(seq 200); do
    window=$(xdotool search --onlyvisible --pid "$pid" --name '^Tolkar$' 2>/dev/null | head -n 1) || true
    [ -n "$window" ] && break
    sleep 0.1
  done
  if [ -z "$window" ]; then
    fail "the installed window did not open with the caption Tolkar"
    stop_window "$pid"
    return
  fi
  if [ "$(readlink "/proc/$pid/cwd")" != "$work/data/tolkar" ]; then
    fail "the window runs in '$(readlink "/proc/$pid/cwd")', not in $work/data/tolkar"
  fi
  # The query box lies at the top left of the window (left 8, top 3, 377 wide, 24 high).
  # The server hands the window the click before the keys typed after it: no pause between.
  xdotool mousemove --window "$window" 60 15 click 1
  xdotool type --delay 20 rambler
  xdotool key Return
  local caption=""
  for _ in $(seq 200); do
    caption=$(xdotool getwindowname "$window" 2>/dev/null) || true
    [ "$caption" = "Tolkar: rambler" ] && break
    sleep 0.1
  done
  if [ "$caption" != "Tolkar: rambler" ]; then
    fail "after a search for rambler the caption is '$caption', not 'Tolkar: rambler'"
  fi
  stop_window "$pid"
}

if [ "$phase" = window ]; then
  prefix="$work/pre fix"
  window_checks
  if [ "$failures" -gt 0 ]; then
    echo "--- output of the window:" >&2
    cat "$work/window.log" >&2 || true
    exit 1
  fi
  exit 0
fi

# --- Main phase -------------------------------------------------------------------------------

for tool in Xvfb xdotool desktop-file-validate gzip; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: $tool is not installed (scripts/deps installs it)"
    exit 77
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tolkar-install-test.XXXXXX")
xvfb_pid=""
trap 'kill "$xvfb_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
prefix="$work/pre fix"

if ! cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
  cat "$work/install.log" >&2
  echo "FAIL: cmake --install into $prefix failed" >&2
  exit 1
fi

# The tree.
expected=(
  "$libexecdir/tolkar/tolkar-launcher"
  "$datadir/applications/tolkar.desktop"
  "$datadir/icons/hicolor/scalable/apps/tolkar.svg"
  "$docdir/README.md" "$docdir/dictionary-licence.md" "$docdir/copyright"
  "$docdir/changelog.gz"
)
for p in "${programs[@]}"; do
  expected+=("$bindir/$p" "$mandir/man1/$p.1.gz")
done
for f in "${expected[@]}"; do
  [ -f "$prefix/$f" ] || fail "not installed: $f"
done
for f in "${programs[@]/#/$bindir/}" "$libexecdir/tolkar/tolkar-launcher"; do
  [ -x "$prefix/$f" ] || fail "not executable: $f"
done
for p in "${programs[@]}"; do
  page="$prefix/$mandir/man1/$p.1.gz"
  [ -f "$page" ] || continue
  # The NAME line reads "tolkar\-mkdic \- ..." in the page's source.
  if ! gzip -t "$page" || ! zcat "$page" | grep -qF "${p//-/\\-} \\- "; then
    fail "$mandir/man1/$p.1.gz is not a gzip-compressed man page naming $p"
  fi
  if ! zcat "$page" | grep -q "^\.TH .*\"Tolkar $version\""; then
    fail "$mandir/man1/$p.1.gz does not carry version $version"
  fi
done
if ! zcat "$prefix/$docdir/changelog.gz" | head -n 1 | grep -q "^tolkar ($version) "; then
  fail "the newest changelog entry is not for version $version"
fi

# Versions.
for p in tolkar-mkdic tolkar-lookup tolkar-dictd; do
  has_program "$p" || continue
  out=$("$prefix/$bindir/$p" --version 2>&1) || fail "$p --version exits $?"
  grep -qw -- "$version" <<<"$out" || fail "$p --version prints '$out', not version $version"
done

# The units of tolkar-dictd name the installed program (quoted: the prefix holds a blank).
if has_program tolkar-dictd; then
  for unit in lib/systemd/system/tolkar-dictd.service lib/systemd/user/tolkar-dictd.service; do
    if [ ! -f "$prefix/$unit" ]; then
      fail "not installed: $unit"
      continue
    fi
    exec_start=$(sed -n 's/^ExecStart=//p' "$prefix/$unit")
    if [ "$exec_start" != "\"$prefix/$bindir/tolkar-dictd\" --listen 127.0.0.1:2628 --dict en-ru=dic.dat" ]; then
      fail "$unit starts '$exec_start'"
    fi
    if command -v systemd-analyze >/dev/null 2>&1 &&
      ! out=$(systemd-analyze verify --man=no "$prefix/$unit" 2>&1); then
      fail "systemd-analyze verify $unit: $out"
    fi
  done
fi

# A small dictd database: an index of headword, offset and length (dictd's base64 digits)
# and the article data, dictzip-compressed (gzip). The 00-database entry is left out of the
# dictionary. tolkar-make-dictionary is pointed at it with --source, in place of mueller7-dict.
dictd_number() {
  local n=$1 digits=ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/ out=""
  while :; do
    out=${digits:n%64:1}$out
    n=$((n / 64))
    [ "$n" -gt 0 ] || break
  done
  printf '%s' "$out"
}
fixture="$work/dictd"
mkdir -p "$fixture"
articles=(
  $'00-database-short\n     Test dictionary\n'
  $'cat\n   [k&t] _n. кошка\n'
  $'Ford\n   _n. Форд\n'
  $'ford\n   _n. брод\n'
  $'rambler\n   _n.\n   1) праздношатающийся; бродяга\n   2) ползучее растение\n'
)
headwords=(00-database-short cat ford ford rambler)
: >"$fixture/mueller7.dict"
: >"$fixture/mueller7.index"
offset=0
for i in "${!articles[@]}"; do
  length=$(printf '%s' "${articles[$i]}" | LC_ALL=C wc -c)
  printf '%s' "${articles[$i]}" >>"$fixture/mueller7.dict"
  printf '%s\t%s\t%s\n' "${headwords[$i]}" "$(dictd_number "$offset")" \
    "$(dictd_number "$length")" >>"$fixture/mueller7.index"
  offset=$((offset + length))
done
gzip -9 -n -c "$fixture/mueller7.dict" >"$fixture/mueller7.dict.dz"
expected_cards=$'cat  [k&t] _n. кошка\nFord  _n. Форд\nford  _n. брод\nrambler  _n. 1> праздношатающийся; бродяга 2> ползучее растение'

home="$work/home"
mkdir -p "$home"
data="$work/data"
dic="$data/tolkar/dic.dat"
if ! env HOME="$home" XDG_DATA_HOME="$data" XDG_CACHE_HOME="$work/cache" \
  "$prefix/$bindir/tolkar-make-dictionary" --source "$fixture" >"$work/make-dictionary.log" 2>&1
then
  cat "$work/make-dictionary.log" >&2
  fail "tolkar-make-dictionary failed on the test database"
elif [ ! -f "$dic" ]; then
  cat "$work/make-dictionary.log" >&2
  fail "tolkar-make-dictionary wrote no $dic"
else
  cards=$("$prefix/$bindir/tolkar-mkdic" dump "$dic" | tr -d '\r') || true
  if [ "$cards" != "$expected_cards" ]; then
    fail "the dictionary made from the test database holds"$'\n'"$cards"$'\n'"instead of"$'\n'"$expected_cards"
  fi
  if has_program tolkar-lookup; then
    out=$("$prefix/$bindir/tolkar-lookup" --quiet --color never --dict "$dic" rambler 2>&1) ||
      fail "tolkar-lookup rambler on the made dictionary exits $?: $out"
    grep -q 'бродяга' <<<"$out" || fail "tolkar-lookup rambler writes '$out'"
  fi
  if has_program tolkar-dictd && command -v dict >/dev/null 2>&1; then
    "$prefix/$bindir/tolkar-dictd" --dict "mueller=$dic" --listen 127.0.0.1:0 \
      --port-file "$work/dictd.port" 2>"$work/dictd.log" &
    dictd_pid=$!
    if wait_for 20 grep -q . "$work/dictd.port"; then
      port=$(cat "$work/dictd.port")
      out=$(timeout 20 dict -h 127.0.0.1 -p "$port" -d mueller rambler 2>&1) ||
        fail "dict rambler from the installed tolkar-dictd exits $?: $out"
      grep -q 'rambler =  _n. 1> праздношатающийся; бродяга' <<<"$out" ||
        fail "dict rambler from the installed tolkar-dictd writes '$out'"
    else
      fail "the installed tolkar-dictd did not start: $(cat "$work/dictd.log")"
    fi
    kill "$dictd_pid" 2>/dev/null || true
    wait "$dictd_pid" || fail "tolkar-dictd exits $? on SIGTERM: $(cat "$work/dictd.log")"
  fi
fi

# The menu entry.
desktop="$prefix/$datadir/applications/tolkar.desktop"
if ! out=$(desktop-file-validate "$desktop" 2>&1) || [ -n "$out" ]; then
  fail "desktop-file-validate on tolkar.desktop: $out"
fi
grep -qx 'Icon=tolkar' "$desktop" || fail "the menu entry does not name the icon tolkar"
grep -qx 'Categories=Office;Dictionary;' "$desktop" || fail "the menu entry's categories are wrong"
# Its second action starts the same launcher with the selection watch.
execs=$(sed -n 's/^Exec=//p' "$desktop")
[ "$(sed -n 2p <<<"$execs")" = "$(head -n 1 <<<"$execs") --watch-selection" ] ||
  fail "the menu entry's second action does not run the launcher with --watch-selection"
if ! grep -q '^Comment=' "$desktop" || ! grep -q '^Comment\[ru\]=' "$desktop"; then
  fail "the menu entry lacks its English or Russian comment"
fi

# The launcher's refusals, which need no display: no folder can be named, or made.
launcher="$prefix/$libexecdir/tolkar/tolkar-launcher"
: >"$work/a-file"
out=$(env -i PATH="$PATH" "$launcher" 2>&1) && status=0 || status=$?
if [ "$status" -ne 1 ] || ! grep -q 'neither XDG_DATA_HOME nor HOME is set' <<<"$out"; then
  fail "the launcher without HOME and XDG_DATA_HOME exits $status with '$out'"
fi
out=$(env -i PATH="$PATH" HOME="$home" XDG_DATA_HOME="$work/a-file" "$launcher" 2>&1) &&
  status=0 || status=$?
if [ "$status" -ne 1 ] ||
  ! grep -qF "cannot create or enter the dictionary folder $work/a-file/tolkar" <<<"$out"; then
  fail "the launcher with a file in place of the data folder exits $status with '$out'"
fi

# The window, through the launcher, under Xvfb.
if has_program tolkar; then
  # A server of our own, on a display it picks.
  # shellcheck source=tests/support/xvfb.sh
  source "$(dirname "$0")/support/xvfb.sh"
  if ! start_xvfb "$work" -screen 0 1280x1024x24; then
    fail "Xvfb named no display: $(cat "$work/xvfb.log")"
  elif ! "$0" --window-checks "$build" "$version" "${programs[*]}" "$work"; then
    fail "the window checks under Xvfb"
  fi
  stop_xvfb
else
  fail "the window (target tolkar) is not built"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "the installed tree passes every check"
