#!/usr/bin/env bash
# The command line needs no display: --help and --version print and end, a bad option gives the
# usage line and status 2. Usage: command_line.sh PATH/TO/vistrel VERSION
set -uo pipefail
APP=$1
VERSION=$2
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
passed=0 failed=0
check() { if [ "$2" = "$3" ]; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL $1: expected [$2], got [$3]"; fi; }

# Without any display: were the GUI to start, it would fail to open one.
run() { env -u DISPLAY -u WAYLAND_DISPLAY LC_ALL=C "$APP" "$@" >"$OUT/stdout" 2>"$OUT/stderr"; echo $?; }

check "--version status" 0 "$(run --version)"
check "--version prints the version" "vistrel $VERSION" "$(cat "$OUT/stdout")"
check "--version is quiet on stderr" "" "$(cat "$OUT/stderr")"

for help in --help -h; do
  check "$help status" 0 "$(run "$help")"
  check "$help names --background" 1 "$(grep -c -- '--background' "$OUT/stdout")"
  check "$help names --version" 1 "$(grep -c -- '--version' "$OUT/stdout")"
  check "$help names --toggle-overlay" 1 "$(grep -c -- '--toggle-overlay' "$OUT/stdout")"
  check "$help usage line" 1 "$(grep -c '^  vistrel .*vistrel://' "$OUT/stdout")"
done

usage="Usage: vistrel [--background] [--toggle-overlay] [--version] [--help] [vistrel://LINK...]"
for bad in --bogus -x --verbose; do
  check "$bad status" 2 "$(run "$bad")"
  check "$bad says what is wrong" 1 "$(grep -c "^vistrel: .*$bad" "$OUT/stderr")"
  check "$bad usage line" "$usage" "$(tail -n 1 "$OUT/stderr")"
  check "$bad prints nothing on stdout" "" "$(cat "$OUT/stdout")"
done
# A bad option stops the line even when a link comes with it.
check "bad option with a link" 2 "$(run --bogus 'vistrel://auth?id_token=a&refresh_token=b')"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
