#!/usr/bin/env bash
# The draw-at-once benchmark (draw_at_once.py) inside the headless sway of the end-to-end suite (see
# run-wayland-draw-bench.sh): HEADLESS-1 alone, at 1920x1080 and then 3840x2160, with a photo-like
# background; Vistrel in the tray with a key for a loopback Anthropic stand-in; input through a
# virtual pointer and keyboard of the bench's own; the trigger `vistrel --toggle-overlay`.
# Usage: wayland_draw_session.sh WORK_DIR [SIZES...]
set -uo pipefail
WORK=$1
shift
SIZES=("${@:-1920x1080}")
read -r -a SIZES <<<"${SIZES[*]}"
[ ${#SIZES[@]} -gt 0 ] || SIZES=(1920x1080 3840x2160)
source "$WORK/e2e/wayland/session.sh"
HERE=$WORK/script

printf '1' >"$DATA/onboarding_done"
for SIZE in "${SIZES[@]}"; do
  W=${SIZE%x*}; H=${SIZE#*x}
  convert -size "$SIZE" plasma:fractal -blur 0x3 "$WORK/photo-$SIZE.png"
  swaymsg -q output HEADLESS-1 resolution "$SIZE" position 0 0 bg "$WORK/photo-$SIZE.png" stretch
  swaymsg -q output HEADLESS-2 position "$W" 0
  sleep 1
  # Input of the bench's own, whose absolute moves span this layout (HEADLESS-2 stays on the right).
  rm -f "$WORK/draw-input"; mkfifo "$WORK/draw-input"
  exec 4<>"$WORK/draw-input"
  "$BIN/e2e_wayland_input" $((W + 1280)) $((H > 1024 ? H : 1024)) <&4 >"$WORK/draw-input.log" 2>&1 &
  INPUT=$!
  wait_for 10 grep -q '^ready$' "$WORK/draw-input.log" || { echo "no virtual input: $(cat "$WORK/draw-input.log")"; exit 1; }
  for busy in "" --busy; do
    rm -f "$WORK/port" "$DATA/history.json"
    printf 'sk-ant-bench-0123' >"$DATA/api_key"
    chmod 600 "$DATA/api_key"
    python3 "$HERE/draw_at_once.py" --desktop wayland --app "$APP" --data "$DATA" --port-file "$WORK/port" \
      --width "$W" --height "$H" --input "$WORK/draw-input" --input-log "$WORK/draw-input.log" $busy &
    BENCH=$!
    wait_for 10 test -s "$WORK/port"
    printf 'http://127.0.0.1:%s' "$(cat "$WORK/port")" >"$DATA/anthropic_url"
    "$APP" --background >"$WORK/vistrel-$SIZE$busy.log" 2>&1 &
    APP_PID=$!
    wait "$BENCH"
    kill "$APP_PID" 2>/dev/null; wait "$APP_PID" 2>/dev/null
  done
  kill "$INPUT" 2>/dev/null
  exec 4>&-
done
