#!/usr/bin/env bash
# Registers Vistrel with the desktop: a .desktop entry that starts the given executable and handles
# vistrel:// links (the sign-in hand-over), and the application icons.
# Usage: scripts/install-desktop-entry.sh /path/to/vistrel
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
EXE=$(readlink -f "${1:-$ROOT/build/vistrel}")
# GLib does not start a desktop entry whose program path holds a '%' (not even written "%%").
case "$EXE" in
  *%*) echo "install-desktop-entry.sh: the desktop cannot start a program whose path holds a '%': $EXE" >&2
       echo "Move or link the program to a path without '%' and run this again." >&2
       exit 2 ;;
esac
DATA=${XDG_DATA_HOME:-$HOME/.local/share}
APPS=$DATA/applications
mkdir -p "$APPS"

for size in 32x32 128x128; do
  mkdir -p "$DATA/icons/hicolor/$size/apps"
  cp "$ROOT/icons/$size.png" "$DATA/icons/hicolor/$size/apps/com.corvanta.vistrel.png"
done
mkdir -p "$DATA/icons/hicolor/256x256/apps"
cp "$ROOT/icons/128x128@2x.png" "$DATA/icons/hicolor/256x256/apps/com.corvanta.vistrel.png"

# Exec quoting as the desktop entry format wants it: the path in double quotes, with \ " ` $ escaped.
quoted=$(printf '%s' "$EXE" | sed -e 's/[\\"`$]/\\\\&/g')
cat > "$APPS/com.corvanta.vistrel.desktop" <<ENTRY
[Desktop Entry]
Type=Application
Name=Vistrel
Comment=Explains what is on your screen
Exec="$quoted" %u
Icon=com.corvanta.vistrel
Terminal=false
Categories=Utility;
StartupNotify=false
MimeType=x-scheme-handler/vistrel;
ENTRY

if command -v xdg-mime >/dev/null 2>&1; then
  xdg-mime default com.corvanta.vistrel.desktop x-scheme-handler/vistrel || true
fi
if command -v update-desktop-database >/dev/null 2>&1; then
  update-desktop-database "$APPS" || true
fi
echo "Installed $APPS/com.corvanta.vistrel.desktop (vistrel:// links open $EXE)"
