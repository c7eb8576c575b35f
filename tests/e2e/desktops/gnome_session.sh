# A headless GNOME Shell session for the end-to-end suite (sourced as root; root.sh does the part
# both desktops share). GNOME Shell runs on one virtual monitor of 1920x1080 inside the desktop root,
# with the logind stand-in on the private system bus. When the tree has Vistrel's GNOME Shell
# extension (data/gnome-shell-extension/), it is installed in the session's user extension folder
# and enabled before the shell starts. The desktop portal (GNOME's back end) starts on demand.
# Exports WAYLAND_DISPLAY and DBUS_SESSION_BUS_ADDRESS for host programs; ends the sourcing script
# with a SKIP line when GNOME Shell cannot start.
DESKTOP_ENV=(XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_DESKTOP=gnome XDG_SESSION_TYPE=wayland)
source "$(dirname "${BASH_SOURCE[0]}")/root.sh"
export WAYLAND_DISPLAY=wayland-gnome

EXTENSION_SOURCE=$E2E/../../data/gnome-shell-extension
EXTENSION_UUID=""
if [ -f "$EXTENSION_SOURCE/metadata.json" ]; then
  EXTENSION_UUID=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["uuid"])' "$EXTENSION_SOURCE/metadata.json")
  mkdir -p "$XDG_DATA_HOME/gnome-shell/extensions"
  cp -r "$EXTENSION_SOURCE" "$XDG_DATA_HOME/gnome-shell/extensions/$EXTENSION_UUID"
  in_root gsettings set org.gnome.shell enabled-extensions "['$EXTENSION_UUID']"
fi

# No banners over the pictures the suite compares: the shell tells of a screen lock it cannot offer
# without its display manager, some seconds after it starts.
in_root gsettings set org.gnome.desktop.screensaver lock-enabled false
in_root gsettings set org.gnome.desktop.notifications show-banners false

DESKTOP_PROGRAM=gnome-shell
root_background gnome-shell gnome-shell --headless --wayland --no-x11 --wayland-display "$WAYLAND_DISPLAY" \
  --virtual-monitor 1920x1080
desktop_up gnome-shell
wait_for 30 on_session_bus org.gnome.Shell.Screenshot ||
  { echo "FAIL GNOME Shell made its Wayland socket but offers no org.gnome.Shell.Screenshot"; exit 1; }

# session_checks: GNOME Shell runs the application's extension, where the tree has one (state 1:
# active; 3 error, 4 out of date, with its error text).
session_checks() {
  [ -n "$EXTENSION_UUID" ] || return 0
  local info state error
  info=$(gdbus call --session --dest org.gnome.Shell.Extensions --object-path /org/gnome/Shell/Extensions \
    --method org.gnome.Shell.Extensions.GetExtensionInfo "$EXTENSION_UUID" 2>&1)
  state=$(grep -o "'state': <[0-9.]*>" <<<"$info" | tr -dc '0-9.' | cut -d. -f1)
  error=$(grep -o "'error': <'[^']\+'>" <<<"$info")
  check "GNOME Shell runs the extension $EXTENSION_UUID" "1" "${state:-$info}${error:+ $error}"
}

# The portal asks once whether applications may take screenshots ("Allow Applications to Take
# Screenshots?"); the answer a user gives there, Allow, is kept in the permission store for programs
# outside a sandbox (application id ""). The suite starts from that answer.
# store_screenshot_answer yes|no: keeps that answer.
store_screenshot_answer() {
  gdbus call --session --dest org.freedesktop.impl.portal.PermissionStore \
    --object-path /org/freedesktop/impl/portal/PermissionStore \
    --method org.freedesktop.impl.portal.PermissionStore.SetPermission screenshot true screenshot '' "['$1']" >/dev/null
}
store_screenshot_answer yes || echo "WARNING: the screenshot permission could not be stored; the portal will ask"

# test_window_origin: where GNOME Shell placed the test window, found in its picture by the red
# block (150x100) at the top left of the window's content; sets PX PY, the content's top left.
test_window_origin() {
  local w h
  shot test-window
  read -r w h PX PY <<<"$(convert "$SHOTS/test-window.png" -alpha off -fill black +opaque '#ff0000' -format '%@' info: | tr 'x+' '  ')"
  [ "$w $h" = "150 100" ]
}

# shot NAME [X Y W H]: GNOME Shell's own picture of the screen (or of an area) into SHOTS/NAME.png.
shot() { python3 "$HERE/desktop_shot.py" gnome "$SHOTS/$1.png" "${@:2}"; }
# input_helper: the remote-desktop input player (gnome_input.py), reading the FIFO on fd 3.
input_helper() { exec python3 "$HERE/gnome_input.py"; }  # exec: its process id is the one killed at the end
PEER_TOOL=gnome-screenshot
# peer_screenshot FILE: the desktop's own screenshot tool takes the whole screen.
peer_screenshot() { in_root gnome-screenshot -f "$1"; }
