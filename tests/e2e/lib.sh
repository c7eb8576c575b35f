# Helpers shared by the end-to-end suites (sourced): counting results, waiting, finding windows.

passed=0
failed=0
pass() { passed=$((passed + 1)); echo "PASS $1"; }
fail() { failed=$((failed + 1)); echo "FAIL $1: $2"; }
# check NAME EXPECTED ACTUAL
check() { if [ "$2" = "$3" ]; then pass "$1"; else fail "$1" "expected [$2], got [$3]"; fi; }

# web_processes_sandboxed APP_PID: how the web processes started by the program run: "sandboxed"
# when each lives in namespaces of its own (WebKit's bubblewrap sandbox), "open" when one shares
# the program's, "none" when there is none yet.
web_processes_sandboxed() {
  local app=$1 state=none p up
  for p in $(pgrep WebKitWebProces); do
    up=$p
    while [ "${up:-0}" -gt 1 ] && [ "$up" != "$app" ]; do up=$(awk '/^PPid:/{print $2}' "/proc/$up/status" 2>/dev/null); done
    [ "$up" = "$app" ] || continue
    if [ "$(readlink "/proc/$p/ns/pid")" = "$(readlink "/proc/$app/ns/pid")" ]; then echo open; return; fi
    state=sandboxed
  done
  echo "$state"
}

# wait_for SECONDS COMMAND...: retries the command until it succeeds.
wait_for() {
  local limit=$1; shift
  local end=$((SECONDS + limit))
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -ge $end ] && return 1
    sleep 0.1
  done
}

# A window closed while xdotool walks the window tree ends the search with an X error (windows come
# and go as overlays open and close): such a search is made again.
visible_window() {
  local err=${TMPDIR:-/tmp}/visible_window.$BASHPID.err found=""
  for _ in 1 2 3; do
    found=$(xdotool search --onlyvisible --name "^$1\$" 2>"$err" | head -1)
    grep -q "X Error" "$err" || break
    sleep 0.05
  done
  rm -f "$err"
  [ -z "$found" ] || echo "$found"
}
window_shown() { [ -n "$(visible_window "$1")" ]; }
window_gone() { [ -z "$(visible_window "$1")" ]; }
press_shortcut() { xdotool key --clearmodifiers super+shift+space; }

# suite_dirs NAME BUILD_DIR WORK_DIR: the suite's own data, configuration, provider and screenshot
# folders under WORK_DIR/NAME, and the program as compiled into BUILD_DIR (its own pages, not a
# test folder's).
suite_dirs() {
  BUILD=$2
  WORK=$3/$1
  APP=$BUILD/vistrel
  export XDG_DATA_HOME=$WORK/data XDG_CONFIG_HOME=$WORK/config
  DATA=$XDG_DATA_HOME/com.corvanta.vistrel
  PROVIDER=$WORK/provider
  SHOTS=${E2E_SHOTS:-$3/shots}/$1
  mkdir -p "$DATA" "$PROVIDER" "$XDG_CONFIG_HOME" "$SHOTS"
  unset VISTREL_PAGES_DIR
}
shot() { import -window root "$SHOTS/$1.png"; }

# launch_app PROGRAM: starts the application with its output in WORK, ends it (and the suite's
# SERVER and PATTERN processes) when the suite ends, and waits for its main window.
launch_app() {
  "$1" >"$WORK/vistrel.out" 2>"$WORK/vistrel.err" &
  APP_PID=$!
  trap 'kill "$APP_PID" "${SERVER:-}" "${PATTERN:-}" 2>/dev/null; wait "$APP_PID" 2>/dev/null' EXIT
  wait_for 30 window_shown Vistrel || { echo "FAIL main window: not shown"; exit 1; }
}

# anthropic_stand_in KEY MAX_REQUESTS: saves KEY as the Anthropic key, starts the loopback stand-in for
# Anthropic's API (provider_server.py, answering at most MAX_REQUESTS requests, its log and requests
# in PROVIDER) as SERVER, and points the application at it.
anthropic_stand_in() {
  printf '%s' "$1" >"$DATA/api_key"
  chmod 600 "$DATA/api_key"
  python3 "$HERE/provider_server.py" "$PROVIDER/port" "$PROVIDER" "$2" 2>"$PROVIDER/server.log" &
  SERVER=$!
  wait_for 10 test -s "$PROVIDER/port" || { echo "the loopback provider did not start"; exit 1; }
  printf 'http://127.0.0.1:%s' "$(cat "$PROVIDER/port")" >"$DATA/anthropic_url"
}

# window_manager_and_pattern: openbox when no window manager runs yet, and the pattern window's
# program built into WORK.
window_manager_and_pattern() {
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' || {
    openbox --sm-disable >"$WORK/openbox.log" 2>&1 &
    sleep 0.5
  }
  [ -x "$WORK/pattern_window" ] || cc -O2 -o "$WORK/pattern_window" "$HERE/pattern_window.c" -lX11 ||
    { echo "cannot build the pattern window"; exit 1; }
}
