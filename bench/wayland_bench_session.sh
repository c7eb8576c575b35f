#!/usr/bin/env bash
# The Wayland benchmarks inside the headless session of the end-to-end suite (see
# run-wayland-bench.sh): a whole-output capture against grim (when built), and the trigger until the overlay
# shows its picture against `flameshot gui` (which takes its picture through the Screenshot portal).
# Usage: wayland_bench_session.sh WORK_DIR RUNS
set -uo pipefail
WORK=$1
RUNS=$2
source "$WORK/e2e/wayland/session.sh"
HERE=$WORK/script

echo "== capture"
if [ -x "$BIN/bench_wayland_capture_vs_grim" ]; then "$BIN/bench_wayland_capture_vs_grim" "$RUNS"
else echo "bench_wayland_capture_vs_grim was not built"; fi

echo "== overlay"
mkdir -p "$XDG_CONFIG_HOME/flameshot"
printf '[General]\nshowStartupLaunchMessage=false\nshowHelp=false\nshowDesktopNotification=false\ndisabledTrayIcon=true\n' \
  >"$XDG_CONFIG_HOME/flameshot/flameshot.ini"
"$APP" --background >"$WORK/vistrel.log" 2>&1 &
PIDS+=($!)
QT_QPA_PLATFORM=wayland background flameshot flameshot
input move 500 500
sleep 5  # both settle: the page loads, flameshot's daemon registers
# A patch of HEADLESS-1 away from the pointer and from the overlays' hints.
PATCH="1400,700 128x128"
ESCAPE=(bash -c 'echo "key Escape" >&3')
ours=$(python3 "$HERE/wayland_overlay_shown.py" "$RUNS" "$PATCH" "$APP" --toggle-overlay -- "$APP" --toggle-overlay 2>&1 >"$WORK/ours")
echo "$ours"; ours=$(cat "$WORK/ours")
peer=$(QT_QPA_PLATFORM=wayland python3 "$HERE/wayland_overlay_shown.py" "$RUNS" "$PATCH" flameshot gui -- "${ESCAPE[@]}" 2>&1 >"$WORK/peer")
echo "$peer"; peer=$(cat "$WORK/peer")
echo "overlay 1920x1080 (median of $RUNS): vistrel --toggle-overlay $ours ms, flameshot gui $peer ms"
python3 -c 'import sys
o, p = sys.argv[1:]
print("overlay 1920x1080 ratio: flameshot / vistrel = " + (f"{float(p) / float(o):.2f}" if "failed" not in (o, p) else "n/a"))' "$ours" "$peer"
