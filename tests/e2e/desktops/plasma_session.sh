# A headless KDE Plasma (KWin) session for the end-to-end suite (sourced as root; root.sh does the
# part both desktops share). KWin runs with one virtual output of 1920x1080 inside the desktop root;
# its screenshot interface (org.kde.KWin.ScreenShot2) and fake-input protocol are open to the test's
# programs (KWIN_SCREENSHOT_NO_PERMISSION_CHECKS, KWIN_WAYLAND_NO_PERMISSION_CHECKS), which on a
# user's desktop only programs whose desktop entry asks for them may use. The desktop portal (KDE's
# back end) starts on demand. KDE_FULL_SESSION is left unset: with it KWin 6.3 looks for the rest of
# a Plasma session and crashes without one. Exports WAYLAND_DISPLAY and DBUS_SESSION_BUS_ADDRESS for
# host programs; ends the sourcing script with a SKIP line when KWin cannot start.
DESKTOP_ENV=(XDG_CURRENT_DESKTOP=KDE XDG_SESSION_DESKTOP=KDE XDG_SESSION_TYPE=wayland
  KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 QT_LOGGING_RULES=kwin_scripting.debug=true)
source "$(dirname "${BASH_SOURCE[0]}")/root.sh"
export WAYLAND_DISPLAY=wayland-kwin

DESKTOP_PROGRAM=kwin_wayland
root_background kwin kwin_wayland --virtual --width 1920 --height 1080 --socket "$WAYLAND_DISPLAY"
desktop_up kwin
wait_for 30 on_session_bus org.kde.KWin ||
  { echo "FAIL KWin made its Wayland socket but does not own org.kde.KWin"; exit 1; }

# KWin takes pictures of the screen only when it composites with OpenGL, which its virtual output
# does only on a GPU's render node (/dev/dri/renderD*); otherwise it paints with QPainter and has
# no screenshot effect, for Spectacle, the portal and the tests alike.
SCREENSHOTS_MISSING=""
screenshot_interface() {
  gdbus introspect --session --dest org.kde.KWin --object-path /org/kde/KWin/ScreenShot2 | grep -q CaptureWorkspace
}
wait_for 10 screenshot_interface ||
  SCREENSHOTS_MISSING="KWin composites with QPainter here (no GPU render node in /dev/dri) and offers no screenshots"

# kwin_script NAME SOURCE: runs a KWin script once; what it print()s shows in WORK/kwin.log as
# "js: ...". KWin keeps a script loaded under its name until it is unloaded.
kwin_script() {
  printf '%s\n' "$2" >"$WORK/$1.js"
  local id
  id=$(gdbus call --session --dest org.kde.KWin --object-path /Scripting \
    --method org.kde.kwin.Scripting.loadScript "$WORK/$1.js" "vistrel-test-$1" | tr -dc '0-9')
  gdbus call --session --dest org.kde.KWin --object-path "/Scripting/Script$id" --method org.kde.kwin.Script.run >/dev/null
  gdbus call --session --dest org.kde.KWin --object-path /Scripting \
    --method org.kde.kwin.Scripting.unloadScript "vistrel-test-$1" >/dev/null
}
# kwin_windows: "PID|CLASS|CAPTION|LAYER|X Y W H" of each window KWin has (layer surfaces included),
# one a line, read through a script.
kwin_windows() {
  local tag
  tag=windows$(date +%s%N)
  kwin_script "$tag" "for (const w of workspace.windowList()) print('$tag ' + [w.pid, w.resourceClass, w.caption, w.layer,
  [w.frameGeometry.x, w.frameGeometry.y, w.frameGeometry.width, w.frameGeometry.height].join(' ')].join('|'));
print('$tag end');"
  wait_for 5 grep -q "$tag end" "$WORK/kwin.log"
  sed -n "s/.*js: $tag \([0-9].*\)/\1/p" "$WORK/kwin.log"
}
# test_window_origin: the test window's content (its 300x200 drawing below GTK's title bar) placed at
# 810,440 by a script; sets PX PY, the content's top left.
test_window_origin() {
  kwin_script place "for (const w of workspace.windowList()) if (w.resourceClass == 'vistrel-test-pattern') {
  w.frameGeometry = {x: 810, y: 440, width: w.frameGeometry.width, height: w.frameGeometry.height};
  print('test window at ' + (w.clientGeometry.x + w.clientGeometry.width - 300) + ' ' + (w.clientGeometry.y + w.clientGeometry.height - 200));
}"
  wait_for 5 grep -q 'test window at' "$WORK/kwin.log"
  read -r PX PY <<<"$(sed -n 's/.*test window at \([0-9]*\) \([0-9]*\).*/\1 \2/p' "$WORK/kwin.log" | tail -1)"
}
# overlay_surface: true when the application has a surface over the whole screen (its overlay).
overlay_surface() { kwin_windows | grep -q "^$APP_PID|.*|0 0 1920 1080\$"; }

# session_checks: nothing of the application's is installed into KWin beforehand.
session_checks() { :; }

# shot NAME [X Y W H]: KWin's own picture of the screen (or of an area) into SHOTS/NAME.png.
shot() { python3 "$HERE/desktop_shot.py" kwin "$SHOTS/$1.png" "${@:2}"; }
# input_helper: the fake-input player (kwin_input.c, built by run.sh), reading the FIFO on fd 3.
input_helper() { exec "$WORK/bin/kwin_input"; }  # exec: its process id is the one killed at the end
PEER_TOOL=spectacle
# peer_screenshot FILE: the desktop's own screenshot tool takes the whole screen.
peer_screenshot() { in_root spectacle --background --nonotify --fullscreen --output "$1"; }
