# The part the GNOME and KDE Plasma sessions share (sourced by gnome_session.sh and plasma_session.sh,
# as root): binds the desktop root ROOT (made by make_root.sh) at a place of this session's own
# (WORK.root), so that sessions running at the same time share no mount, and binds /proc, /dev,
# /sys and the test's folder WORK into it (WORK has the same path inside and outside); starts a private system bus carrying a
# stand-in for logind (python3-dbusmock) and a private session bus, both inside the root, with their
# sockets in WORK so that programs on the host reach them. Exports DBUS_SESSION_BUS_ADDRESS,
# DBUS_SYSTEM_BUS_ADDRESS, XDG_RUNTIME_DIR, HOME and the XDG folders for both sides.
# end_session (run on EXIT) ends every process the session started, inside the root and outside,
# and unmounts what it bound.
# Provides: in_root COMMAND..., root_background NAME COMMAND..., background NAME COMMAND...
E2E=${E2E:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
source "$E2E/lib.sh"
: "${ROOT:?the desktop root (make_root.sh)}" "${WORK:?the test folder}"
ROOT=$(realpath "$ROOT")
SESSION_ROOT=$WORK.root
# DESKTOP_ENV (VAR=VALUE...), set by the sourcing session, is the desktop's environment on both sides.
export ${DESKTOP_ENV[@]+"${DESKTOP_ENV[@]}"}
export HOME=$WORK/home XDG_RUNTIME_DIR=$WORK/runtime
export XDG_DATA_HOME=$WORK/data XDG_CONFIG_HOME=$WORK/config XDG_CACHE_HOME=$WORK/cache
export DBUS_SESSION_BUS_ADDRESS=unix:path=$XDG_RUNTIME_DIR/bus
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$WORK/system_bus_socket
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
chmod 700 "$XDG_RUNTIME_DIR"
# Every process started inside the root carries this mark, passed on to what the buses start.
SESSION_MARK=VISTREL_TEST_SESSION=$WORK

PIDS=()
# Set by a session whose desktop cannot take pictures of its screen here, saying why.
SCREENSHOTS_MISSING=""
MOUNTS=()
# bind SOURCE TARGET [rbind]: mounted as the root's own copy (a slave), so that unmounting it
# leaves the host's mounts alone.
bind() {
  mkdir -p "$2"
  mount "--${3:-bind}" "$1" "$2" && MOUNTS+=("$2") && mount --make-rslave "$2"
}
# processes_in_root: the ids of the processes this session started inside the root.
processes_in_root() {
  local p
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/root" 2>/dev/null)" = "$SESSION_ROOT" ] || continue
    tr '\0' '\n' <"$p/environ" 2>/dev/null | grep -qxF "$SESSION_MARK" && echo "${p#/proc/}"
  done
}
none_left_in_root() { [ -z "$(processes_in_root)" ]; }
end_session() {
  local i p
  for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do kill "${PIDS[i]}" 2>/dev/null; done
  # What the buses started (portals, the settings daemon...) is not in PIDS.
  for signal in TERM TERM KILL; do
    for p in $(processes_in_root); do kill -s "$signal" "$p" 2>/dev/null; done
    wait_for 5 none_left_in_root && break
  done
  wait 2>/dev/null
  for ((i = ${#MOUNTS[@]} - 1; i >= 0; i--)); do
    umount -R "${MOUNTS[i]}" 2>/dev/null || umount -R -l "${MOUNTS[i]}"
  done
  rmdir "$SESSION_ROOT" "$ROOT$WORK" 2>/dev/null
  [ -n "${KEEP_E2E:-}" ] || rm -rf "$WORK"
}
trap end_session EXIT

# in_root COMMAND...: runs a command inside the root with the session's environment.
in_root() {
  chroot "$SESSION_ROOT" env -i PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin LANG=C.UTF-8 "$SESSION_MARK" \
    HOME="$HOME" XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" XDG_DATA_HOME="$XDG_DATA_HOME" \
    XDG_CONFIG_HOME="$XDG_CONFIG_HOME" XDG_CACHE_HOME="$XDG_CACHE_HOME" \
    DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" DBUS_SYSTEM_BUS_ADDRESS="$DBUS_SYSTEM_BUS_ADDRESS" \
    ${WAYLAND_DISPLAY:+WAYLAND_DISPLAY=$WAYLAND_DISPLAY} ${DESKTOP_ENV[@]+"${DESKTOP_ENV[@]}"} "$@"
}
# background NAME COMMAND...: a host program whose output goes to WORK/NAME.log.
background() { local name=$1; shift; "$@" >"$WORK/$name.log" 2>&1 & PIDS+=($!); }
# root_background NAME COMMAND...: the same inside the root.
root_background() { local name=$1; shift; background "$name" in_root "$@"; }

bind "$ROOT" "$SESSION_ROOT" && bind "$WORK" "$SESSION_ROOT$WORK" ||
  { echo "FAIL desktop root: cannot bind $ROOT and $WORK at $SESSION_ROOT"; exit 1; }
# A proc of its own where the container allows one, else the host's.
if mount -t proc proc "$SESSION_ROOT/proc" 2>/dev/null; then MOUNTS+=("$SESSION_ROOT/proc")
else bind /proc "$SESSION_ROOT/proc" rbind; fi
bind /dev "$SESSION_ROOT/dev" rbind
bind /sys "$SESSION_ROOT/sys" rbind

root_background system-bus dbus-daemon --session --nofork --nopidfile --address="$DBUS_SYSTEM_BUS_ADDRESS"
root_background session-bus dbus-daemon --session --nofork --nopidfile --address="$DBUS_SESSION_BUS_ADDRESS"
wait_for 10 test -S "$WORK/system_bus_socket" -a -S "$XDG_RUNTIME_DIR/bus" ||
  { echo "FAIL desktop root: the private buses did not start: $(tail -3 "$WORK/system-bus.log" "$WORK/session-bus.log")"; exit 1; }
root_background logind python3 -m dbusmock --system --template logind
logind_up() { gdbus introspect --system --dest org.freedesktop.login1 --object-path /org/freedesktop/login1; }
wait_for 10 logind_up || { echo "FAIL desktop root: the logind stand-in did not start: $(tail -3 "$WORK/logind.log")"; exit 1; }

# on_session_bus NAME: true once NAME is owned on the session bus.
on_session_bus() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner "$1" | grep -q true
}
# portal_interfaces: the desktop portal's interfaces, without their common prefix, '|' between them.
portal_interfaces() {
  gdbus introspect --session --dest org.freedesktop.portal.Desktop --object-path /org/freedesktop/portal/desktop |
    sed -n 's/.*interface org\.freedesktop\.portal\.\([A-Za-z]*\) {.*/\1/p' | sort | paste -sd'|'
}
# desktop_up NAME: exports the session's Wayland socket to the buses' activation environment (the
# portals start on demand) once the desktop has made it, else says SKIP and ends the script.
desktop_up() {
  if ! wait_for 60 test -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY"; then
    echo "SKIP: $1 cannot start here: $(tail -n 3 "$WORK/$1.log" | tr '\n' ' ')"
    exit 0
  fi
  in_root dbus-update-activation-environment WAYLAND_DISPLAY XDG_RUNTIME_DIR XDG_DATA_HOME XDG_CONFIG_HOME \
    XDG_CACHE_HOME "$SESSION_MARK" ${DESKTOP_ENV[@]+"${DESKTOP_ENV[@]%%=*}"}
}
