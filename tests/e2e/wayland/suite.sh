#!/usr/bin/env bash
# The Wayland end-to-end cases, run by run.sh as the test user inside a private D-Bus session.
# Starts a headless sway without XWayland (outputs HEADLESS-1 1920x1080 at 0,0 and HEADLESS-2
# 1280x1024 at 1920,0, each with a known background), PipeWire and the desktop portal, then checks
# the harness itself and drives the real application: pointer and keys come from a virtual
# pointer and keyboard on the seat, pictures of the outputs from grim.
# Usage: suite.sh WORK_DIR (holding bin/ and e2e/ as run.sh lays them out)
set -uo pipefail
WORK=$1
HERE=$WORK/e2e/wayland
E2E=$WORK/e2e
BIN=$WORK/bin
APP=$BIN/vistrel
SHOTS=$WORK/shots
mkdir -p "$SHOTS"
export XDG_DATA_HOME=$WORK/data XDG_CONFIG_HOME=$WORK/config XDG_CACHE_HOME=$WORK/cache
export XDG_CURRENT_DESKTOP=sway XDG_SESSION_TYPE=wayland XDG_SESSION_DESKTOP=sway
DATA=$XDG_DATA_HOME/com.corvanta.vistrel
mkdir -p "$DATA" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME/applications" "$XDG_CACHE_HOME"
unset DISPLAY WAYLAND_DISPLAY

source "$E2E/lib.sh"
PIDS=()
cleanup() {
  exec 3>&- 2>/dev/null
  for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do kill "${PIDS[i]}" 2>/dev/null; done
  wait 2>/dev/null
}
trap cleanup EXIT
# background NAME COMMAND...: starts a program whose output goes to WORK/NAME.log.
background() { local name=$1; shift; "$@" >"$WORK/$name.log" 2>&1 & PIDS+=($!); }

# ---------------------------------------------------------------- the compositor
# Known backgrounds: a picture per output, and a second one for output 2 to swap in.
convert -size 1920x1080 gradient:'#203a70-#5c9fd6' -fill '#e0e0e0' -draw 'rectangle 100,100 400,300' "$WORK/bg-1.png"
convert -size 1280x1024 gradient:'#c06020-#f0b040' -fill '#402010' -draw 'circle 640,512 640,700' "$WORK/bg-2.png"
convert -size 1280x1024 gradient:'#208040-#60d080' "$WORK/bg-2-alt.png"
cat >"$WORK/sway.config" <<CONFIG
xwayland disable
output HEADLESS-1 resolution 1920x1080 position 0 0 bg $WORK/bg-1.png stretch
output HEADLESS-2 resolution 1280x1024 position 1920 0 bg $WORK/bg-2.png stretch
default_border none
default_floating_border none
focus_follows_mouse no
for_window [app_id="vistrel-test-pattern"] floating enable, move absolute position 2300 300
CONFIG
WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 background sway sway -c "$WORK/sway.config"
sway_up() { ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock && ls "$XDG_RUNTIME_DIR"/wayland-? ; }
if ! wait_for 20 sway_up; then
  echo "SKIP wayland: sway cannot start here:"
  tail -5 "$WORK/sway.log"
  exit 0
fi
export SWAYSOCK WAYLAND_DISPLAY
SWAYSOCK=$(ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock | head -1)
WAYLAND_DISPLAY=$(basename "$(ls "$XDG_RUNTIME_DIR"/wayland-? | head -1)")
swaymsg -q create_output
# NAME X Y W H of each output.
outputs() {
  swaymsg -r -t get_outputs | python3 -c 'import json, sys
for o in json.load(sys.stdin):
    r = o["rect"]; print(o["name"], r["x"], r["y"], r["width"], r["height"])'
}
wait_for 10 test "$(outputs | wc -l)" = 2
check "two outputs side by side" "HEADLESS-1 0 0 1920 1080|HEADLESS-2 1920 0 1280 1024" "$(outputs | paste -sd'|')"

# ---------------------------------------------------------------- pictures of the outputs
# shot NAME [OUTPUT]: grim's picture of one output (or of all) into SHOTS.
shot() { grim ${2:+-o "$2"} "$SHOTS/$1.png"; }
# distance A B: how far two pictures of one size are apart (RMSE, 0..1).
distance() { compare -metric RMSE "$1" "$2" null: 2>&1 | sed -n 's/.*(\([0-9.e-]*\)).*/\1/p'; }
# near A B [LIMIT]: true when the two pictures look the same.
near() { python3 -c 'import sys; sys.exit(0 if float(sys.argv[1]) < float(sys.argv[2]) else 1)' "$(distance "$1" "$2")" "${3:-0.02}"; }
# Mean brightness of a picture, 0..1000.
brightness() { convert "$1" -format '%[fx:int(1000*mean)]' info:; }
# "r g b" means of a picture, 0..255 each.
mean_rgb() { convert "$1" -format '%[fx:int(255*mean.r)] %[fx:int(255*mean.g)] %[fx:int(255*mean.b)]' info:; }
# dimmed SHOT REFERENCE: true when SHOT is the reference darkened (dimmer, yet the same picture).
dimmed() {
  local b r; b=$(brightness "$1"); r=$(brightness "$2")
  [ "$b" -lt $((r * 85 / 100)) ] && [ "$b" -gt $((r * 15 / 100)) ]
}
# overlay_on OUTPUT: takes the output's picture until it is the reference dimmed.
overlay_on() { shot "now-$1" "$1" && dimmed "$SHOTS/now-$1.png" "$SHOTS/ref-$1.png"; }
overlay_off() { shot "now-$1" "$1" && near "$SHOTS/now-$1.png" "$SHOTS/ref-$1.png"; }

sleep 1  # swaybg draws the backgrounds
for o in 1 2; do
  shot "ref-HEADLESS-$o" "HEADLESS-$o"
  if near "$SHOTS/ref-HEADLESS-$o.png" "$WORK/bg-$o.png"; then pass "grim shows the known background of HEADLESS-$o"
  else fail "grim shows the known background of HEADLESS-$o" "distance $(distance "$SHOTS/ref-HEADLESS-$o.png" "$WORK/bg-$o.png")"; fi
done

# ---------------------------------------------------------------- portal
background pipewire pipewire
dbus-update-activation-environment WAYLAND_DISPLAY SWAYSOCK XDG_CURRENT_DESKTOP XDG_SESSION_TYPE XDG_RUNTIME_DIR
portal_interfaces() {
  gdbus introspect --session --dest org.freedesktop.portal.Desktop --object-path /org/freedesktop/portal/desktop |
    grep -o 'interface org\.freedesktop\.portal\.Screen[A-Za-z]*' | sed 's/interface //' | sort | paste -sd'|'
}
wait_for 20 test -n "$(portal_interfaces)"
check "the desktop portal offers screen capture" "org.freedesktop.portal.ScreenCast|org.freedesktop.portal.Screenshot" \
  "$(portal_interfaces)"

# ---------------------------------------------------------------- virtual input
mkfifo "$WORK/input"
exec 3<>"$WORK/input"  # read-write: opening it never waits for the other end
"$BIN/e2e_wayland_input" 3200 1080 <&3 >"$WORK/input.log" 2>&1 &
PIDS+=($!)
wait_for 10 grep -q '^ready$' "$WORK/input.log" || { echo "FAIL virtual input: $(cat "$WORK/input.log")"; exit 1; }
# input COMMAND: plays one command of the input helper and waits until the compositor has it.
input() {
  local before; before=$(wc -l <"$WORK/input.log")
  echo "$*" >&3
  wait_for 10 test "$(wc -l <"$WORK/input.log")" -gt "$before"
  tail -1 "$WORK/input.log" | grep -q '^ok$'
}
# circle_stroke CX CY R: a loop of radius R round CX,CY, pressed at its right end.
circle_stroke() {
  input move $(($1 + $3)) "$2"
  input down
  while read -r x y; do input move "$x" "$y"; sleep 0.01; done < <(python3 -c 'import math, sys
cx, cy, r = map(int, sys.argv[1:])
for a in range(10, 361, 10):
    print(round(cx + r * math.cos(math.radians(a))), round(cy + r * math.sin(math.radians(a))))' "$@")
  input up
}

# ---------------------------------------------------------------- a known Wayland window
cat >"$XDG_DATA_HOME/applications/vistrel-test-pattern.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Test Pattern Viewer
Exec=$BIN/e2e_wayland_pattern 300 200 Pattern
StartupWMClass=vistrel-test-pattern
NoDisplay=true
DESKTOP
GDK_BACKEND=wayland background pattern "$BIN/e2e_wayland_pattern" 300 200 "Vistrel Test Pattern"
PATTERN_PID=${PIDS[-1]}
# APP_ID|TITLE|X Y W H of the windows sway shows, one a line.
windows() {
  swaymsg -r -t get_tree | python3 -c 'import json, sys
def walk(n):
    if n.get("pid"):
        r = n["rect"]
        print(n.get("app_id"), n.get("name"), " ".join(str(r[k]) for k in ("x", "y", "width", "height")), sep="|")
    for c in n.get("nodes", []) + n.get("floating_nodes", []): walk(c)
walk(json.load(sys.stdin))'
}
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

# The output under the pointer gets the frozen, dimmed picture; the other output stays as it is.
while read -r px py on off; do
  input move "$px" "$py"
  "$APP" --toggle-overlay
  if wait_for 15 overlay_on "$on"; then pass "--toggle-overlay dims $on under the pointer at $px,$py"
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

# The picture is frozen: a background changed under the open overlay does not show through.
input move 2500 500
"$APP" --toggle-overlay
wait_for 15 overlay_on HEADLESS-2
swaymsg -q output HEADLESS-2 bg "$WORK/bg-2-alt.png" stretch
sleep 1
shot frozen HEADLESS-2
read -r r g _ <<<"$(mean_rgb "$SHOTS/frozen.png")"
if [ "$r" -gt "$g" ]; then pass "the overlay shows the frozen picture"; else fail "the overlay shows the frozen picture" "mean r $r g $g"; fi
input key Escape
swaymsg -q output HEADLESS-2 bg "$WORK/bg-2.png" stretch
if wait_for 10 overlay_off HEADLESS-2; then pass "Escape closes the overlay"; else fail "Escape closes the overlay" "still shown"; fi

# A circle over the test window: a history entry naming it, with the circled region's picture.
input move 2450 400
"$APP" --toggle-overlay
wait_for 15 overlay_on HEADLESS-2
sleep 1.5
circle_stroke 2450 400 70
sleep 0.6
shot analysis HEADLESS-2
wait_for 20 test -s "$DATA/history.json"
sleep 0.5
history() { python3 "$E2E/json_field.py" history "$DATA/history.json" 0 "$1" 2>&1; }
check "the history holds one entry" 1 "$(history count)"
check "the entry names the Wayland window under the circle" "Test Pattern Viewer|Vistrel Test Pattern" \
  "$(history app_name)|$(history window_title)"
check "the entry keeps the streamed answer" "$ANSWER" "$(history result_text)"
check "the entry's picture is the circled region" "140 140" \
  "$(python3 "$E2E/json_field.py" history-png "$DATA/history.json" 0 "$WORK/entry.png" 2>&1)"
corners=""
for p in 12,12 128,12 12,128 128,128; do
  corners+="$(convert "$WORK/entry.png" -format "%[fx:p{$p}.r>0.4]%[fx:p{$p}.g>0.4]%[fx:p{$p}.b>0.4]" info: 2>&1);"
done
check "the entry's picture shows the pattern's four blocks" "100;010;001;111;" "$corners"
input key Escape
sleep 0.5
input key Escape

kill "$PATTERN_PID" 2>/dev/null
if grep -q 'sk-ant-e2e' "$WORK/vistrel.err" "$WORK/vistrel.out"; then fail "no key in the log" "the key was written"
else pass "no key in the log"; fi
echo "screenshots in $SHOTS"
echo "wayland e2e: $passed passed, $failed failed"
[ "$failed" = 0 ]
