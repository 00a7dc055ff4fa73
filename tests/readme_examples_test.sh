#!/usr/bin/env bash
# Runs the README's terminal examples as written, the way a reader does after scripts/run: the
# README's `export PATH="$PWD/build/run/bin:$PATH"` in a source tree whose build/run/bin holds
# the programs under test, a fixture dictionary in the user's data folder of a temporary HOME
# (nothing is written to the real one), the lines in order in one shell.
#   tests/readme_examples_test.sh README TOLKAR_LOOKUP TOLKAR_MKDIC TOLKAR_DICTD MAKE_DICTIONARY
# Every example line must exit 0, and a look-up or a DICT query must print something; a comment
# that ends in "..." is the start of what the line prints. A ```sh block is a terminal example
# when each of its lines starts with a Tolkar program, `dict` or `export PATH=`; the build
# blocks (scripts/, cmake, sudo) are left to a fresh clone. What the lines cannot take as they
# stand is changed, and only that:
#   - INDEX, DICT and FILE in the tolkar-mkdic lines name fixture files of their kind;
#   - tolkar-dictd listens on a free port of 127.0.0.1 (--listen 127.0.0.1:0 --port-file), and
#     `dict -h localhost` asks that port.
set -uo pipefail
readme=$1
lookup=$2 mkdic=$3 dictd=$4 make_dictionary=$5

if ! command -v dict >/dev/null 2>&1; then
  echo "SKIP: the DICT client dict is not installed (scripts/deps installs it)"
  exit 77
fi

tmp=$(mktemp -d)
server=""
cleanup() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT
fail=0
failed() {
  echo "FAIL: $*"
  fail=1
}

# The source tree as scripts/run leaves it, with the programs under test.
tree=$tmp/tree
mkdir -p "$tree/build/run/bin" "$tmp/home" "$tmp/own"
ln -s "$lookup" "$tree/build/run/bin/tolkar-lookup"
ln -s "$mkdic" "$tree/build/run/bin/tolkar-mkdic"
ln -s "$dictd" "$tree/build/run/bin/tolkar-dictd"
ln -s "$make_dictionary" "$tree/build/run/bin/tolkar-make-dictionary"
export HOME=$tmp/home
unset XDG_DATA_HOME XDG_CACHE_HOME XDG_CONFIG_HOME COLUMNS
export XDG_DATA_DIRS=$tmp/no-system-data

# The fixture: the cards the examples look up, as text for `--from text` and as a dictd
# database (index: headword, offset and length in dictd's base 64) for `--from dictd`.
cat >"$tmp/own/cards.txt" <<'CARDS'
rambler  ['r&mbl@] _n. 1> праздношатающийся; бродяга 2> ползучее растение
house  [haUs] _n. 1> дом; здание 2> хозяйство
home  [h@Um] _n. 1> дом, жилище 2> родина
дом  house; home
CARDS
b64() {  # NUMBER -> dictd's base 64
  local digits=ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/ n=$1 out=""
  while :; do
    out=${digits:n%64:1}$out
    n=$((n / 64))
    [ "$n" -gt 0 ] || break
  done
  printf '%s' "$out"
}
article="rambler
   ['r&mbl@] _n. бродяга
"
printf '%s' "$article" >"$tmp/own/db.dict"
printf 'rambler\t%s\t%s\n' "$(b64 0)" "$(b64 "$(printf '%s' "$article" | wc -c)")" \
  >"$tmp/own/db.index"
mkdir -p "$HOME/.local/share/tolkar"
"$mkdic" build --from text "$tmp/own/cards.txt" --encoding utf8 \
  -o "$HOME/.local/share/tolkar/dic.dat" >/dev/null || failed "the fixture dictionary"

less -V >/dev/null 2>&1 || less() { cat; }  # a pager, where none is installed

# The ```sh blocks that are terminal examples, one line each: "BLOCK<TAB>LINE".
examples=$(awk '
  /^```sh$/ { inside = 1; block++; n = 0; keep = 1; next }
  inside && /^```$/ {
    inside = 0
    if (keep) for (i = 1; i <= n; i++) print block "\t" lines[i]
    next
  }
  inside {
    lines[++n] = $0
    if ($0 !~ /^(tolkar-[a-z-]+ |dict |export PATH=)/) keep = 0
  }' "$readme")
for program in "export PATH=" tolkar-mkdic tolkar-lookup tolkar-dictd "dict "; do
  grep -q "	$program" <<<"$examples" || failed "the README has no example of $program"
done

out=$tmp/out err=$tmp/err
cd "$tree" || exit 1
while IFS=$'\t' read -r block line; do
  command=$(sed -E 's/[[:space:]]+#.*$//' <<<"$line")
  comment=$(sed -nE 's/^.*[[:space:]]#[[:space:]]+//p' <<<"$line")
  case "$command" in
    tolkar-mkdic*)
      cd "$tmp/own" || exit 1
      command=$(sed -E "s#\\bINDEX\\b#$tmp/own/db.index#; s#\\bDICT\\b#$tmp/own/db.dict#;
                        s#\\bFILE\\b#$tmp/own/cards.txt#" <<<"$command")
      ;;
    *) cd "$tree" || exit 1 ;;
  esac
  case "$command" in
    tolkar-dictd*"&")
      command="${command%&} --listen 127.0.0.1:0 --port-file $tmp/port 2>$tmp/dictd.log &"
      eval "$command"
      server=$!
      for _ in $(seq 100); do
        [ -s "$tmp/port" ] && break
        kill -0 "$server" 2>/dev/null || break
        sleep 0.1
      done
      port=$(cat "$tmp/port" 2>/dev/null)
      [ -n "$port" ] || failed "block $block: '$line' does not listen: $(cat "$tmp/dictd.log")"
      continue
      ;;
    dict\ *) command=$(sed -E "s/-h localhost/-h 127.0.0.1 -p ${port:-0}/" <<<"$command") ;;
  esac
  eval "$command" >"$out" 2>"$err"
  status=$?
  if [ "$status" -ne 0 ]; then
    failed "block $block: '$line' exits $status: $(cat "$err")"
    continue
  fi
  case "$command" in
    tolkar-lookup* | dict\ *)
      [ -s "$out" ] || failed "block $block: '$line' prints nothing"
      ;;
  esac
  if [[ "$comment" == *... ]]; then
    want=${comment%...}
    if [[ "$(cat "$out")" != "$want"* ]]; then
      failed "block $block: '$line' prints '$(head -n 1 "$out")', not '$want...'"
      continue
    fi
  fi
  echo "ok: $line"
done <<<"$examples"
exit "$fail"
