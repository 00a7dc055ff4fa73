#!/usr/bin/env bash
# Finds or fetches what the comparison with the reference DICT server needs, and prints it as
# KEY=VALUE lines:
#   DICTD=  the dictd program: /usr/sbin/dictd when installed, else Debian's dictd package
#           fetched with `apt-get download` (no root needed) and unpacked into the cache; it is
#           never installed, so no system service is started
#   INDEX= DATA=  Debian's Mueller database (mueller7-dict): installed, or fetched likewise
#   DIC=    the dic.dat that tolkar-make-dictionary builds from that same database
#
#   tests/dictd_reference.sh CACHE_DIR MAKE_DICTIONARY MKDIC
# Exits 0 with the lines, 77 (skipped) with a reason when something cannot be had.
set -euo pipefail

cache=$(mkdir -p "$1" && cd "$1" && pwd)
make_dictionary=$2
mkdic=$3


skip() {
  echo "skipped: $*"
  exit 77
}

# Tests run in parallel: one fetch at a time.
exec 9>"$cache/.lock"
flock -w 300 9 || skip "the cache $cache is locked by another run"

if [ -x /usr/sbin/dictd ]; then
  dictd=/usr/sbin/dictd
else
  root=$cache/dictd
  dictd=$root/usr/sbin/dictd
  if [ ! -x "$dictd" ]; then
    command -v apt-get >/dev/null && command -v dpkg-deb >/dev/null ||
      skip "apt-get and dpkg-deb are needed to fetch dictd"
    download=$(mktemp -d "$cache/download.XXXXXX")
    trap 'rm -rf "$download"' EXIT
    (cd "$download" && apt-get download dictd >apt.log 2>&1) ||
      skip "cannot download the dictd package: $(tail -n 1 "$download/apt.log")"
    dpkg-deb -x "$download"/dictd_*.deb "$download/root" || skip "cannot unpack the dictd package"
    rm -rf "$root"
    mv "$download/root" "$root"
  fi
fi
# It exits 1 after printing its version.
version=$("$dictd" --version 2>&1 || true)
grep -q "^dictd " <<<"$version" || skip "$dictd does not run (is libmaa4 installed?)"

target=$cache/dic
if ! "$make_dictionary" --cache "$cache" --target "$target" --mkdic "$mkdic" \
  >"$cache/make-dictionary.log" 2>&1; then
  skip "tolkar-make-dictionary could not get the Mueller database: $(tail -n 1 "$cache/make-dictionary.log")"
fi
if [ -f /usr/share/dictd/mueller7.index ] && [ -f /usr/share/dictd/mueller7.dict.dz ]; then
  data_dir=/usr/share/dictd
else
  data_dir=$cache/mueller7-dict/usr/share/dictd
fi
[ -f "$data_dir/mueller7.index" ] || skip "no mueller7.index in $data_dir"

echo "DICTD=$dictd"
echo "INDEX=$data_dir/mueller7.index"
echo "DATA=$data_dir/mueller7.dict.dz"
echo "DIC=$target/dic.dat"
