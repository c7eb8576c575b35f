#!/usr/bin/env bash
# scripts/install-desktop-entry.sh registers a build from source: its entry starts the program it
# was given, and a program whose path holds a '%' (which the desktop would not start) is refused.
set -uo pipefail
SCRIPT=$(cd "$(dirname "$0")/../../scripts" && pwd)/install-desktop-entry.sh
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
passed=0 failed=0
check() { if [ "$2" = "$3" ]; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL $1: expected [$2], got [$3]"; fi; }

# install PROGRAM: runs the script with a private home; prints its status.
install() {
  env HOME="$WORK/home" XDG_DATA_HOME="$WORK/data" XDG_CONFIG_HOME="$WORK/config" \
    bash "$SCRIPT" "$1" >"$WORK/out" 2>"$WORK/err"
  echo $?
}
ENTRY=$WORK/data/applications/com.corvanta.vistrel.desktop
program() { mkdir -p "$(dirname "$1")" && printf '#!/bin/sh\n' >"$1" && chmod +x "$1"; }

program "$WORK/a b/vistrel"
check "a path with a space is installed" 0 "$(install "$WORK/a b/vistrel")"
check "its Exec quotes the path" "Exec=\"$WORK/a b/vistrel\" %u" "$(grep '^Exec=' "$ENTRY")"
rm -f "$ENTRY"

for dir in "100%" "x%uy" "%"; do
  program "$WORK/$dir/vistrel"
  check "a path with '$dir' is refused" 2 "$(install "$WORK/$dir/vistrel")"
  check "the refusal says why ($dir)" 1 "$(grep -c "holds a '%'" "$WORK/err")"
  check "no entry is left for '$dir'" no "$([ -e "$ENTRY" ] && echo yes || echo no)"
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
