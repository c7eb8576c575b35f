# A headless Wayland session for the end-to-end suite and the benchmarks (sourced, as the test user,
# inside a private D-Bus session; run.sh sets that up). WORK is the folder run.sh laid out (bin/,
# e2e/). Starts sway without XWayland, with outputs HEADLESS-1 1920x1080 at 0,0 and HEADLESS-2
# 1280x1024 at 1920,0, each showing a known background (WORK/bg-1.png, WORK/bg-2.png), then
# PipeWire, the portal's environment and the virtual input device. Ends the sourcing script with
# status 0 and a SKIP line when sway cannot start. Leaves SWAYSOCK and WAYLAND_DISPLAY exported.
HERE=$WORK/e2e/wayland
E2E=$WORK/e2e
BIN=$WORK/bin
APP=$BIN/vistrel
SHOTS=$WORK/shots
export XDG_DATA_HOME=$WORK/data XDG_CONFIG_HOME=$WORK/config XDG_CACHE_HOME=$WORK/cache
export XDG_CURRENT_DESKTOP=sway XDG_SESSION_TYPE=wayland XDG_SESSION_DESKTOP=sway
DATA=$XDG_DATA_HOME/com.corvanta.vistrel
mkdir -p "$SHOTS" "$DATA" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME/applications" "$XDG_CACHE_HOME"
unset DISPLAY WAYLAND_DISPLAY

source "$E2E/lib.sh"
PIDS=()
end_session() {
  exec 3>&- 2>/dev/null
  for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do kill "${PIDS[i]}" 2>/dev/null; done
  wait 2>/dev/null
}
trap end_session EXIT
# background NAME COMMAND...: starts a program whose output goes to WORK/NAME.log.
background() { local name=$1; shift; "$@" >"$WORK/$name.log" 2>&1 & PIDS+=($!); }

# ---------------------------------------------------------------- the compositor
convert -size 1920x1080 gradient:'#203a70-#5c9fd6' -fill '#e0e0e0' -draw 'rectangle 100,100 400,300' "$WORK/bg-1.png"
convert -size 1280x1024 gradient:'#c06020-#f0b040' -fill '#402010' -draw 'circle 640,512 640,700' "$WORK/bg-2.png"
cat >"$WORK/sway.config" <<CONFIG
xwayland disable
output HEADLESS-1 resolution 1920x1080 position 0 0 bg $WORK/bg-1.png stretch
output HEADLESS-2 resolution 1280x1024 position 1920 0 bg $WORK/bg-2.png stretch
default_border none
default_floating_border none
for_window [app_id="vistrel-test-pattern"] floating enable, move absolute position 2300 300
CONFIG
WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 background sway sway -c "$WORK/sway.config"
sway_up() { ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock && ls "$XDG_RUNTIME_DIR"/wayland-?; }
if ! wait_for 20 sway_up; then
  echo "SKIP wayland: sway cannot start here:"
  tail -n 5 "$WORK/sway.log"
  exit 0
fi
export SWAYSOCK WAYLAND_DISPLAY
SWAYSOCK=$(ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock | head -1)
WAYLAND_DISPLAY=$(basename "$(ls "$XDG_RUNTIME_DIR"/wayland-? | head -1)")
swaymsg -q create_output
# NAME X Y W H of each output.
outputs() {
  swaymsg -r -t get_outputs | python3 -c 'import json, sys
for o in json.load(sys.stdin):
    r = o["rect"]; print(o["name"], r["x"], r["y"], r["width"], r["height"])'
}
wait_for 10 test "$(outputs | wc -l)" = 2
# APP_ID|TITLE|X Y W H of the windows sway shows, one a line.
windows() {
  swaymsg -r -t get_tree | python3 -c 'import json, sys
def walk(n):
    if n.get("pid"):
        r = n["rect"]
        print(n.get("app_id"), n.get("name"), " ".join(str(r[k]) for k in ("x", "y", "width", "height")), sep="|")
    for c in n.get("nodes", []) + n.get("floating_nodes", []): walk(c)
walk(json.load(sys.stdin))'
}

# ---------------------------------------------------------------- pictures of the outputs
# shot NAME [OUTPUT]: grim's picture of one output (or of all) into SHOTS.
shot() { grim ${2:+-o "$2"} "$SHOTS/$1.png"; }
# distance A B: how far two pictures of one size are apart (RMSE, 0..1).
distance() { compare -metric RMSE "$1" "$2" null: 2>&1 | sed -n 's/.*(\([0-9.e-]*\)).*/\1/p'; }
# near A B [LIMIT]: true when the two pictures look the same.
near() { python3 -c 'import sys; sys.exit(0 if float(sys.argv[1]) < float(sys.argv[2]) else 1)' "$(distance "$1" "$2")" "${3:-0.02}"; }
# Mean brightness of a picture, 0..1000.
brightness() { convert "$1" -format '%[fx:int(1000*mean)]' info:; }
# "r g b" means of a picture, 0..255 each.
mean_rgb() { convert "$1" -format '%[fx:int(255*mean.r)] %[fx:int(255*mean.g)] %[fx:int(255*mean.b)]' info:; }
# dimmed SHOT REFERENCE: true when SHOT is the reference darkened (dimmer, yet not black).
dimmed() {
  local b r; b=$(brightness "$1"); r=$(brightness "$2")
  [ "$b" -lt $((r * 85 / 100)) ] && [ "$b" -gt $((r * 15 / 100)) ]
}
sleep 1  # swaybg draws the backgrounds
for o in HEADLESS-1 HEADLESS-2; do shot "ref-$o" "$o"; done
# overlay_on OUTPUT: true when the output's picture is its reference dimmed; overlay_off: unchanged.
overlay_on() { shot "now-$1" "$1" && dimmed "$SHOTS/now-$1.png" "$SHOTS/ref-$1.png"; }
overlay_off() { shot "now-$1" "$1" && near "$SHOTS/now-$1.png" "$SHOTS/ref-$1.png"; }

# ---------------------------------------------------------------- PipeWire and the portal's environment
# The portal itself starts on demand through the bus; the wlr back end needs PipeWire.
background pipewire pipewire
dbus-update-activation-environment WAYLAND_DISPLAY SWAYSOCK XDG_CURRENT_DESKTOP XDG_SESSION_TYPE XDG_RUNTIME_DIR

# ---------------------------------------------------------------- virtual input
mkfifo "$WORK/input"
exec 3<>"$WORK/input"  # read-write: opening it never waits for the other end
"$BIN/e2e_wayland_input" 3200 1080 <&3 >"$WORK/input.log" 2>&1 &
PIDS+=($!)
wait_for 10 grep -q '^ready$' "$WORK/input.log" || { echo "FAIL virtual input: $(cat "$WORK/input.log")"; exit 1; }
# input COMMAND: plays one command of the input helper and waits until the compositor has it.
input() {
  local before; before=$(wc -l <"$WORK/input.log")
  echo "$*" >&3
  wait_for 10 test "$(wc -l <"$WORK/input.log")" -gt "$before"
  tail -1 "$WORK/input.log" | grep -q '^ok$'
}
# circle_stroke CX CY R: a loop of radius R round CX,CY, pressed at its right end.
circle_stroke() {
  input move $(($1 + $3)) "$2"
  input down
  while read -r x y; do input move "$x" "$y"; sleep 0.01; done < <(python3 -c 'import math, sys
cx, cy, r = map(int, sys.argv[1:])
for a in range(10, 361, 10):
    print(round(cx + r * math.cos(math.radians(a))), round(cy + r * math.sin(math.radians(a))))' "$@")
  input up
}
