#!/usr/bin/env bash
# Tray-idle footprint against flameshot's daemon, both started in the same X session: the
# proportional set size (Pss from smaps_rollup) summed over each tool's whole process tree, and the
# context switches of all their threads over a quiet window, with Vistrel's main window closed.
# Optionally the same again after a number of overlay openings, each with an analysis answered by a
# loopback stand-in for the provider.
# Usage: bench/idle_footprint.sh [BUILD_DIR] [SECONDS] [OPENINGS]
set -uo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=$(cd "${1:-$HERE/../build}" && pwd)
SECONDS_QUIET=${2:-30}
OPENINGS=${3:-0}
WORK=$(mktemp -d /tmp/vistrel-idle.XXXXXX)
XPID=""
cleanup() {
  [ -n "$XPID" ] && kill "$XPID" 2>/dev/null && wait "$XPID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

cat > "$WORK/session.sh" <<'INNER'
#!/usr/bin/env bash
# Inside the D-Bus session: window manager, vistrel and flameshot, then the measurements.
set -uo pipefail
WORK=$1; BUILD=$2; QUIET=$3; OPENINGS=$4; REPO=$5
GOAL_PSS_MB=150
GOAL_SWITCHES=3

# The pid and every descendant of it, one a line.
tree() {
  local pending=("$1") pid child
  while [ ${#pending[@]} -gt 0 ]; do
    pid=${pending[0]}; pending=("${pending[@]:1}")
    [ -d "/proc/$pid" ] || continue
    echo "$pid"
    for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do pending+=("$child"); done
  done
}

pss_kb() { awk '/^Pss:/ { print $2; exit }' "/proc/$1/smaps_rollup" 2>/dev/null || echo 0; }
# Pages that this process alone maps (its unique set size). Unlike Pss it does not shrink when other
# programs on the machine map the same libraries, so it shows a change of our own more steadily.
private_kb() { awk '/^Private_(Clean|Dirty):/ { s += $2 } END { print s + 0 }' "/proc/$1/smaps_rollup" 2>/dev/null || echo 0; }

# Voluntary and involuntary context switches of every thread of the tree over SECONDS, sampled
# each second per thread: a thread's count ends with it, so a single difference would lose the
# switches of threads that end inside the window; a thread that starts inside it counts whole.
switches_over() {  # ROOT SECONDS
  local root=$1 end=$((SECONDS + $2)) first=1 total=0 pid task n key name d
  declare -A last=() by_thread=()
  while :; do
    for pid in $(tree "$root"); do
      for task in /proc/"$pid"/task/*; do
        n=$(awk '/^(voluntary|nonvoluntary)_ctxt_switches:/ { s += $2 } END { print s + 0 }' \
            "$task/status" 2>/dev/null) || continue
        key=$pid/${task##*/}
        d=0
        if [ -n "${last[$key]:-}" ]; then d=$((n - last[$key]))
        elif [ $first -eq 0 ]; then d=$n; fi
        last[$key]=$n
        if [ "$d" -gt 0 ]; then
          name="$(cat /proc/"$pid"/comm 2>/dev/null)/$(cat "$task/comm" 2>/dev/null)"
          total=$((total + d)); by_thread[$name]=$(( ${by_thread[$name]:-0} + d ))
        fi
      done
    done
    first=0
    [ $SECONDS -ge $end ] && break
    sleep 1
  done
  echo "$total"
  # Where they went: process/thread names with their switches, most first.
  for name in "${!by_thread[@]}"; do echo "${by_thread[$name]} $name"; done | sort -rn | head -8 | tr '\n' ';'
  echo
}

# Prints each process of the tree with its Pss and private size, then leaves the totals in KB in
# $TOTAL_KB (Pss) and $PRIVATE_KB.
report_pss() {
  local name=$1 root=$2 pid kb private comm
  TOTAL_KB=0 PRIVATE_KB=0
  for pid in $(tree "$root"); do
    kb=$(pss_kb "$pid"); private=$(private_kb "$pid"); comm=$(cat /proc/"$pid"/comm 2>/dev/null)
    printf '  %-10s pid %-7s %-22s Pss %7.1f MB, private %7.1f MB\n' "$name" "$pid" "$comm" \
      "$(echo "$kb / 1024" | bc -l)" "$(echo "$private / 1024" | bc -l)"
    TOTAL_KB=$((TOTAL_KB + kb)) PRIVATE_KB=$((PRIVATE_KB + private))
  done
}

measure() {  # LABEL
  echo "-- $1"
  report_pss vistrel "$APP"; local ours=$TOTAL_KB ours_private=$PRIVATE_KB
  OURS_KB=$ours
  report_pss flameshot "$PEER"; local peer=$TOTAL_KB peer_private=$PRIVATE_KB
  switches_over "$APP" "$QUIET" >"$WORK/ours.cs" &
  local sampler=$!
  switches_over "$PEER" "$QUIET" >"$WORK/peer.cs"
  wait "$sampler"
  local ours_cs peer_cs
  ours_cs=$(head -1 "$WORK/ours.cs"); peer_cs=$(head -1 "$WORK/peer.cs")
  local ours_mb peer_mb
  ours_mb=$(printf '%.1f' "$(echo "$ours / 1024" | bc -l)")
  peer_mb=$(printf '%.1f' "$(echo "$peer / 1024" | bc -l)")
  printf 'idle Pss: vistrel %s MB, flameshot %s MB, ratio %.2f\n' "$ours_mb" "$peer_mb" \
    "$(echo "$ours / ($peer + 1)" | bc -l)"
  printf 'idle private: vistrel %.1f MB, flameshot %.1f MB\n' "$(echo "$ours_private / 1024" | bc -l)" \
    "$(echo "$peer_private / 1024" | bc -l)"
  printf 'idle Pss %s MB, goal <= %d MB: %s\n' "$ours_mb" "$GOAL_PSS_MB" \
    "$([ "$ours" -le $((GOAL_PSS_MB * 1024)) ] && echo met || echo missed)"
  printf 'context switches in %d s: vistrel %d, flameshot %d\n' "$QUIET" "$ours_cs" "$peer_cs"
  printf 'vistrel switches by thread: %s\n' "$(sed -n 2p "$WORK/ours.cs")"
  printf 'idle context switches %d, goal <= %d: %s\n' "$ours_cs" "$GOAL_SWITCHES" \
    "$([ "$ours_cs" -le "$GOAL_SWITCHES" ] && echo met || echo missed)"
}

visible() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1; }
wait_until() {  # SECONDS COMMAND...
  local end=$((SECONDS + $1)); shift
  until "$@"; do [ $SECONDS -ge $end ] && return 1; sleep 0.2; done
}
shown() { [ -n "$(visible "$1")" ]; }
gone() { [ -z "$(visible "$1")" ]; }

openbox --sm-disable >/dev/null 2>&1 &
# A runtime directory of this run's own: flameshot keeps one daemon per runtime directory.
export XDG_DATA_HOME=$WORK/data XDG_CONFIG_HOME=$WORK/config XDG_RUNTIME_DIR=$WORK/runtime
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
mkdir -p "$XDG_CONFIG_HOME/flameshot"
printf '[General]\nshowStartupLaunchMessage=false\nshowHelp=false\nshowDesktopNotification=false\ndisabledTrayIcon=true\n' \
  >"$XDG_CONFIG_HOME/flameshot/flameshot.ini"
# The onboarding is done and a key is saved, as for someone who uses the program every day.
DATA=$XDG_DATA_HOME/com.corvanta.vistrel
mkdir -p "$DATA"
echo 1 >"$DATA/onboarding_done"
printf 'sk-ant-bench-0123456789' >"$DATA/api_key"
printf 'circle' >"$DATA/draw_mode"
"$BUILD/vistrel" >"$WORK/vistrel.log" 2>&1 &
APP=$!
# flameshot keeps one daemon per user on the whole machine and a second one ends at once: wait
# for a free turn when another run holds it.
for _ in $(seq 1 60); do
  flameshot >"$WORK/flameshot.log" 2>&1 &
  PEER=$!
  sleep 3
  kill -0 "$PEER" 2>/dev/null && break
done

wait_until 60 shown Vistrel || { echo "the main window did not appear"; exit 1; }
sleep 5  # let its page finish loading before it is closed
xdotool windowactivate --sync "$(visible Vistrel)" key --clearmodifiers alt+F4
wait_until 20 gone Vistrel || { echo "the main window did not close"; exit 1; }
kill -0 "$APP" 2>/dev/null || { echo "vistrel ended when its window closed"; exit 1; }
kill -0 "$PEER" 2>/dev/null || { echo "flameshot's daemon is not running:"; cat "$WORK/flameshot.log"; exit 1; }
sleep 10  # settle
measure "main window closed"

if [ "$OPENINGS" -gt 0 ]; then
  # Each opening circles a region and waits for the answer streamed by a loopback stand-in for
  # Anthropic's API and for its history entry, then closes the card and the overlay.
  mkdir -p "$WORK/provider"
  printf 'The region shows part of an empty desktop.\n\n- nothing is open there\n- **try** another place' \
    >"$WORK/provider/answer.md"
  python3 "$REPO/tests/e2e/provider_server.py" "$WORK/provider/port" "$WORK/provider" $((OPENINGS + 5)) \
    $((OPENINGS * 60)) 2>"$WORK/provider/server.log" &
  PROVIDER=$!
  wait_until 60 test -s "$WORK/provider/port" || { echo "the loopback provider did not start"; exit 1; }
  printf 'http://127.0.0.1:%s' "$(cat "$WORK/provider/port")" >"$DATA/anthropic_url"
  python3 -c 'import math
for a in range(10, 361, 15):
    r = math.radians(a)
    print(round(900 + 70 * math.cos(r)), round(500 + 70 * math.sin(r)))' >"$WORK/circle"
  history_count() { python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))))' "$DATA/history.json" 2>/dev/null || echo 0; }
  # Read again at each try (a count in the arguments of wait_until would be read once).
  history_grew() { [ "$(history_count)" -gt "$before" ]; }
  opened=0 analysed=0
  for _ in $(seq 1 "$OPENINGS"); do
    before=$(history_count)
    xdotool mousemove 900 500 key --clearmodifiers super+shift+space
    wait_until 30 shown "Vistrel Overlay" || continue
    opened=$((opened + 1))
    sleep 1  # the page takes the pointer once its picture is drawn
    xdotool mousemove 970 500 mousedown 1
    while read -r x y; do xdotool mousemove "$x" "$y"; done <"$WORK/circle"
    xdotool mouseup 1
    wait_until 30 history_grew && analysed=$((analysed + 1))
    xdotool key --clearmodifiers Escape
    sleep 0.3
    xdotool key --clearmodifiers Escape
    wait_until 30 gone "Vistrel Overlay"
  done
  kill "$PROVIDER" 2>/dev/null
  sleep 10  # settle
  first_kb=$OURS_KB
  measure "after $opened of $OPENINGS overlay openings, $analysed analyses"
  printf 'Pss growth after the openings: %+.1f%%, goal within 10%%: %s\n' \
    "$(echo "($OURS_KB - $first_kb) * 100 / $first_kb" | bc -l)" \
    "$([ $((OURS_KB * 10)) -le $((first_kb * 11)) ] && echo met || echo missed)"
fi
kill "$APP" "$PEER" 2>/dev/null
INNER
chmod +x "$WORK/session.sh"

for n in $(seq 191 230); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
done
Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
XPID=$!
for _ in $(seq 1 50); do DISPLAY=":$n" xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
echo "== idle footprint, 1920x1080, quiet window ${SECONDS_QUIET} s"
DISPLAY=":$n" dbus-run-session -- "$WORK/session.sh" "$WORK" "$BUILD" "$SECONDS_QUIET" "$OPENINGS" "$HERE/.." 2>/dev/null
