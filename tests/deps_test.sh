#!/usr/bin/env bash
# scripts/deps with a stand-in apt-get: every apt-get call waits for the package manager's lock
# (DPkg::Lock::Timeout), apt-get update is asked again while another program holds the lists'
# lock, and a lock still held when the time is up ends in one message, not apt's errors.
#   tests/deps_test.sh SCRIPTS_DEPS
set -uo pipefail
deps=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
check() {  # NAME CONDITION...
  local name=$1
  shift
  if ! "$@"; then
    echo "FAIL: $name"
    fail=1
  fi
}

# The stand-ins: root, every package installed but hunspell-ru, and an apt-get that logs its
# arguments and answers from a script of outcomes, one line per call: "ok", "fail" or "lock".
mkdir "$tmp/bin"
cat >"$tmp/bin/id" <<'STUB'
#!/bin/sh
echo 0
STUB
cat >"$tmp/bin/dpkg-query" <<'STUB'
#!/bin/sh
for last; do :; done
[ "$last" = hunspell-ru ] && exit 1
printf 'install ok installed'
STUB
cat >"$tmp/bin/apt-get" <<STUB
#!/bin/bash
echo "\$*" >>"$tmp/calls"
outcome=\$(head -n 1 "$tmp/outcomes")
sed -i 1d "$tmp/outcomes"
case "\$outcome" in
  ok) exit 0 ;;
  lock) echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 1 (apt-get)" >&2
        exit 100 ;;
  *) echo "E: Unable to locate package" >&2; exit 100 ;;
esac
STUB
chmod +x "$tmp/bin/"*
run() {  # OUTCOMES... ; runs scripts/deps, its output in $tmp/out
  printf '%s\n' "$@" >"$tmp/outcomes"
  : >"$tmp/calls"
  PATH=$tmp/bin:$PATH "$deps" >"$tmp/out" 2>&1
}

# The lists may be there or not on this machine; install comes first when they are.
lists=0
for f in /var/lib/apt/lists/*; do
  case ${f##*/} in lock | partial | auxfiles) ;; *) [ -e "$f" ] && lists=1 ;; esac
done
if [ "$lists" -eq 1 ]; then
  run fail lock ok ok
  status=$?
  check "install, refresh (asked again past the lock), install: exit 0" test "$status" -eq 0
  check "the calls in order" test "$(cut -d' ' -f3 "$tmp/calls" | tr '\n' ' ')" = \
    "install update update install "
  check "waiting is said once" test "$(grep -c 'Waiting for another program' "$tmp/out")" -eq 1
else
  run lock ok ok
  status=$?
  check "refresh (asked again past the lock), install: exit 0" test "$status" -eq 0
  check "the calls in order" test "$(cut -d' ' -f3 "$tmp/calls" | tr '\n' ' ')" = \
    "update update install "
fi
check "every call waits for the lock" test "$(grep -vc '^-o DPkg::Lock::Timeout=900 ' "$tmp/calls")" -eq 0
check "only the missing package" grep -q 'install -y --no-install-recommends hunspell-ru$' "$tmp/calls"

# A lock held past the time: one message that says so, and no second try.
printf '%s\n' lock lock >"$tmp/outcomes"
: >"$tmp/calls"
PATH=$tmp/bin:$PATH TOLKAR_APT_LOCK_TIMEOUT=0 "$deps" >"$tmp/out" 2>&1
status=$?
check "lock past the time: exit 1" test "$status" -eq 1
check "lock past the time: said so" grep -q 'kept the package' "$tmp/out"
check "lock past the time: the timeout is passed on" grep -q '^-o DPkg::Lock::Timeout=0 ' "$tmp/calls"
check "lock past the time: one call" test "$(wc -l <"$tmp/calls")" -eq 1
[ "$fail" -eq 0 ] || cat "$tmp/out"
exit "$fail"
