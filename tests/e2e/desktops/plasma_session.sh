# A headless KDE Plasma (KWin) session for the end-to-end suite (sourced as root; root.sh does the
# part both desktops share). KWin runs with one virtual output of 1920x1080 inside the desktop root;
# its screenshot interface (org.kde.KWin.ScreenShot2) and fake-input protocol are open to the test's
# programs (KWIN_SCREENSHOT_NO_PERMISSION_CHECKS, KWIN_WAYLAND_NO_PERMISSION_CHECKS), which on a
# user's desktop only programs whose desktop entry asks for them may use. The desktop portal (KDE's
# back end) starts on demand. Exports WAYLAND_DISPLAY and DBUS_SESSION_BUS_ADDRESS for host
# programs; ends the sourcing script with a SKIP line when KWin cannot start.
DESKTOP_ENV=(XDG_CURRENT_DESKTOP=KDE XDG_SESSION_DESKTOP=KDE XDG_SESSION_TYPE=wayland KDE_FULL_SESSION=true
  KDE_SESSION_VERSION=6 KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 KWIN_WAYLAND_NO_PERMISSION_CHECKS=1)
source "$(dirname "${BASH_SOURCE[0]}")/root.sh"
export WAYLAND_DISPLAY=wayland-kwin

root_background kwin kwin_wayland --virtual --width 1920 --height 1080 --socket "$WAYLAND_DISPLAY"
desktop_up kwin
wait_for 30 on_session_bus org.kde.KWin ||
  { echo "FAIL KWin made its Wayland socket but does not own org.kde.KWin"; exit 1; }

# shot NAME [X Y W H]: KWin's own picture of the screen (or of an area) into SHOTS/NAME.png.
shot() { python3 "$HERE/desktop_shot.py" kwin "$SHOTS/$1.png" "${@:2}"; }
# input_helper: the fake-input player (kwin_input.c, built by run.sh), reading the FIFO on fd 3.
input_helper() { "$WORK/bin/kwin_input"; }
PEER_TOOL=spectacle
# peer_screenshot FILE: the desktop's own screenshot tool takes the whole screen.
peer_screenshot() { in_root spectacle --background --nonotify --fullscreen --output "$1"; }
