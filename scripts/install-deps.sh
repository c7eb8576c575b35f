#!/usr/bin/env bash
# Installs every Debian package the build, the application and the tests need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ninja-build
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  bubblewrap xdg-dbus-proxy
  libx11-dev libxrandr-dev libxfixes-dev libxext-dev libxtst-dev libxres-dev libxkbcommon-dev
  libgtk-layer-shell-dev
  libcurl4-openssl-dev nlohmann-json3-dev libsimdjson-dev libpoppler-cpp-dev libspng-dev libturbojpeg0-dev
  libgtest-dev libgmock-dev libcpp-httplib-dev libbenchmark-dev libssl-dev
  clang libclang-rt-14-dev
  xvfb xauth openbox xdotool x11-utils x11-xserver-utils imagemagick dbus dbus-x11 at-spi2-core
  xserver-xorg-core xserver-xorg-video-dummy
  sway swaybg grim libwayland-dev libxkbcommon-dev wayland-protocols librust-wayland-protocols-dev
  xdg-desktop-portal xdg-desktop-portal-wlr xdg-desktop-portal-gtk pipewire qtwayland5
  webkit2gtk-driver maim scrot flameshot
  debootstrap
  poppler-utils ca-certificates curl procps
  python3 python3-gi gir1.2-atspi-2.0 libglib2.0-bin xdg-utils desktop-file-utils
  dpkg-dev appstream libgtk-3-bin
  fonts-noto-color-emoji fonts-symbola fonts-vlgothic
)
# Node.js and npm build the pages' vendored modules; use the machine's own when it has them.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
