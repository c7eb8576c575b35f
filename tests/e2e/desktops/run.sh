#!/usr/bin/env bash
# End-to-end tests of the application on a real GNOME or KDE Plasma desktop on Wayland, headless:
# the desktop runs inside a Debian 13 root (make_root.sh: made once, then reused from its cache
# folder), the application built on the host talks to it through the Wayland socket and the
# session bus, both in a folder bound into the root. Needs root (sudo otherwise) for chroot and the
# bind mounts. Prints "SKIP: <reason>" only when the desktop cannot start here.
# Usage: tests/e2e/desktops/run.sh gnome|plasma BUILD_DIR
set -uo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
DESKTOP=${1:-}
BUILD=$(cd "${2:-$HERE/../../../build}" && pwd)
case $DESKTOP in
  gnome | plasma) ;;
  *) echo "usage: tests/e2e/desktops/run.sh gnome|plasma BUILD_DIR" >&2; exit 2 ;;
esac
if [ "$(id -u)" -ne 0 ]; then
  sudo -n true 2>/dev/null || { echo "SKIP: $DESKTOP needs root (or sudo without a password) for its desktop root"; exit 0; }
  exec sudo --preserve-env=VISTREL_TEST_ROOT,VISTREL_TEST_MIRROR,E2E_SHOTS,KEEP_E2E "$0" "$@"
fi
for tool in vistrel vistrel-app.so vistrel-invoke tests/e2e/wayland/e2e_wayland_pattern; do
  [ -e "$BUILD/$tool" ] || { echo "FAIL $DESKTOP: $BUILD/$tool was not built"; exit 1; }
done

started=$SECONDS
ROOT=$("$HERE/make_root.sh" | tail -n 1) && [ -d "$ROOT" ] || { echo "FAIL $DESKTOP: the desktop root could not be made"; exit 1; }
echo "desktop root ready in $((SECONDS - started)) s: $ROOT"

WORK=$(mktemp -d "/tmp/vistrel-$DESKTOP-e2e.XXXXXX")
chmod 755 "$WORK"
mkdir -p "$WORK/bin"
if [ "$DESKTOP" = plasma ]; then
  # KWin's fake-input client, from the protocol description of the KWin in the root.
  xml=$ROOT/usr/share/plasma-wayland-protocols/fake-input.xml
  wayland-scanner client-header "$xml" "$WORK/bin/fake-input-client-protocol.h" &&
    wayland-scanner private-code "$xml" "$WORK/bin/fake-input-protocol.c" &&
    cc -O2 -I"$WORK/bin" -o "$WORK/bin/kwin_input" "$HERE/kwin_input.c" "$WORK/bin/fake-input-protocol.c" \
      $(pkg-config --cflags --libs wayland-client xkbcommon) ||
    { echo "FAIL plasma: cannot build the fake-input client"; rm -rf "$WORK"; exit 1; }
fi

# A clean environment: nothing of the caller's X or D-Bus session leaks in.
env -i PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin LANG=C.UTF-8 ROOT="$ROOT" WORK="$WORK" \
  BUILD="$BUILD" ${E2E_SHOTS:+E2E_SHOTS=$E2E_SHOTS} ${KEEP_E2E:+KEEP_E2E=$KEEP_E2E} \
  bash "$HERE/suite.sh" "$DESKTOP"
status=$?
# suite.sh removes WORK once it has unmounted it; a suite stopped before that leaves it here.
if grep -q " $WORK.root[ /]" /proc/mounts; then echo "WARNING: mounts left in $WORK.root"
elif [ -z "${KEEP_E2E:-}" ]; then rm -rf "$WORK"; fi
echo "$DESKTOP suite with its desktop root: $((SECONDS - started)) s"
exit $status
