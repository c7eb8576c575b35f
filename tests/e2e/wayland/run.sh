#!/usr/bin/env bash
# End-to-end tests of the application on a pure Wayland session: a headless sway (no XWayland) with
# two outputs, a private D-Bus session with PipeWire and the desktop portal, a virtual pointer and
# keyboard. sway refuses to run as root, so as root this makes an unprivileged user (once) and runs
# everything as that user, with a runtime directory of its own. Skipped, with the reason, only when
# sway cannot start here. Usage: tests/e2e/wayland/run.sh BUILD_DIR [SCRIPT [ARGS...]]
# SCRIPT (default suite.sh beside this file) is run in that session with WORK_DIR and ARGS; it
# sources session.sh. The benchmarks use it.
set -uo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=$(cd "${1:-$HERE/../../../build}" && pwd)
SCRIPT=$(realpath "${2:-$HERE/suite.sh}")
shift $(($# < 2 ? $# : 2))
TEST_USER=${E2E_WAYLAND_USER:-vistrel-e2e}
WORK=$(mktemp -d /tmp/vistrel-wayland-e2e.XXXXXX)
cleanup() {
  # The document portal may leave its file system mounted in the runtime directory.
  fusermount3 -u -q "$WORK/runtime/doc" 2>/dev/null || umount "$WORK/runtime/doc" 2>/dev/null
  [ -n "${KEEP_E2E:-}" ] || rm -rf "$WORK"
}
trap cleanup EXIT

for tool in e2e/wayland/e2e_wayland_input e2e/wayland/e2e_wayland_pattern; do
  [ -x "$BUILD/tests/$tool" ] || { echo "FAIL wayland helpers: $BUILD/tests/$tool was not built"; exit 1; }
done
command -v sway >/dev/null || { echo "FAIL wayland: sway is not installed (scripts/install-deps.sh)"; exit 1; }

# The test user may not reach the build folder (a checkout under /root): it runs copies.
mkdir -p "$WORK/bin" "$WORK/runtime"
cp "$BUILD/vistrel" "$BUILD/vistrel-app.so" "$BUILD/vistrel-invoke" "$BUILD/tests/e2e/wayland/e2e_wayland_input" \
  "$BUILD/tests/e2e/wayland/e2e_wayland_pattern" "$WORK/bin/"
cp "$BUILD"/bench/bench_wayland_* "$WORK/bin/" 2>/dev/null
cp -r "$HERE/.." "$WORK/e2e"
cp -r "$(dirname "$SCRIPT")" "$WORK/script"  # with the files beside it
chmod 755 "$WORK"
chmod 700 "$WORK/runtime"

if [ "$(id -u)" -eq 0 ]; then
  id "$TEST_USER" >/dev/null 2>&1 || useradd --create-home --shell /usr/sbin/nologin "$TEST_USER" ||
    { echo "FAIL wayland: cannot create the test user $TEST_USER"; exit 1; }
  chown -R "$TEST_USER:" "$WORK"
  as_user() { runuser -u "$TEST_USER" -- "$@"; }
  USER_HOME=$(getent passwd "$TEST_USER" | cut -d: -f6)
else
  as_user() { "$@"; }
  USER_HOME=$HOME
fi

# A clean environment: nothing of the caller's X or D-Bus session leaks in.
as_user env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$USER_HOME" LANG=C.UTF-8 \
  XDG_RUNTIME_DIR="$WORK/runtime" \
  dbus-run-session -- bash "$WORK/script/$(basename "$SCRIPT")" "$WORK" "$@" 2>"$WORK/session.log"
status=$?
# The session's own messages (bus activations, portal warnings) only when something failed.
[ $status = 0 ] || tail -n 30 "$WORK/session.log"
if [ -n "${E2E_SHOTS:-}" ]; then mkdir -p "$E2E_SHOTS/wayland" && cp -r "$WORK/shots/." "$E2E_SHOTS/wayland/"; fi
exit $status
