#!/usr/bin/env bash
# The Wayland end-to-end cases, run by run.sh as the test user inside a private D-Bus session: checks
# the session itself (session.sh: sway's outputs and backgrounds, the portal, the virtual pointer and
# keyboard, a known Wayland window), then drives the real application and reads the results from
# grim's pictures and the data directory.
# Usage: suite.sh WORK_DIR (holding bin/ and e2e/ as run.sh lays them out)
set -uo pipefail
WORK=$1
source "$WORK/e2e/wayland/session.sh"

check "two outputs side by side" "HEADLESS-1 0 0 1920 1080|HEADLESS-2 1920 0 1280 1024" "$(outputs | paste -sd'|')"
for o in 1 2; do
  if near "$SHOTS/ref-HEADLESS-$o.png" "$WORK/bg-$o.png"; then pass "grim shows the known background of HEADLESS-$o"
  else fail "grim shows the known background of HEADLESS-$o" "distance $(distance "$SHOTS/ref-HEADLESS-$o.png" "$WORK/bg-$o.png")"; fi
done
portal_interfaces() {
  gdbus introspect --session --dest org.freedesktop.portal.Desktop --object-path /org/freedesktop/portal/desktop |
    grep -o 'interface org\.freedesktop\.portal\.Screen[A-Za-z]*' | sed 's/interface //' | sort | paste -sd'|'
}
wait_for 20 test -n "$(portal_interfaces)"
check "the desktop portal offers screen capture" "org.freedesktop.portal.ScreenCast|org.freedesktop.portal.Screenshot" \
  "$(portal_interfaces)"

# ---------------------------------------------------------------- a known Wayland window
cat >"$XDG_DATA_HOME/applications/vistrel-test-pattern.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Test Pattern Viewer
Exec=$BIN/e2e_wayland_pattern 300 200 Pattern
StartupWMClass=vistrel-test-pattern
DESKTOP
GDK_BACKEND=wayland background pattern "$BIN/e2e_wayland_pattern" 300 200 "Vistrel Test Pattern"
PATTERN_PID=${PIDS[-1]}
wait_for 10 grep -q drawn "$WORK/pattern.log"
wait_for 5 bash -c "grep -q '2300 300' <<<\"\$(swaymsg -r -t get_tree)\"" 2>/dev/null
sleep 0.5
check "the test window is a Wayland window with its app id, title and place" \
  "vistrel-test-pattern|Vistrel Test Pattern|2300 300 300 200" "$(windows | grep vistrel-test-pattern)"
grim -g "2300,300 300x200" "$SHOTS/pattern.png"
corners=""
for p in 20,20 280,20 20,180 280,180; do
  corners+="$(convert "$SHOTS/pattern.png" -format "%[fx:p{$p}.r>0.5]%[fx:p{$p}.g>0.5]%[fx:p{$p}.b>0.5]" info:);"
done
check "grim shows the test window's pattern" "100;010;001;111;" "$corners"

# A click, a drag and keys reach the window through the virtual pointer and keyboard.
input move 2350 350 && input click
input move 2360 360 && input down && input move 2400 380 && input move 2420 390 && input up
input key Escape && input key shift+a && input type 'b1'
wait_for 5 grep -q 'key 1' "$WORK/pattern.log"
check "virtual pointer and keyboard reach a Wayland window" \
  "press 50 50|release 50 50|press 60 60|release 120 90|key Escape|key Shift_L|key A|key b|key 1" \
  "$(grep -E '^(press|release|key)' "$WORK/pattern.log" | paste -sd'|')"

# ---------------------------------------------------------------- the application
if ! "$APP" --help 2>&1 | grep -q -- --toggle-overlay; then
  echo "PENDING application checks: this build has no Wayland back end yet (no --toggle-overlay)"
  echo "wayland e2e: $passed passed, $failed failed"
  [ "$failed" = 0 ]
  exit
fi
python3 "$E2E/provider_server.py" "$WORK/provider-port" "$WORK" 4 2>"$WORK/provider.log" &
PIDS+=($!)
wait_for 10 test -s "$WORK/provider-port" || { echo "FAIL the loopback provider did not start"; exit 1; }
printf 'http://127.0.0.1:%s' "$(cat "$WORK/provider-port")" >"$DATA/anthropic_url"
"$BIN/vistrel-invoke" set_api_key '{"key":"sk-ant-e2e-0123456789"}' >/dev/null
ANSWER='The window shows four coloured blocks: red, green, blue and white.'
printf '%s' "$ANSWER" >"$WORK/answer.md"

"$APP" >"$WORK/vistrel.out" 2>"$WORK/vistrel.err" &
APP_PID=$!
PIDS+=($APP_PID)
app_window() { windows | grep -q '|Vistrel|'; }
if wait_for 30 app_window; then pass "the app starts on a pure Wayland session and shows its main window"
else fail "the app starts on a pure Wayland session and shows its main window" "$(tail -3 "$WORK/vistrel.err")"; fi
sleep 4  # the first page load of WebKit under a software renderer
shot main
# sway tiles the main window over a whole output: close it as a user would (Vistrel stays in the
# tray), so that the outputs show their backgrounds and the test window again.
swaymsg -q '[title="^Vistrel$"] kill'
main_closed() { ! app_window; }
if wait_for 10 main_closed && kill -0 "$APP_PID"; then
  pass "closing the main window leaves Vistrel running"
else fail "closing the main window leaves Vistrel running" "window still shown or process gone"; fi
sleep 0.5
for o in HEADLESS-1 HEADLESS-2; do shot "ref-$o" "$o"; done

# The output under the pointer gets the frozen, dimmed picture; the other output stays as it is.
while read -r px py on off; do
  input move "$px" "$py"
  "$APP" --toggle-overlay
  if wait_for 30 overlay_on "$on"; then pass "--toggle-overlay dims $on under the pointer at $px,$py"
  else fail "--toggle-overlay dims $on under the pointer at $px,$py" "brightness $(brightness "$SHOTS/now-$on.png"), before $(brightness "$SHOTS/ref-$on.png")"; fi
  cp "$SHOTS/now-$on.png" "$SHOTS/overlay-$on.png"
  if overlay_off "$off"; then pass "the overlay leaves $off alone"; else fail "the overlay leaves $off alone" "$off changed"; fi
  "$APP" --toggle-overlay
  if wait_for 10 overlay_off "$on"; then pass "--toggle-overlay again closes the overlay on $on"
  else fail "--toggle-overlay again closes the overlay on $on" "still dimmed"; fi
done <<CASES
2500 500 HEADLESS-2 HEADLESS-1
500 500 HEADLESS-1 HEADLESS-2
CASES

# A circle over the test window: a history entry naming it, with the circled region's picture.
input move 2450 400
"$APP" --toggle-overlay
wait_for 30 overlay_on HEADLESS-2
sleep 1.5
circle_stroke 2450 400 70
sleep 0.6
shot analysis HEADLESS-2
wait_for 20 test -s "$DATA/history.json"
sleep 0.5
history() { python3 "$E2E/json_field.py" history "$DATA/history.json" 0 "$1" 2>&1; }
check "the history holds one entry" 1 "$(history count)"
check "the entry names the Wayland window under the circle by its desktop entry" \
  "Test Pattern Viewer|Vistrel Test Pattern" "$(history app_name)|$(history window_title)"
check "the entry keeps the streamed answer" "$ANSWER" "$(history result_text)"
check "the entry's picture is the circled region" "140 140" \
  "$(python3 "$E2E/json_field.py" history-png "$DATA/history.json" 0 "$WORK/entry.png" 2>&1)"
corners=""
for p in 12,12 128,12 12,128 128,128; do
  corners+="$(convert "$WORK/entry.png" -format "%[fx:p{$p}.r>0.4]%[fx:p{$p}.g>0.4]%[fx:p{$p}.b>0.4]" info: 2>&1);"
done
check "the entry's picture shows the pattern's four blocks" "100;010;001;111;" "$corners"
"$APP" --toggle-overlay
if wait_for 10 overlay_off HEADLESS-2; then pass "--toggle-overlay closes the overlay showing an answer"
else fail "--toggle-overlay closes the overlay showing an answer" "still shown"; fi

# A circle started at once after the trigger, before the overlay has shown: analysed whole, from the
# frozen picture (the test window's own colours: no veil, no stroke).
input move 2520 400
"$APP" --toggle-overlay
circle_stroke 2450 400 70
history_holds() { [ "$(history count)" = "$1" ]; }
if wait_for 20 history_holds 2; then
  size=$(python3 "$E2E/json_field.py" history-png "$DATA/history.json" 0 "$WORK/entry-at-once.png" 2>&1)
  if python3 -c 'import sys; w, h = map(int, sys.argv[1].split()); sys.exit(0 if abs(w - 140) <= 7 and abs(h - 140) <= 7 else 1)' "$size"
  then pass "a circle started at once after the trigger is analysed whole ($size)"
  else fail "a circle started at once after the trigger is analysed whole" "picture $size, circle 140 140"; fi
  corners=""
  for p in 12,12 128,12 12,128 128,128; do
    corners+="$(convert "$WORK/entry-at-once.png" -format "%[fx:int(p{$p}.r*255)],%[fx:int(p{$p}.g*255)],%[fx:int(p{$p}.b*255)]" info: 2>&1);"
  done
  check "the circle started at once shows the window itself, no veil or stroke" "255,0,0;0,255,0;0,0,255;255,255,255;" "$corners"
else
  fail "a circle started at once after the trigger is analysed" "no history entry"
fi
shot at-once HEADLESS-2
"$APP" --toggle-overlay
wait_for 10 overlay_off HEADLESS-2

# The picture is frozen: a background changed under the open overlay does not show through (the
# orange background turns green; the overlay must still show orange).
convert -size 1280x1024 gradient:'#208040-#60d080' "$WORK/bg-2-alt.png"
input move 2500 500
"$APP" --toggle-overlay
if wait_for 30 overlay_on HEADLESS-2; then
  swaymsg -q output HEADLESS-2 bg "$WORK/bg-2-alt.png" stretch
  sleep 1
  shot frozen HEADLESS-2
  read -r r g _ <<<"$(mean_rgb "$SHOTS/frozen.png")"
  if [ "$r" -gt "$g" ] && dimmed "$SHOTS/frozen.png" "$SHOTS/ref-HEADLESS-2.png"; then pass "the overlay shows the frozen picture"
  else fail "the overlay shows the frozen picture" "mean red $r, green $g"; fi
  input key Escape
  swaymsg -q output HEADLESS-2 bg "$WORK/bg-2.png" stretch
  if wait_for 10 overlay_off HEADLESS-2; then pass "Escape closes the overlay"; else fail "Escape closes the overlay" "still shown"; fi
else
  fail "the overlay shows the frozen picture" "no overlay on HEADLESS-2"
  "$APP" --toggle-overlay
fi
"$APP" --toggle-overlay
if wait_for 30 overlay_on HEADLESS-2; then pass "the overlay opens again after Escape"
else fail "the overlay opens again after Escape" "no overlay on HEADLESS-2"; fi
"$APP" --toggle-overlay
wait_for 10 overlay_off HEADLESS-2

# Two toggles in quick succession: the second, made while the overlay is still opening, closes it.
input move 2500 500
"$APP" --toggle-overlay &
first=$!
sleep 0.05
"$APP" --toggle-overlay
wait "$first"
sleep 6
if overlay_off HEADLESS-2 && ! windows | grep -q '|Vistrel Overlay|'; then pass "two quick toggles leave the overlay closed"
else fail "two quick toggles leave the overlay closed" "the overlay stayed open"; fi
"$APP" --toggle-overlay
if wait_for 30 overlay_on HEADLESS-2; then pass "the next toggle opens the overlay"
else fail "the next toggle opens the overlay" "no overlay on HEADLESS-2"; fi
"$APP" --toggle-overlay
wait_for 10 overlay_off HEADLESS-2

# Every opening put up the pointer catcher's surfaces and took them away: no protocol error on the way.
check "no Wayland protocol error in the openings" "" "$(grep -iE 'protocol error|error [0-9]+: ' "$WORK/vistrel.err" | sort -u | head -3)"

# The outputs' pictures through the application's own capture, in one process (vistrel-invoke):
# capture NAME COMMAND: the result's picture into SHOTS/NAME.png; prints "W H".
coproc INVOKE { "$BIN/vistrel-invoke" 2>"$WORK/invoke.err"; }
capture() {
  local line
  echo "$2" >&"${INVOKE[1]}"
  IFS= read -r line <&"${INVOKE[0]}"
  sed -n 's/^ok //p' <<<"$line" >"$WORK/$1.json"
  python3 "$E2E/json_field.py" capture-png "$WORK/$1.json" "$SHOTS/$1.png" 2>&1 || echo "$line" | cut -c1-200
}
# A crop after a whole picture is the screen of its own moment, not the picture taken before.
convert -size 1920x1080 xc:'#20a040' "$WORK/bg-1-green.png"
capture whole-1 capture_screen >/dev/null
swaymsg -q output HEADLESS-1 bg "$WORK/bg-1-green.png" stretch
sleep 1
capture crop-after-whole 'capture_screen {"crop":{"x":10,"y":10,"width":50,"height":50,"screen_width":1920,"screen_height":1080}}' >/dev/null
read -r r g b <<<"$(mean_rgb "$SHOTS/crop-after-whole.png")"
if [ "$g" -gt 120 ] && [ "$b" -lt 100 ]; then pass "a crop shows the screen of its moment"
else fail "a crop shows the screen of its moment" "mean $r $g $b (the older picture's blue?)"; fi

# A rotated output: its picture stands as grim shows it, and a crop of its top half is that half.
convert -size 1080x1920 xc:'#ff0000' -fill '#0000ff' -draw 'rectangle 0,960 1079,1919' "$WORK/bg-1-portrait.png"
swaymsg -q output HEADLESS-1 transform 90 bg "$WORK/bg-1-portrait.png" stretch
sleep 1
shot ref-rotated HEADLESS-1
check "grim's picture of the rotated output stands upright" "1080x1920" "$(identify -format '%wx%h' "$SHOTS/ref-rotated.png")"
check "the rotated output's whole picture has grim's size" "1080 1920" "$(capture rotated capture_screen)"
if near "$SHOTS/rotated.png" "$SHOTS/ref-rotated.png"; then pass "the rotated output's picture is grim's"
else fail "the rotated output's picture is grim's" "distance $(distance "$SHOTS/rotated.png" "$SHOTS/ref-rotated.png")"; fi
capture rotated-top 'capture_screen {"crop":{"x":0,"y":0,"width":1080,"height":960,"screen_width":1080,"screen_height":1920}}' >/dev/null
read -r r g b <<<"$(mean_rgb "$SHOTS/rotated-top.png")"
if [ "$r" -gt 230 ] && [ "$b" -lt 25 ]; then pass "a crop of the rotated output's red top half is red"
else fail "a crop of the rotated output's red top half is red" "mean $r $g $b"; fi
exec {INVOKE[1]}>&-
swaymsg -q output HEADLESS-1 transform normal bg "$WORK/bg-1.png" stretch

# Outputs at scale 2: the pointer, in layout points, picks its output as it is (HEADLESS-1 960x540
# at 0,0; HEADLESS-2 640x512 at 960,0). The virtual pointer spans the layout with 3200x1080 steps.
swaymsg -q output HEADLESS-1 scale 2 position 0 0
swaymsg -q output HEADLESS-2 scale 2 position 960 0
sleep 1
for o in HEADLESS-1 HEADLESS-2; do shot "ref-$o" "$o"; done
input move 3000 600  # the layout point 1500,300
"$APP" --toggle-overlay
if wait_for 30 overlay_on HEADLESS-2; then pass "at scale 2 the overlay opens on the output under the pointer"
else fail "at scale 2 the overlay opens on the output under the pointer" "HEADLESS-2 not dimmed"; fi
if overlay_off HEADLESS-1; then pass "at scale 2 the other output stays as it is"; else fail "at scale 2 the other output stays as it is" "HEADLESS-1 changed"; fi
"$APP" --toggle-overlay
wait_for 10 overlay_off HEADLESS-2
swaymsg -q output HEADLESS-1 scale 1 position 0 0
swaymsg -q output HEADLESS-2 scale 1 position 1920 0

kill "$PATTERN_PID" 2>/dev/null
if grep -q 'sk-ant-e2e' "$WORK/vistrel.err" "$WORK/vistrel.out"; then fail "no key in the log" "the key was written"
else pass "no key in the log"; fi
echo "screenshots in $SHOTS"
echo "wayland e2e: $passed passed, $failed failed"
[ "$failed" = 0 ]
