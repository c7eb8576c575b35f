#!/usr/bin/env bash
# Sets up a fresh machine, builds Vistrel and starts it on the current X11 desktop.
source "$(dirname "$0")/common.sh"
install_everything
build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
if [ -x "$ROOT/scripts/install-desktop-entry.sh" ]; then
  "$ROOT/scripts/install-desktop-entry.sh" "$ROOT/build/vistrel"
fi
exec "$ROOT/build/vistrel" "$@"
