#!/usr/bin/env bash
# Wayland benchmarks on the end-to-end suite's headless sway (as its unprivileged user when run as
# root): a whole-output capture by Vistrel's capture path against grim, and the trigger until the
# overlay shows its picture against flameshot. Usage: bench/run-wayland-bench.sh [BUILD_DIR] [RUNS]
HERE=$(cd "$(dirname "$0")" && pwd)
exec "$HERE/../tests/e2e/wayland/run.sh" "${1:-$HERE/../build}" "$HERE/wayland_bench_session.sh" "${2:-7}"
