#!/usr/bin/env bash
# Takes the AppStream screenshots from the real application on a private X server: the main window
# (at scale 2, for high-density screens) and the overlay with a circled region and its answer, the
# answer streamed by the loopback Anthropic stand-in of the end-to-end tests.
# Usage: packaging/take-screenshots.sh BUILD_DIR   (writes packaging/screenshots/*.png)
set -uo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
OUT=$HERE/screenshots
WORK=${VISTREL_SHOTS_WORK:-$(mktemp -d /tmp/vistrel-shots.XXXXXX)}
mkdir -p "$OUT"

if [ -z "${VISTREL_SHOTS_SESSION:-}" ]; then
  for n in $(seq 151 199); do [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break; done
  Xvfb ":$n" -screen 0 2560x1440x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
  XVFB=$!
  trap 'kill $XVFB 2>/dev/null; [ -n "${KEEP_SHOTS_WORK:-}" ] || rm -rf "$WORK"' EXIT
  sleep 1
  DISPLAY=":$n" VISTREL_SHOTS_SESSION=1 VISTREL_SHOTS_WORK=$WORK dbus-run-session -- "$0" "$BUILD"
  exit $?
fi

source "$ROOT/tests/e2e/lib.sh"
export XDG_DATA_HOME=$WORK/data XDG_CONFIG_HOME=$WORK/config
DATA=$XDG_DATA_HOME/com.corvanta.vistrel
mkdir -p "$DATA" "$XDG_CONFIG_HOME" "$WORK/provider"
openbox --sm-disable >"$WORK/openbox.log" 2>&1 &
OPENBOX=$!
PIDS=("$OPENBOX")
trap 'kill "${PIDS[@]}" 2>/dev/null' EXIT

# A user who has a key and a few answers in the history.
INVOKE=$BUILD/vistrel-invoke
"$INVOKE" set_api_key '{"key":"sk-ant-screenshot-000000000000"}' >/dev/null
"$INVOKE" set_onboarding_done >/dev/null
"$INVOKE" set_language '{"language":"English"}' >/dev/null
now=$(date +%s)
for ago in 0 3600 40000 90000 130000 170000 210000 250000; do
  stamp=$(date -u -d "@$((now - ago))" +%Y-%m-%dT%H:%M:%S.000Z)
  "$INVOKE" save_history_entry "{\"entry\":{\"id\":\"shot-$ago\",\"timestamp\":\"$stamp\",\"app_name\":\"Code\",\"window_title\":\"main.py\",\"result_text\":\"An answer.\"}}" >/dev/null
done

python3 "$ROOT/tests/e2e/provider_server.py" "$WORK/provider/port" "$WORK/provider" 2 2>"$WORK/provider.log" &
PIDS+=($!)
wait_for 10 test -s "$WORK/provider/port"
printf 'http://127.0.0.1:%s' "$(cat "$WORK/provider/port")" >"$DATA/anthropic_url"
cat >"$WORK/provider/answer.md" <<'ANSWER'
This function retries a request with exponential back-off until it succeeds or runs out of attempts.

**What it does**
- Sends the request and returns the response on success.
- On a failure, waits `base * 2^attempt` seconds, capped at 30, and tries again.
- After `attempts` failures it raises the last error.

**Worth knowing:** add jitter to the delay so that many clients do not retry in step.
ANSWER

# Something worth explaining on the screen: a code editor's worth of Python.
cat >"$WORK/code.txt" <<'CODE'
import time
import random

def fetch_with_retry(request, attempts=5, base=0.5):
    """Send a request, retrying on failure."""
    for attempt in range(attempts):
        try:
            return request.send()
        except ConnectionError as error:
            last = error
            delay = min(30, base * 2 ** attempt)
            time.sleep(delay)
    raise last
CODE
convert -size 2560x1440 xc:'#1e1e2e' -font /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf -pointsize 30 -fill '#cdd6f4' \
  -annotate +200+260 "$(cat "$WORK/code.txt")" "$WORK/desktop.png"
display -window root "$WORK/desktop.png" &
PIDS+=($!)
sleep 1

# The main window at scale 2.
GDK_SCALE=2 "$BUILD/vistrel" >"$WORK/main.out" 2>&1 &
APP=$!
PIDS+=($APP)
wait_for 30 window_shown Vistrel || { echo "the main window did not appear"; exit 1; }
sleep 10
read -r X Y W H <<<"$(xwininfo -id "$(visible_window Vistrel)" |
  awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} /Width:/{w=$NF} /Height:/{h=$NF} END{print x, y, w, h}')"
import -window root -crop "${W}x${H}+${X}+${Y}" +repage "$OUT/main-window.png"
kill "$APP"; wait "$APP" 2>/dev/null

# The overlay: circle the function and let the answer stream in.
"$BUILD/vistrel" --background >"$WORK/overlay.out" 2>&1 &
APP=$!
PIDS+=($APP)
sleep 4
xdotool mousemove 700 400
press_shortcut
wait_for 15 window_shown "Vistrel Overlay" || { echo "the overlay did not appear"; exit 1; }
sleep 1.5
cx=720 cy=470 rx=620 ry=300
xdotool mousemove $((cx + rx)) $cy mousedown 1
for a in $(seq 8 8 368); do
  read -r x y <<<"$(python3 -c "import math; a=math.radians($a); print(round($cx+$rx*math.cos(a)), round($cy+$ry*math.sin(a)))")"
  xdotool mousemove "$x" "$y"
  sleep 0.01
done
xdotool mouseup 1
sleep 8
# "More…" under the summary opens the whole answer.
xdotool mousemove $((cx + rx + 61)) $((cy - ry + 120)) click 1
sleep 2
import -window root "$OUT/overlay.png"
kill "$APP"; wait "$APP" 2>/dev/null
identify -format '%f %wx%h\n' "$OUT"/*.png
