#!/usr/bin/env bash
# The end-to-end cases on a real desktop, run by run.sh as root with ROOT (the desktop root), WORK
# (the test folder) and BUILD in the environment: starts the desktop (gnome_session.sh or
# plasma_session.sh), checks what the session offers (the portal, the desktop's screenshots, its
# remote input reaching a GTK window), then drives the host-built application: it starts, its
# overlay opens with --toggle-overlay and shows the frozen, dimmed screen, a circle drawn through the
# desktop's input is analysed; what it reports for the window under a point and the active window.
# Ends with the time from the trigger to the shown overlay against the desktop's own screenshot
# tool. Checks that need pictures of the screen say so and are left out where the desktop can take
# none (KWin without a GPU). Usage: suite.sh gnome|plasma
set -uo pipefail
DESKTOP=$1
HERE=$(cd "$(dirname "$0")" && pwd)
E2E=$(cd "$HERE/.." && pwd)
REPO=$(cd "$E2E/../.." && pwd)
source "$HERE/${DESKTOP}_session.sh"
APP=$BUILD/vistrel
INVOKE=$BUILD/vistrel-invoke
DATA=$XDG_DATA_HOME/com.corvanta.vistrel
SHOTS=$WORK/shots
mkdir -p "$SHOTS" "$DATA"
SCREEN="1920x1080"

# not_yet NAME EXPECTED ACTUAL: a behaviour the application does not have on this desktop yet. It
# passes once the application has it; until then it is reported and not counted as a failure.
not_yet() {
  if [ "$2" = "$3" ]; then pass "$1"; else echo "NOT YET $1: expected [$2], got [$3]"; fi
}
# with_pictures NAME: true when the desktop takes pictures of its screen; else says why NAME is left out.
with_pictures() {
  [ -z "$SCREENSHOTS_MISSING" ] && return 0
  echo "LEFT OUT $1: $SCREENSHOTS_MISSING"
  return 1
}
# distance A B: how far two pictures of one size are apart (RMSE, 0..1).
distance() { compare -metric RMSE "$1" "$2" null: 2>&1 | sed -n 's/.*(\([0-9.e-]*\)).*/\1/p'; }
near() { python3 -c 'import sys; sys.exit(0 if float(sys.argv[1]) < float(sys.argv[2]) else 1)' "$(distance "$1" "$2")" "${3:-0.02}"; }
brightness() { convert "$1" -format '%[fx:int(1000*mean)]' info:; }
# dimmed SHOT REFERENCE: SHOT is the reference darkened (dimmer, yet not black).
dimmed() {
  local b r; b=$(brightness "$1"); r=$(brightness "$2")
  [ "$b" -lt $((r * 85 / 100)) ] && [ "$b" -gt $((r * 15 / 100)) ]
}
overlay_on() { shot now && dimmed "$SHOTS/now.png" "$SHOTS/ref.png"; }
overlay_off() { shot now && near "$SHOTS/now.png" "$SHOTS/ref.png"; }
# Without pictures, the overlay is seen as the application's surface over the whole screen.
if [ -n "$SCREENSHOTS_MISSING" ]; then
  overlay_on() { overlay_surface; }
  overlay_off() { ! overlay_surface; }
  shot() { :; }
fi

# ---------------------------------------------------------------- the session
echo "$DESKTOP: $(in_root $DESKTOP_PROGRAM --version 2>/dev/null | head -1)"
portal_ready() { [ -n "$(portal_interfaces 2>/dev/null)" ]; }
wait_for 30 portal_ready
interfaces=$(portal_interfaces)
echo "the portal offers: $interfaces"
for interface in Screenshot GlobalShortcuts ScreenCast RemoteDesktop; do
  if [[ "|$interfaces|" == *"|$interface|"* ]]; then pass "the portal offers $interface"
  else fail "the portal offers $interface" "[$interfaces]"; fi
done
session_checks

mkfifo "$WORK/input"
exec 3<>"$WORK/input"
input_helper <&3 >"$WORK/input.log" 2>&1 &
PIDS+=($!)
wait_for 10 grep -q '^ready$' "$WORK/input.log" || fail "the desktop's remote input starts" "$(cat "$WORK/input.log")"
# input COMMAND: plays one command of the input helper and waits until the desktop has it.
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
# GNOME starts in the overview: Escape shows the desktop.
[ "$DESKTOP" = gnome ] && input key Escape
sleep 2  # the desktop's first frames
if with_pictures "the desktop's own screenshot"; then
  shot ref
  check "the desktop's own screenshot shows the whole screen" "$SCREEN" "$(identify -format '%wx%h' "$SHOTS/ref.png" 2>&1)"
fi

# ---------------------------------------------------------------- a known GTK window
cat >"$XDG_DATA_HOME/applications/vistrel-test-pattern.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Test Pattern Viewer
Exec=$BUILD/tests/e2e/wayland/e2e_wayland_pattern 300 200 Pattern
StartupWMClass=vistrel-test-pattern
DESKTOP
GDK_BACKEND=wayland background pattern "$BUILD/tests/e2e/wayland/e2e_wayland_pattern" 300 200 "Vistrel Test Pattern"
PATTERN_PID=${PIDS[-1]}
wait_for 10 grep -q drawn "$WORK/pattern.log"
sleep 1
if test_window_origin; then pass "the test window is shown, its content at $PX,$PY"
else fail "the test window is shown" "not found"; PX=810 PY=440; fi
if with_pictures "the test window's pattern in the desktop's screenshot"; then
  shot test-window-shown
  corners=""
  for p in "$((PX + 20)),$((PY + 20))" "$((PX + 280)),$((PY + 20))" "$((PX + 20)),$((PY + 180))" "$((PX + 280)),$((PY + 180))"; do
    corners+=$(convert "$SHOTS/test-window-shown.png" -format "%[fx:p{$p}.r>0.5]%[fx:p{$p}.g>0.5]%[fx:p{$p}.b>0.5];" info:)
  done
  check "the desktop's screenshot shows the test window's pattern" "100;010;001;111;" "$corners"
fi

# The desktop's remote input: a click (which also focuses the window), a drag and keys.
input move $((PX + 50)) $((PY + 50)) && input click
input move $((PX + 60)) $((PY + 60)) && input down && input move $((PX + 100)) $((PY + 80)) &&
  input move $((PX + 120)) $((PY + 90)) && input up
input key Escape && input key shift+a && input key b
wait_for 5 grep -q 'key b' "$WORK/pattern.log"
check "the desktop's remote pointer and keyboard reach a Wayland window" \
  "press 50 50|release 50 50|press 60 60|release 120 90|key Escape|key A|key b" \
  "$(grep -E '^(press|release|key)' "$WORK/pattern.log" | grep -v 'key Shift' | paste -sd'|')"

# ---------------------------------------------------------------- the application
python3 "$E2E/provider_server.py" "$WORK/provider-port" "$WORK" 8 2>"$WORK/provider.log" &
PIDS+=($!)
wait_for 10 test -s "$WORK/provider-port" || fail "the loopback provider starts" "$(cat "$WORK/provider.log")"
printf 'http://127.0.0.1:%s' "$(cat "$WORK/provider-port")" >"$DATA/anthropic_url"
"$INVOKE" set_api_key '{"key":"sk-ant-e2e-0123456789"}' >/dev/null
ANSWER='The window shows four coloured blocks: red, green, blue and white.'
printf '%s' "$ANSWER" >"$WORK/answer.md"

shot before-app
# The desktops bind an application's shortcut through the portal only for an application they know
# by its desktop entry, installed as the package does (the portal checks that its program exists:
# one in the root stands in for it).
mkdir -p "$XDG_DATA_HOME/applications"
sed 's|^Exec=.*|Exec=/bin/true %u|' "$REPO/packaging/com.corvanta.vistrel.desktop" \
  >"$XDG_DATA_HOME/applications/com.corvanta.vistrel.desktop"
"$APP" --background >"$WORK/vistrel.out" 2>"$WORK/vistrel.err" &
APP_PID=$!
PIDS+=($APP_PID)
sleep 8  # the first page loads of WebKit under a software renderer
if [ "$DESKTOP" = gnome ]; then
  # At the first start the desktop's own dialog offers the shortcut; the user adds it.
  shot shortcut-dialog
  if near "$SHOTS/shortcut-dialog.png" "$SHOTS/before-app.png" 0.01; then
    fail "GNOME's own dialog asks to add the application's shortcut" "no dialog"
  else pass "GNOME's own dialog asks to add the application's shortcut"; fi
  input move 1159 475 && input click  # its Add button
  sleep 1.5
fi
if kill -0 "$APP_PID" 2>/dev/null; then pass "the app starts on $DESKTOP in the background and keeps running"
else fail "the app starts on $DESKTOP in the background and keeps running" "$(tail -3 "$WORK/vistrel.err")"; fi
if with_pictures "the screen left as it was by the app's start"; then
  shot ref
  if near "$SHOTS/ref.png" "$SHOTS/before-app.png" 0.05; then pass "the app's start in the background shows no window"
  else fail "the app's start in the background shows no window" "the screen changed"; fi
fi

# Plasma binds the shortcut through its portal without asking. (Here its portal back end quits at
# the first screenshot, which needs a Plasma module this session lacks, and the shortcut with it:
# the application closes the overlay.)
if [ "$DESKTOP" = plasma ]; then
  check "Plasma binds the shortcut the application asks for" yes \
    "$(wait_for 10 grep -q 'the desktop binds the shortcut to "Meta+Shift+Space"' "$WORK/vistrel.err" && echo yes)"
  input key super+shift+space
  if wait_for 10 overlay_on; then pass "the shortcut the desktop bound opens the overlay"
  else fail "the shortcut the desktop bound opens the overlay" "not shown"; fi
  "$APP" --toggle-overlay
  wait_for 15 overlay_off || fail "--toggle-overlay closes the overlay the shortcut opened" "still shown"
fi

# The overlay: the frozen screen, dimmed, on --toggle-overlay; closed by the next one.
input move 960 900
what=$([ -n "$SCREENSHOTS_MISSING" ] && echo "a surface over the whole screen" || echo "the dimmed frozen screen")
started=$(date +%s%N)
"$APP" --toggle-overlay
if wait_for 30 overlay_on; then pass "--toggle-overlay shows $what"
else fail "--toggle-overlay shows $what" "not shown"; fi
echo "the first overlay after the start: $what seen after $((($(date +%s%N) - started) / 1000000)) ms"
cp "$SHOTS/now.png" "$SHOTS/overlay.png" 2>/dev/null
sleep 1  # as a user looks at it before closing it
"$APP" --toggle-overlay
if wait_for 15 overlay_off; then pass "--toggle-overlay again closes the overlay"
else fail "--toggle-overlay again closes the overlay" "still shown (distance $(distance "$SHOTS/now.png" "$SHOTS/ref.png"))"; fi
cp "$SHOTS/now.png" "$SHOTS/closed.png" 2>/dev/null
if [ "$DESKTOP" = gnome ]; then
  # GNOME keeps Super+Shift+Space for selecting the previous input source: the binding the user
  # added is never grabbed, and the application says so.
  if wait_for 10 grep -q 'keeps the combination for its own action "Switch input source backward"' "$WORK/vistrel.err"
  then pass "the app says GNOME keeps the default combination for its own action"
  else fail "the app says GNOME keeps the default combination for its own action" "$(grep -a 'shortcut\|combination' "$WORK/vistrel.err" | tail -2)"; fi
  "$APP" >/dev/null 2>&1  # the main window, whose shortcut section says so
  sleep 6
  shot main-window-shortcut-taken
  input key alt+F4
  sleep 1
  # The user gives it another in GNOME Settings, which keeps it; GNOME 48 grabs a changed shortcut
  # at the next login. Here the portal's back end and the application start again in its place.
  in_root gsettings set org.gnome.settings-daemon.global-shortcuts.application:/org/gnome/settings-daemon/global-shortcuts/com.corvanta.vistrel/ \
    shortcuts "[('toggle-overlay', {'description': <'Open or close the Vistrel overlay'>, 'shortcuts': <['<Control><Alt>v']>})]"
  kill "$APP_PID"
  wait_for 10 sh -c "! kill -0 $APP_PID 2>/dev/null"
  pkill -f '^/usr/libexec/xdg-desktop-portal(-gnome)?( |$)' || true
  wait_for 10 sh -c "! pgrep -f '^/usr/libexec/xdg-desktop-portal(-gnome)?( |\$)' >/dev/null"
  "$APP" --background >>"$WORK/vistrel.out" 2>>"$WORK/vistrel.err" &
  APP_PID=$!
  PIDS+=($APP_PID)
  if wait_for 20 grep -q 'the desktop binds the shortcut to "Press <Control><Alt>v"' "$WORK/vistrel.err"
  then pass "after a new login the app shows the combination chosen in GNOME Settings"
  else fail "after a new login the app shows the combination chosen in GNOME Settings" "$(grep -a 'shortcut' "$WORK/vistrel.err" | tail -2)"; fi
  input key ctrl+alt+v
  if wait_for 10 overlay_on; then
    pass "the shortcut the desktop bound opens the overlay"
    sleep 1
    input key ctrl+alt+v
    wait_for 15 overlay_off || fail "the shortcut closes the overlay again" "still shown"
  else fail "the shortcut the desktop bound opens the overlay" "not shown"; fi
fi

# What the application reports for the test window, asked headless.
window_field() {
  "$INVOKE" "$@" 2>/dev/null | tail -n 1 | python3 -c 'import json, sys
line = sys.stdin.read().strip()
if line.startswith("ok "):
    w = json.loads(line[3:]); print(w.get("app_name", ""), w.get("title", ""), sep="|")
else: print(line)'
}
input move $((PX + 150)) $((PY + 100)) && input click
at_point=$(window_field get_window_at_point "{\"x\":$((PX + 150)),\"y\":$((PY + 100))}")
active=$(window_field get_active_window_info)
echo "get_window_at_point over the test window: [$at_point]; get_active_window_info: [$active]"
# naming_check NAME ACTUAL: a real check where this tree has the desktop's way of naming windows,
# else a "not yet".
if [ "$DESKTOP" = gnome ]; then
  naming_ready=${EXTENSION_UUID:+yes}
  naming_missing="no GNOME Shell extension in this tree (data/gnome-shell-extension/)"
else
  naming_ready=$(grep -rlq 'org.kde.kwin.Scripting' "$REPO/src" 2>/dev/null && echo yes)
  naming_missing="the application has no KWin script yet (src/ never calls org.kde.kwin.Scripting)"
fi
naming_check() {
  if [ -n "$naming_ready" ]; then check "$1" "Test Pattern Viewer|Vistrel Test Pattern" "$2"
  else not_yet "$1 ($naming_missing)" "Test Pattern Viewer|Vistrel Test Pattern" "$2"; fi
}
naming_check "get_window_at_point names the test window by its desktop entry" "$at_point"
naming_check "get_active_window_info names the focused test window" "$active"

# The screen recording permission tells what GNOME keeps of the user's answer to its question
# "Allow Applications to Take Screenshots?".
if [ "$DESKTOP" = gnome ]; then
  granted() { "$INVOKE" check_screen_recording_permission 2>/dev/null | tail -n 1; }
  check "the screen recording permission is granted where the user allowed screenshots" 'ok {"granted":true}' "$(granted)"
  store_screenshot_answer no
  check "the screen recording permission is refused where the user denied them" 'ok {"granted":false}' "$(granted)"
  store_screenshot_answer yes
fi

# What the main window is told of the window source: all of it here; on GNOME, an extension turned
# off is said to be off, and turning it on from the application brings the window list back.
window_source() {
  "$INVOKE" get_window_source 2>/dev/null | tail -n 1 | python3 -c 'import json, sys
line = sys.stdin.read().strip()
w = json.loads(line[3:]) if line.startswith("ok ") else {}
print(w.get("reach"), w.get("gnome_extension"), sep="|")'
}
if [ "$DESKTOP" = plasma ]; then check "the window source on Plasma is the whole window stack" "stack|None" "$(window_source)"
elif [ -n "$EXTENSION_UUID" ]; then
  check "the window source with the extension on is the whole window stack" "stack|active" "$(window_source)"
  gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
    --method org.gnome.Shell.Extensions.DisableExtension "$EXTENSION_UUID" >/dev/null
  sleep 0.5
  # (what is left then, the active window from the accessibility bus or nothing, is this root's)
  check "with the extension turned off the main window is told so" "disabled" "$(window_source | cut -d'|' -f2)"
  "$APP" >/dev/null 2>&1  # launched again: the running one shows its main window, with the notice
  sleep 6
  shot main-window-extension-off
  input move 1080 368 && input click  # the notice's "Turn on"
  sleep 1.5
  shot main-window-extension-on
  input key alt+F4
  sleep 1
  check "the notice's Turn on turns the extension on again" "stack|active" "$(window_source)"
  check "then the window list answers again" "Test Pattern Viewer|Vistrel Test Pattern" \
    "$(window_field get_window_at_point "{\"x\":$((PX + 150)),\"y\":$((PY + 100))}")"
fi

# circle_on_overlay: opens the overlay with the pointer over the test window's middle and circles
# there through the desktop's input.
circle_on_overlay() {
  input move $((PX + 150)) $((PY + 100))
  "$APP" --toggle-overlay
  wait_for 30 overlay_on
  sleep 1.5
  circle_stroke $((PX + 150)) $((PY + 100)) 70
}

# A circle over the test window, drawn through the desktop's input: analysed, kept in the history.
if with_pictures "a circle analysed from the frozen picture"; then
  circle_on_overlay
  sleep 0.6
  shot analysis
  history() { python3 "$E2E/json_field.py" history "$DATA/history.json" 0 "$1" 2>&1; }
  if wait_for 30 test -s "$DATA/history.json"; then
    sleep 0.5
    check "a circle drawn on the overlay is analysed and kept" "1|$ANSWER" "$(history count)|$(history result_text)"
    check "the entry's picture is the circled region" "140 140" \
      "$(python3 "$E2E/json_field.py" history-png "$DATA/history.json" 0 "$WORK/entry.png" 2>&1)"
    naming_check "the history entry names the window under the circle" "$(history app_name)|$(history window_title)"
  else
    fail "a circle drawn on the overlay is analysed and kept" "no history entry"
  fi
  "$APP" --toggle-overlay
  wait_for 15 overlay_off
fi

# A password manager under the circle (a window standing in for KeePassXC, named by its desktop
# entry, large enough to cover the middle wherever the desktop places it): refused before
# anything is sent, nothing kept.
if [ "$DESKTOP" = gnome ] && with_pictures "a circle over a password manager"; then
  printf '[Desktop Entry]\nType=Application\nName=KeePassXC\nExec=/bin/true\n' \
    >"$XDG_DATA_HOME/applications/org.keepassxc.KeePassXC.desktop"
  GDK_BACKEND=wayland background vault "$BUILD/tests/e2e/wayland/e2e_wayland_pattern" 1800 900 \
    "Passwords - KeePassXC" org.keepassxc.KeePassXC
  VAULT_PID=${PIDS[-1]}
  wait_for 10 grep -q drawn "$WORK/vault.log"
  sleep 1
  requests() { find "$WORK" -maxdepth 1 -name 'request-*.json' | wc -l; }
  sent_before=$(requests)
  circle_on_overlay
  sleep 4
  shot password-manager-refused
  check "a circle over a password manager sends nothing and keeps nothing" "$sent_before|1" \
    "$(requests)|$(history count)"
  "$APP" --toggle-overlay
  # the window goes too: the screen is as the reference picture again for what follows
  kill "$VAULT_PID" 2>/dev/null
  wait_for 15 overlay_off || fail "the overlay over the password manager closes" "still shown"
fi

# ---------------------------------------------------------------- timing
# From the trigger to the dimmed frozen screen, against the desktop's own tool taking a picture of
# the whole screen, in the same run.
if with_pictures "the overlay's timing against $PEER_TOOL"; then
  median() { sort -n | sed -n 2p; }
  overlay_ms=$(for _ in 1 2 3; do
    python3 "$HERE/overlay_timer.py" "$DESKTOP" "$SHOTS/ref.png" "$APP" 2>&1
    "$APP" --toggle-overlay
    wait_for 15 overlay_off
  done | tee "$WORK/overlay-times.log" | median)
  peer_ms=$(for run in 1 2 3; do
    started=$(date +%s%N)
    peer_screenshot "$WORK/peer-$run.png" >>"$WORK/peer.log" 2>&1
    echo $((($(date +%s%N) - started) / 1000000))
  done | tee "$WORK/peer-times.log" | median)
  check "$PEER_TOOL takes the whole screen" "$SCREEN" "$(identify -format '%wx%h' "$WORK/peer-3.png" 2>&1 | head -1)"
  echo "TIMING $DESKTOP (medians of 3): trigger to the dimmed frozen screen $overlay_ms ms" \
    "($(paste -sd' ' "$WORK/overlay-times.log")); $PEER_TOOL whole screen to a file $peer_ms ms ($(paste -sd' ' "$WORK/peer-times.log"));" \
    "ratio $(awk -v a="$peer_ms" -v b="$overlay_ms" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "none" }')"
fi

kill "$PATTERN_PID" 2>/dev/null
if grep -q 'sk-ant-e2e' "$WORK/vistrel.err" "$WORK/vistrel.out"; then fail "no key in the log" "the key was written"
else pass "no key in the log"; fi
[ -z "${E2E_SHOTS:-}" ] || { mkdir -p "$E2E_SHOTS/$DESKTOP" && cp -r "$SHOTS/." "$E2E_SHOTS/$DESKTOP/"; }
[ "$failed" = 0 ] || { echo "--- $DESKTOP logs"; tail -n 5 "$WORK"/*.log "$WORK/vistrel.err"; }
echo "$DESKTOP e2e: $passed passed, $failed failed"
[ "$failed" = 0 ]
