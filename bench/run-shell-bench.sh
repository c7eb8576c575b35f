#!/usr/bin/env bash
# Capture and overlay benchmarks against maim, scrot and flameshot, each on a fresh Xvfb screen of
# 1920x1080 and of 3840x2160 with openbox, a D-Bus session and a photo-like picture on the desktop.
# Usage: bench/run-shell-bench.sh [BUILD_DIR] [RUNS]
set -uo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=$(cd "${1:-$HERE/../build}" && pwd)
RUNS=${2:-7}
WORK=$(mktemp -d /tmp/vistrel-bench.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
CONVERT=$(command -v convert-im6.q16 || command -v convert)

cat > "$WORK/session.sh" <<'INNER'
#!/usr/bin/env bash
# Inside the D-Bus session: desktop picture, window manager, vistrel and flameshot, then the runs.
set -uo pipefail
WORK=$1; BUILD=$2; RUNS=$3; SIZE=$4
openbox --sm-disable >/dev/null 2>&1 &
display -window root "$WORK/desktop-$SIZE.png" >/dev/null 2>&1
export XDG_DATA_HOME=$WORK/data XDG_CONFIG_HOME=$WORK/config
mkdir -p "$XDG_CONFIG_HOME/flameshot"
printf '[General]\nshowStartupLaunchMessage=false\nshowHelp=false\nshowDesktopNotification=false\ndisabledTrayIcon=true\n' \
  >"$XDG_CONFIG_HOME/flameshot/flameshot.ini"
"$BUILD/vistrel" --background >/dev/null 2>&1 &
APP=$!
flameshot >/dev/null 2>&1 &
PEER=$!
sleep 4
"$BUILD/bench/bench_capture_vs_peers" "$RUNS"
"$BUILD/bench/bench_overlay_vs_flameshot" "$RUNS"
kill "$APP" "$PEER" 2>/dev/null
INNER
chmod +x "$WORK/session.sh"

for SIZE in 1920x1080 3840x2160; do
  "$CONVERT" -size "$SIZE" plasma:fractal -blur 0x3 -fill white -pointsize 48 \
    -annotate +80+120 'Vistrel capture benchmark: a photo-like desktop with some text' "$WORK/desktop-$SIZE.png"
  for n in $(seq 150 190); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
  done
  Xvfb ":$n" -screen 0 "${SIZE}x24" -nolisten tcp >/dev/null 2>&1 &
  XPID=$!
  for _ in $(seq 1 50); do DISPLAY=":$n" xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  echo "== $SIZE"
  DISPLAY=":$n" dbus-run-session -- "$WORK/session.sh" "$WORK" "$BUILD" "$RUNS" "$SIZE" 2>/dev/null
  kill "$XPID"; wait "$XPID" 2>/dev/null
done
