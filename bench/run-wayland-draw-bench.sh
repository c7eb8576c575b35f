#!/usr/bin/env bash
# Draw-at-once benchmark on the end-to-end suite's headless sway (as its unprivileged user when run
# as root): see wayland_draw_session.sh and draw_at_once.py.
# Usage: bench/run-wayland-draw-bench.sh [BUILD_DIR] [SIZES...]
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=${1:-$HERE/../build}
shift $(($# > 0 ? 1 : 0))
exec "$HERE/../tests/e2e/wayland/run.sh" "$BUILD" "$HERE/wayland_draw_session.sh" "$@"
