#!/usr/bin/env bash
# End-to-end cases of drawing at once: a user presses the shortcut and starts circling a window
# straight away, before the overlay has shown or while its page still loads, and a fast circle at a
# large radius. Each circle must be analysed whole, from the frozen picture: the history's picture is
# the circle's box, with the window's own colours (no veil, no stroke, no card in it). The answers
# come from a loopback Anthropic stand-in. Run by run.sh inside a D-Bus session on a fresh X server.
# Usage: stroke_suite.sh BUILD_DIR WORK_DIR
set -uo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/lib.sh"
suite_dirs strokes "$1" "$2"
history_field() { python3 "$HERE/json_field.py" history "$DATA/history.json" "$@" 2>/dev/null; }
entries_are() { [ "$(history_field 0 count)" = "$1" ]; }

xset r off 2>/dev/null
printf '1' >"$DATA/onboarding_done"
KEY=sk-ant-e2e-strokes-0123
printf 'A short answer about the circled window.' >"$PROVIDER/answer.md"
anthropic_stand_in "$KEY" 10

window_manager_and_pattern
launch_app "$APP"
sleep 2
"$WORK/pattern_window" 400 200 800 600 "Vistrel Test Pattern" >"$WORK/pattern.out" &
PATTERN=$!
wait_for 10 window_shown "Vistrel Test Pattern"
wait_for 5 grep -q drawn "$WORK/pattern.out"

# circle DELAY_MS CX CY RADIUS MOVES SECONDS: the shortcut, then after DELAY_MS a circle of MOVES
# pointer moves over SECONDS, all in one run of xdotool so that nothing waits in between.
circle() {
  python3 - "$@" <<'PY' | xargs xdotool
import math, sys
delay, cx, cy, r, moves, seconds = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), float(sys.argv[6])
out = ["key", "--clearmodifiers", "super+shift+space"]
if delay: out += ["sleep", f"{delay / 1000:.3f}"]
out += ["mousemove", str(cx + r), str(cy), "mousedown", "1"]
for i in range(1, moves + 1):
    a = 2 * math.pi * i / moves
    out += ["mousemove", str(round(cx + r * math.cos(a))), str(round(cy + r * math.sin(a))), "sleep", f"{seconds / moves:.4f}"]
out += ["mouseup", "1"]
print(" ".join(out))
PY
}

# The entry's picture: "W H" and the colours at its four corners, 6 px in.
picture_of() {
  python3 "$HERE/json_field.py" history-png "$DATA/history.json" "$1" "$WORK/entry.png" >/dev/null 2>&1 || { echo none; return; }
  local size; size=$(identify -format '%w %h' "$WORK/entry.png")
  local w=${size% *} h=${size#* } corners=""
  for p in "6,6" "$((w - 7)),6" "6,$((h - 7))" "$((w - 7)),$((h - 7))"; do
    corners+="$(convert "$WORK/entry.png" -format "%[fx:int(p{$p}.r*255)],%[fx:int(p{$p}.g*255)],%[fx:int(p{$p}.b*255)]" info:);"
  done
  echo "$size $corners"
}
within() { python3 -c 'import sys; a, b = float(sys.argv[1]), float(sys.argv[2]); sys.exit(0 if abs(a - b) <= 0.05 * b else 1)' "$1" "$2"; }

entries=0
# delay cx cy radius moves seconds
while read -r delay cx cy r moves seconds; do
  xdotool mousemove 100 900
  circle "$delay" "$cx" "$cy" "$r" "$moves" "$seconds"
  entries=$((entries + 1))
  name="a circle of radius $r started ${delay} ms after the shortcut ($moves moves in ${seconds} s)"
  if wait_for 30 entries_are "$entries"; then
    read -r w h corners <<<"$(picture_of 0)"
    if within "$w" $((2 * r)) && within "$h" $((2 * r)); then pass "$name is analysed whole (${w}x${h})"
    else fail "$name is analysed whole" "picture ${w}x${h}, circle $((2 * r))x$((2 * r))"; fi
    check "$name: the picture is the window itself, no veil or stroke" "255,0,0;0,255,0;0,0,255;255,255,255;" "$corners"
  else
    fail "$name is analysed" "no history entry"
    entries=$((entries - 1))
  fi
  [ "$delay" = 0 ] && shot "circle-at-once"
  xdotool key Escape; sleep 0.3; xdotool key Escape
  wait_for 10 window_gone "Vistrel Overlay"
  sleep 0.5
done <<CASES
0 800 500 120 41 0.5
50 800 500 120 41 0.5
300 800 500 120 41 0.5
1500 800 500 280 36 0.4
CASES

if grep -q "$KEY" "$WORK/vistrel.err" "$WORK/vistrel.out" "$PROVIDER/server.log"; then fail "no key in any log" "the key was logged"
else pass "no key in any log"; fi
echo "e2e strokes: $passed passed, $failed failed"
[ "$failed" = 0 ]
