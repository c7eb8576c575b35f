#!/usr/bin/env bash
# The end-to-end cases, run by run.sh inside a D-Bus session on a fresh X server.
# Usage: suite.sh BUILD_DIR WORK_DIR
set -uo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=$1
WORK=$2
APP=$BUILD/vistrel
INVOKE=$BUILD/vistrel-invoke
export XDG_DATA_HOME=$WORK/data
DATA=$XDG_DATA_HOME/com.corvanta.vistrel
mkdir -p "$DATA"
SHOTS=${E2E_SHOTS:-$WORK/shots}
mkdir -p "$SHOTS"

source "$HERE/lib.sh"
# "X Y W H" of a visible window's inside, in root coordinates.
geometry() {
  local id; id=$(visible_window "$1")
  [ -n "$id" ] || { echo "none"; return; }
  xwininfo -id "$id" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} /Width:/{w=$NF} /Height:/{h=$NF} END{print x, y, w, h}'
}
count() { grep -c -- "$1" "$WORK/vistrel.err"; }

openbox --sm-disable >"$WORK/openbox.log" 2>&1 &
sleep 0.5
cc -O2 -o "$WORK/pattern_window" "$HERE/pattern_window.c" -lX11 || { echo "cannot build the pattern window"; exit 1; }

start_app() {
  "$APP" >>"$WORK/vistrel.out" 2>>"$WORK/vistrel.err" &
  APP_PID=$!
}
# The main page's element with an HTML id, as a screen reader finds it ("absent" when not rendered).
page() { "$HERE/page_reader.py" "$1" Vistrel "${@:2}"; }

# ---------------------------------------------------------------- start-up
start_app
if wait_for 30 window_shown Vistrel; then pass "main window shown at start"; else fail "main window shown at start" "no window"; fi
# The window manager may remap the window right after it first appears: wait until it stays found.
wait_for 5 test "$(geometry Vistrel)" != none
# The pages render text a model wrote: their web process runs in WebKit's sandbox.
check "the main page's web process runs in WebKit's sandbox" sandboxed "$(web_processes_sandboxed "$APP_PID")"
check "main window inner size" "400 590" "$(geometry Vistrel | cut -d' ' -f3-)"
wait_for 5 grep -q '^\[AUTH\] backend: ' "$WORK/vistrel.err" && pass "backend line written at start" ||
  fail "backend line written at start" "$(cat "$WORK/vistrel.err")"
# Both permissions are there on a first start here: no onboarding, and it is stored as done.
check "the compiled-in main page shows the no-key notice at a first start" "No API key added" "$(page wait banner-title "No API key added" 30)"
check "a first start with every permission skips the onboarding" absent "$(page text ob-btn-2)"
check "the skipped onboarding is stored as done" "ok true" "$("$INVOKE" get_onboarding_done)"

# ---------------------------------------------------------------- shortcut and overlay
xdotool mousemove 200 200
for lock in none Num_Lock Caps_Lock; do
  [ "$lock" != none ] && xdotool key "$lock"
  press_shortcut
  if wait_for 15 window_shown "Vistrel Overlay"; then pass "shortcut opens the overlay (lock: $lock)"
  else fail "shortcut opens the overlay (lock: $lock)" "no overlay"; fi
  [ "$lock" = none ] && { sleep 1; import -window root "$SHOTS/overlay.png"; }
  press_shortcut
  if wait_for 10 window_gone "Vistrel Overlay"; then pass "shortcut closes the overlay (lock: $lock)"
  else fail "shortcut closes the overlay (lock: $lock)" "overlay still shown"; fi
  [ "$lock" != none ] && xdotool key "$lock"
done
wait_for 5 test "$(count 'cursor shown')" = "$(count 'cursor hidden')"
check "pointer hidden and shown in balance" "$(count 'cursor hidden')" "$(count 'cursor shown')"

# Holding the keys down is one press.
xdotool keydown --clearmodifiers super+shift+space; sleep 1.5; xdotool keyup super+shift+space
wait_for 15 window_shown "Vistrel Overlay"
sleep 1
if window_shown "Vistrel Overlay"; then pass "held shortcut toggles once"; else fail "held shortcut toggles once" "overlay not open"; fi
xdotool key Escape
if wait_for 10 window_gone "Vistrel Overlay"; then pass "Escape closes the overlay"; else fail "Escape closes the overlay" "still shown"; fi
press_shortcut
if wait_for 15 window_shown "Vistrel Overlay"; then pass "the press after Escape opens a new overlay"
else fail "the press after Escape opens a new overlay" "no overlay"; fi
press_shortcut
wait_for 10 window_gone "Vistrel Overlay"

# ---------------------------------------------------------------- display under the pointer
if [ "${E2E_MONITORS:-1}" = 2 ]; then
  # pointer -> expected overlay geometry
  while read -r px py expected; do
    xdotool mousemove "$px" "$py"
    press_shortcut
    wait_for 15 window_shown "Vistrel Overlay"
    sleep 0.5
    check "overlay for the pointer at $px,$py" "$expected" "$(geometry "Vistrel Overlay")"
    [ "$px" = 2500 ] && [ "$py" = 500 ] && import -window root "$SHOTS/overlay-right.png"
    press_shortcut
    wait_for 10 window_gone "Vistrel Overlay"
  done <<CASES
2500 500 1920 0 1280 1024
1920 10 1920 0 1280 1024
1919 1079 0 0 1920 1080
2500 1050 0 0 1920 1080
CASES
  grep -q 'logical_cursor=(2500.0,500.0) rect=(1920,0,1280,1024)' "$WORK/vistrel.err" &&
    pass "placement log names the pointer and the display" || fail "placement log" "line missing"
else
  echo "SKIP two monitors: Xorg's dummy driver is not available"
fi

# ---------------------------------------------------------------- capture and window lookup
"$WORK/pattern_window" 300 200 200 100 "Vistrel Test Pattern" >"$WORK/pattern1.out" &
PATTERN1=$!
wait_for 10 window_shown "Vistrel Test Pattern"
wait_for 5 grep -q drawn "$WORK/pattern1.out"
read -r PX PY PW PH <<<"$(geometry "Vistrel Test Pattern")"
check "pattern window placed" "300 200 200 100" "$PX $PY $PW $PH"

# page size -> the crop of the pattern in page pixels (the page is the display, or half its size)
while read -r sw sh x y w h; do
  crop="{\"crop\":{\"x\":$x,\"y\":$y,\"width\":$w,\"height\":$h,\"screen_width\":$sw,\"screen_height\":$sh}}"
  out=$("$INVOKE" capture_screen "$crop")
  check "crop size (page ${sw}x${sh})" "200 100" "$(echo "$out" | python3 "$HERE/png_pixels.py" size)"
  actual=""
  for point in "50 25" "150 25" "50 75" "150 75" "0 0" "199 99"; do
    actual+="$(echo "$out" | python3 "$HERE/png_pixels.py" pixel $point);"
  done
  check "crop pixels (page ${sw}x${sh})" \
    "255 0 0 255;0 255 0 255;0 0 255 255;255 255 255 255;255 0 0 255;255 255 255 255;" "$actual"
done <<CASES
1920 1080 $PX $PY 200 100
960 540 $((PX / 2)) $((PY / 2)) 100 50
CASES
out=$("$INVOKE" capture_screen '{"crop":null}')
check "whole display capture" "1920 1080" "$(echo "$out" | python3 "$HERE/png_pixels.py" size)"
check "selection outside the display" "error Failed to capture area: Area size is invalid" \
  "$("$INVOKE" capture_screen '{"crop":{"x":5000,"y":10,"width":10,"height":10,"screen_width":1920,"screen_height":1080}}')"

check "window at a point" 'ok {"app_name":"pattern_window","title":"Vistrel Test Pattern"}' \
  "$("$INVOKE" get_window_at_point '{"x":350,"y":220}')"
"$WORK/pattern_window" 340 210 100 60 "Vistrel Top Pattern" >"$WORK/pattern2.out" &
PATTERN2=$!
wait_for 10 window_shown "Vistrel Top Pattern"
check "topmost window wins" 'ok {"app_name":"pattern_window","title":"Vistrel Top Pattern"}' \
  "$("$INVOKE" get_window_at_point '{"x":350,"y":220}')"
check "left and top edges inside" 'ok {"app_name":"pattern_window","title":"Vistrel Top Pattern"}' \
  "$("$INVOKE" get_window_at_point '{"x":340,"y":210}')"
check "right edge outside" 'ok {"app_name":"pattern_window","title":"Vistrel Test Pattern"}' \
  "$("$INVOKE" get_window_at_point '{"x":440,"y":220}')"
xdotool mousemove 600 600
press_shortcut
wait_for 15 window_shown "Vistrel Overlay"
sleep 0.5
# The application leaves out its own windows by its process and their ids; to any other process
# (here the command runner) the overlay is a window like another.
case "$("$INVOKE" get_window_at_point '{"x":350,"y":220}')" in
  *'"title":"Vistrel Overlay"'*) pass "another process sees the overlay" ;;
  *) fail "another process sees the overlay" "$("$INVOKE" get_window_at_point '{"x":350,"y":220}')" ;;
esac
press_shortcut
wait_for 10 window_gone "Vistrel Overlay"
kill "$PATTERN1" "$PATTERN2" 2>/dev/null

# ---------------------------------------------------------------- application names
# name_at X Y: the application name of the window under a point, as the lookup answers it.
name_at() { "$INVOKE" get_window_at_point "{\"x\":$1,\"y\":$2}" | python3 -c 'import json,sys; t=sys.stdin.read(); print(json.loads(t[3:])["app_name"] if t.startswith("ok ") else t)'; }
# show_pattern TITLE COMMAND...: runs a pattern window at 600,300 (WM_CLASS from EXTRA) and waits for it.
show_pattern() {
  local title=$1; shift
  "$@" 600 300 100 100 "$title" "${EXTRA[@]}" >/dev/null 2>&1 &
  PATTERN=$!
  wait_for 10 window_shown "$title"
}
mkdir -p "$WORK/bin"
cp "$WORK/pattern_window" "$WORK/bin/a_very_long_application_name"
cp "$WORK/pattern_window" "$WORK/bin/vistrel"
EXTRA=()
show_pattern "Long Named" "$WORK/bin/a_very_long_application_name"
check "a program is named by its whole file name" a_very_long_application_name "$(name_at 650 350)"
kill $PATTERN; wait_for 5 window_gone "Long Named"
show_pattern "Same Name" "$WORK/bin/vistrel"
check "another program called vistrel is not taken for ours" vistrel "$(name_at 650 350)"
kill $PATTERN; wait_for 5 window_gone "Same Name"
# A program in its own pid namespace, as Flatpak runs them: its _NET_WM_PID (1) names another
# process here.
show_pattern "Sandboxed" unshare --pid --fork --kill-child "$WORK/pattern_window"
check "a sandboxed program is named by its own file" pattern_window "$(name_at 650 350)"
kill $PATTERN; wait_for 5 window_gone "Sandboxed"
# Names from desktop entries (the unit tests' fixture entries stand for the installed ones).
EXTRA=(firefox Navigator)
show_pattern "Sandboxed Firefox" unshare --pid --fork --kill-child "$WORK/pattern_window"
check "a sandboxed window is named by its desktop entry" Firefox \
  "$(XDG_DATA_DIRS="$HERE/../data" name_at 650 350)"
kill $PATTERN; wait_for 5 window_gone "Sandboxed Firefox"
EXTRA=(Slack slack)
show_pattern "Slack Window" "$WORK/pattern_window"
check "an application id's last part finds its entry" Slack "$(XDG_DATA_DIRS="$HERE/../data" name_at 650 350)"
check "a window class with no desktop entry falls back to the program" pattern_window "$(name_at 650 350)"
kill $PATTERN; wait_for 5 window_gone "Slack Window"
EXTRA=()

# ---------------------------------------------------------------- deep links
MAIN=$(visible_window Vistrel)
xdotool windowactivate --sync "$MAIN" 2>/dev/null
xdotool key --clearmodifiers alt+F4
if wait_for 10 window_gone Vistrel && kill -0 "$APP_PID"; then pass "closing the main window hides it"
else fail "closing the main window hides it" "window still shown or process gone"; fi

# ---------------------------------------------------------------- memory given back in the tray
# The shared-memory segments of 32 MB and more that the program maps: cairo's pool for sending the
# pages' pictures to the X server is one.
large_shared_segments() {
  local range name size n=0
  while read -r range _ _ _ _ name; do
    [[ $name == /SYSV* ]] || continue
    size=$((16#${range#*-} - 16#${range%-*}))
    [ "$size" -ge $((32 << 20)) ] && n=$((n + 1))
  done <"/proc/$APP_PID/maps"
  echo "$n"
}
pool_mapped() { [ "$(large_shared_segments)" -gt 0 ]; }
pool_gone() { [ "$(large_shared_segments)" = 0 ]; }
press_shortcut
wait_for 15 window_shown "Vistrel Overlay"
wait_for 5 pool_mapped
check "the overlay's page is drawn through a shared pool" 1 "$(large_shared_segments)"
press_shortcut
wait_for 10 window_gone "Vistrel Overlay"
if wait_for 15 pool_gone; then pass "the pool is given back once no window is left"
else fail "the pool is given back once no window is left" "$(large_shared_segments) still mapped"; fi

"$APP" "vistrel://auth?refresh_token=e2e-refresh%2Bcanary&id_token=e2e-id-canary"
check "second launch hands the link over and ends" 0 $?
# An unasked link signs no one in: the main window comes forward and asks.
check "deep link is offered in the main window" "Sign in with an account that shows no e-mail address?" \
  "$(page wait account-offer-text "Sign in with an account that shows no e-mail address?")"
if wait_for 10 window_shown Vistrel; then pass "deep link shows the main window"; else fail "deep link shows the main window" "hidden"; fi
check "the offered link is not stored before the user's yes" absent \
  "$([ -e "$DATA/auth_refresh_token" ] && echo present || echo absent)"
grep -q '^\[AUTH\] sign-in link held for the user.s confirmation$' "$WORK/vistrel.err" && pass "offer logged" ||
  fail "offer logged" "no line"
at=$(page point offer-accept)
[ "$at" != absent ] && xdotool mousemove $at click 1
wait_for 10 test -s "$DATA/auth_refresh_token"
check "the user's yes stores the session" "e2e-refresh+canary" "$(cat "$DATA/auth_refresh_token" 2>/dev/null)"
check "the page shows the account signed in" "Sign out" "$(page wait signout-btn "Sign out")"
"$APP" "vistrel://auth?id_token=only-id-canary"
"$APP" "vistrel://AUTH?id_token=a-canary&refresh_token=b-canary"
sleep 2
check "incomplete or foreign links are ignored" "1|absent|e2e-refresh+canary" \
  "$(grep -c '^\[AUTH\] sign-in link held' "$WORK/vistrel.err")|$(page text account-offer-text)|$(cat "$DATA/auth_refresh_token")"
if grep -q canary "$WORK/vistrel.err" "$WORK/vistrel.out"; then fail "no token in the log" "a token was written"
else pass "no token in the log"; fi

# ---------------------------------------------------------------- tray: Quit
import -window root "$SHOTS/main.png"
menu_id() {
  gdbus call --session --dest com.corvanta.vistrel --object-path /org/ayatana/NotificationItem/vistrel/Menu \
    --method com.canonical.dbusmenu.GetLayout -- 0 -1 "['label']" |
    grep -o "([0-9]*, {'label': <'$1'>}" | grep -o '[0-9]*' | head -1
}
check "tray menu items" "Show Vistrel|Quit" "$(gdbus call --session --dest com.corvanta.vistrel \
  --object-path /org/ayatana/NotificationItem/vistrel/Menu --method com.canonical.dbusmenu.GetLayout -- 0 -1 "['label']" |
  grep -o "'label': <'[^']*'>" | sed "s/.*<'\(.*\)'>/\1/" | grep -v 'Label Empty' | paste -sd'|')"
click() {
  gdbus call --session --dest com.corvanta.vistrel --object-path /org/ayatana/NotificationItem/vistrel/Menu \
    --method com.canonical.dbusmenu.Event -- "$1" clicked '<0>' 0 >/dev/null
}
click "$(menu_id Quit)"
status=timeout
for _ in $(seq 1 100); do
  kill -0 "$APP_PID" 2>/dev/null || { wait "$APP_PID"; status=$?; break; }
  sleep 0.1
done
check "Quit ends the program with status 0" 0 "$status"

# ---------------------------------------------------------------- a stored shortcut that cannot be read
printf 'Cmd+Bogus\n' >"$DATA/shortcut"
start_app
if wait_for 30 window_shown Vistrel; then pass "starts with an unreadable stored shortcut"
else fail "starts with an unreadable stored shortcut" "no main window"; fi
grep -q 'the shortcut "Cmd+Bogus" cannot be read (unknown key "Bogus"); using Cmd+Shift+Space instead' "$WORK/vistrel.err" &&
  pass "unreadable shortcut reported" || fail "unreadable shortcut reported" "no line"
xdotool mousemove 200 200
press_shortcut
if wait_for 15 window_shown "Vistrel Overlay"; then pass "the default works in place of an unreadable shortcut"
else fail "the default works in place of an unreadable shortcut" "no overlay"; fi
press_shortcut
wait_for 10 window_gone "Vistrel Overlay"
click "$(menu_id Quit)"
wait_for 10 bash -c "! kill -0 $APP_PID"

# ---------------------------------------------------------------- a page may call only its window's commands
# The compiled-in pages never ask for another window's command, so a stand-in main page does
# (the test build's vistrel-pages-from-disk serves it from VISTREL_PAGES_DIR in place of the real one).
VISTREL_PAGES_DIR=$HERE/pages "$BUILD/vistrel-pages-from-disk" >>"$WORK/vistrel.out" 2>>"$WORK/vistrel.err" &
APP_PID=$!
wait_for 30 grep -q '^refused: ' "$DATA/shortcut"
check "main window refused an overlay command" \
  "refused: get_cached_screenshot is not allowed in window main" "$(cat "$DATA/shortcut" 2>/dev/null)"
click "$(menu_id Quit)"
wait_for 10 bash -c "! kill -0 $APP_PID"

echo "screenshots in $SHOTS"
echo "e2e: $passed passed, $failed failed"
[ "$failed" = 0 ]
