#!/usr/bin/env bash
# Makes, or reuses, the Debian 13 (trixie) root the desktop suites run GNOME and KDE Plasma in.
# The root lives in a fixed cache folder (VISTREL_TEST_ROOT, default
# /var/cache/vistrel-test-roots/trixie) and is reused while its stamp file, written last, names the
# same package list; otherwise it is made again from scratch (debootstrap, variant minbase, then the
# desktops with apt). A root half made by a run that was stopped has no stamp and is made again.
# Needs root (sudo otherwise), debootstrap and the network to Debian's mirror.
# Usage: tests/e2e/desktops/make_root.sh  (prints the root's path on its last line)
set -euo pipefail
ROOT_DIR=${VISTREL_TEST_ROOT:-/var/cache/vistrel-test-roots/trixie}
MIRROR=${VISTREL_TEST_MIRROR:-http://deb.debian.org/debian}
SUITE=trixie
PACKAGES=(
  # the private buses and the stand-in for logind
  dbus dbus-daemon python3-dbusmock python3-gi gir1.2-glib-2.0 at-spi2-core
  # GNOME: the shell on mutter, its settings daemon, the portal and its screenshot tool
  gnome-shell mutter gnome-settings-daemon xdg-desktop-portal xdg-desktop-portal-gnome gnome-screenshot
  # KDE Plasma: KWin, its portal and screenshot tool, and the fake-input protocol's description
  kwin-wayland xdg-desktop-portal-kde kde-spectacle plasma-wayland-protocols qt6-wayland
  # the desktops' fonts, icons and renderer
  fonts-dejavu-core adwaita-icon-theme libgl1-mesa-dri
  libcap2-bin procps
)
STAMP=$ROOT_DIR/.vistrel-root-complete
wanted_stamp="$SUITE ${PACKAGES[*]}"

if [ -f "$STAMP" ] && [ "$(cat "$STAMP")" = "$wanted_stamp" ]; then
  echo "reusing the desktop root $ROOT_DIR" >&2
  echo "$ROOT_DIR"
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then exec sudo --preserve-env=VISTREL_TEST_ROOT,VISTREL_TEST_MIRROR "$0" "$@"; fi
command -v debootstrap >/dev/null || { echo "make_root: debootstrap is not installed (scripts/install-deps.sh)" >&2; exit 1; }

started=$SECONDS
NEW=$ROOT_DIR.new
# A root left by an interrupted run may still have file systems bound into it: never delete those.
for dir in "$NEW" "$ROOT_DIR"; do
  if grep -q " $dir/" /proc/mounts; then echo "make_root: $dir still has mounts; unmount them first" >&2; exit 1; fi
done
rm -rf "$NEW"
mkdir -p "$NEW"
echo "making the desktop root in $ROOT_DIR (debootstrap $SUITE, minbase)" >&2
debootstrap --variant=minbase "$SUITE" "$NEW" "$MIRROR" >"$NEW.log" 2>&1 ||
  { echo "make_root: debootstrap failed:" >&2; tail -n 15 "$NEW.log" >&2; exit 1; }
echo "debootstrap: $((SECONDS - started)) s" >&2

# No service starts inside the root while packages are installed.
printf '#!/bin/sh\nexit 101\n' >"$NEW/usr/sbin/policy-rc.d"
chmod 755 "$NEW/usr/sbin/policy-rc.d"
in_root() { chroot "$NEW" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive LANG=C.UTF-8 "$@"; }
installed_at=$SECONDS
{ in_root apt-get update -q && in_root apt-get install -y -q --no-install-recommends "${PACKAGES[@]}"; } >>"$NEW.log" 2>&1 ||
  { echo "make_root: installing the desktops failed:" >&2; tail -n 15 "$NEW.log" >&2; exit 1; }
in_root apt-get clean
echo "desktop packages: $((SECONDS - installed_at)) s" >&2

# File capabilities the container's bounding set lacks would make the programs refuse to run
# ("Operation not permitted"): KWin's cap_sys_resource, for one. The tests need none of them.
in_root sh -c 'getcap -r /usr/bin /usr/lib 2>/dev/null' | while read -r file _; do
  in_root setcap -r "$file"
done

rm -rf "$ROOT_DIR"
mv "$NEW" "$ROOT_DIR"
mv "$NEW.log" "$ROOT_DIR.log"
echo "$wanted_stamp" >"$STAMP"
echo "desktop root made in $((SECONDS - started)) s ($(du -sh "$ROOT_DIR" | cut -f1))" >&2
echo "$ROOT_DIR"
