#!/usr/bin/env bash
# Draw-at-once benchmark on X11 (see draw_at_once.py): on fresh Xvfb screens of 1920x1080 and
# 3840x2160 with openbox, a D-Bus session and a photo-like desktop, Vistrel runs in the tray with a
# key for a loopback Anthropic stand-in; circles are started 0 to 400 ms after the shortcut, on the
# quiet machine and with two busy processes, and mouse-up is timed to the request's first byte.
# Usage: bench/run-draw-bench.sh [BUILD_DIR] [SIZES...]
set -uo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=$(cd "${1:-$HERE/../build}" && pwd)
shift $(($# > 0 ? 1 : 0))
SIZES=("${@:-1920x1080 3840x2160}")
read -r -a SIZES <<<"${SIZES[*]}"
WORK=$(mktemp -d /tmp/vistrel-draw-bench.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
CONVERT=$(command -v convert-im6.q16 || command -v convert)

cat > "$WORK/session.sh" <<'INNER'
#!/usr/bin/env bash
set -uo pipefail
WORK=$1; BUILD=$2; SIZE=$3; HERE=$4
openbox --sm-disable >/dev/null 2>&1 &
display -window root "$WORK/desktop-$SIZE.png" >/dev/null 2>&1
export XDG_DATA_HOME=$WORK/data-$SIZE XDG_CONFIG_HOME=$WORK/config
DATA=$XDG_DATA_HOME/com.corvanta.vistrel
mkdir -p "$DATA"
printf '1' >"$DATA/onboarding_done"
printf 'sk-ant-bench-0123' >"$DATA/api_key"
chmod 600 "$DATA/api_key"
W=${SIZE%x*}; H=${SIZE#*x}
run() {
  rm -f "$WORK/port"
  python3 "$HERE/draw_at_once.py" --desktop x11 --data "$DATA" --port-file "$WORK/port" --width "$W" --height "$H" "$@" &
  BENCH=$!
  for _ in $(seq 1 50); do [ -s "$WORK/port" ] && break; sleep 0.1; done
  printf 'http://127.0.0.1:%s' "$(cat "$WORK/port")" >"$DATA/anthropic_url"
  "$BUILD/vistrel" --background >"$WORK/vistrel-$SIZE.log" 2>&1 &
  APP=$!
  wait "$BENCH"
  kill "$APP" 2>/dev/null; wait "$APP" 2>/dev/null
}
sleep 1
run
run --busy
INNER
chmod +x "$WORK/session.sh"

for SIZE in "${SIZES[@]}"; do
  "$CONVERT" -size "$SIZE" plasma:fractal -blur 0x3 -fill white -pointsize 48 \
    -annotate +80+120 'Vistrel draw benchmark: a photo-like desktop with some text' "$WORK/desktop-$SIZE.png"
  for n in $(seq 150 190); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
  done
  Xvfb ":$n" -screen 0 "${SIZE}x24" -nolisten tcp >/dev/null 2>&1 &
  XPID=$!
  for _ in $(seq 1 50); do DISPLAY=":$n" xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  DISPLAY=":$n" dbus-run-session -- "$WORK/session.sh" "$WORK" "$BUILD" "$SIZE" "$HERE" 2>/dev/null
  kill "$XPID"; wait "$XPID" 2>/dev/null
done
