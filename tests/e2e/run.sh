#!/usr/bin/env bash
# End-to-end tests of the desktop application: starts an X server (Xorg with the dummy driver and
# two RandR monitors, or Xvfb with one when Xorg cannot start), a D-Bus session and openbox, then
# drives the real program as a user would; then the Wayland suite (wayland/run.sh) on a headless
# compositor; then real GNOME and KDE Plasma desktops (desktops/run.sh). Usage:
# [E2E_SUITES="main pages main_page followup strokes wayland gnome plasma"] tests/e2e/run.sh BUILD_DIR
set -uo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=$(cd "${1:-$HERE/../../build}" && pwd)
WORK=$(mktemp -d /tmp/vistrel-e2e.XXXXXX)
SERVER_PID=""
cleanup() {
  [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null && wait "$SERVER_PID" 2>/dev/null
  [ -n "${KEEP_E2E:-}" ] || rm -rf "$WORK"
}
trap cleanup EXIT

for n in $(seq 91 140); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
done
export DISPLAY=":$n"

server_up() {
  for _ in $(seq 1 100); do
    xdpyinfo >/dev/null 2>&1 && return 0
    kill -0 "$SERVER_PID" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

MONITORS=2
cat > "$WORK/xorg.conf" <<CONF
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 256000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 3200 1080
  EndSubSection
EndSection
CONF
mkdir -p "$WORK/xorg.conf.d"
Xorg "$DISPLAY" -config "$WORK/xorg.conf" -configdir "$WORK/xorg.conf.d" -noreset -nolisten tcp \
  -logfile "$WORK/xorg.log" >"$WORK/xorg.out" 2>&1 &
SERVER_PID=$!
if server_up; then
  # One wide output split into two monitors: LEFT 1920x1080 at 0,0 and RIGHT 1280x1024 at 1920,0.
  xrandr --newmode 3200x1080 300.00 3200 3248 3280 3360 1080 1083 1093 1100 2>/dev/null
  xrandr --addmode DUMMY0 3200x1080 && xrandr --output DUMMY0 --mode 3200x1080 --primary &&
    xrandr --setmonitor LEFT 1920/508x1080/286+0+0 DUMMY0 &&
    xrandr --setmonitor RIGHT 1280/338x1024/270+1920+0 none || MONITORS=1
else
  echo "Xorg with the dummy driver did not start; using Xvfb with one monitor"
  kill "$SERVER_PID" 2>/dev/null
  Xvfb "$DISPLAY" -screen 0 1920x1080x24 -nolisten tcp >"$WORK/xvfb.out" 2>&1 &
  SERVER_PID=$!
  MONITORS=1
  server_up || { echo "no X server could be started"; exit 1; }
fi
xrandr --listmonitors

export E2E_MONITORS=$MONITORS
# E2E_SUITES picks suites by name (e.g. "pages followup"); all of them when unset.
wanted() { [ -z "${E2E_SUITES:-}" ] || [[ " $E2E_SUITES " == *" $1 "* ]]; }
status=0
# The desktop application as a whole: tray, commands, capture, overlay.
if wanted main; then dbus-run-session -- "$HERE/suite.sh" "$BUILD" "$WORK" || status=1; fi
# The pages as compiled into the program, driven like a user, in a data directory of their own.
if wanted pages; then dbus-run-session -- "$HERE/pages_suite.sh" "$BUILD" "$WORK" || status=1; fi
# The main window's onboarding, banners, shortcut recorder, Clear all and language, in a data
# directory of their own.
if wanted main_page; then dbus-run-session -- "$HERE/main_page_suite.sh" "$BUILD" "$WORK" || status=1; fi
# A conversation: an answer, a typed follow-up and a quick action, then the history entry.
if wanted followup; then dbus-run-session -- "$HERE/followup_suite.sh" "$BUILD" "$WORK" || status=1; fi
# Circles started at once after the shortcut, and a fast one: each analysed whole, from the frozen
# picture.
if wanted strokes; then dbus-run-session -- "$HERE/stroke_suite.sh" "$BUILD" "$WORK" || status=1; fi
# The same application on a headless Wayland compositor, without an X server.
if wanted wayland; then "$HERE/wayland/run.sh" "$BUILD" || status=1; fi
# Real GNOME and KDE Plasma desktops on Wayland, headless, in a Debian 13 root made once and cached.
if wanted gnome; then "$HERE/desktops/run.sh" gnome "$BUILD" || status=1; fi
if wanted plasma; then "$HERE/desktops/run.sh" plasma "$BUILD" || status=1; fi
exit $status
