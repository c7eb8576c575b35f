#!/usr/bin/env bash
# End-to-end cases of the pages as compiled into the program: a user adds a key, a persona with a
# document, circles a window and reads the answer streamed from a loopback Anthropic stand-in; an
# answer carrying markup and script stays inside its card. Driven through XTest (xdotool); checked
# through the data directory, the requests the stand-in received and screenshot pixels.
# Run by run.sh inside a D-Bus session on a fresh X server. Usage: pages_suite.sh BUILD_DIR WORK_DIR
set -uo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/lib.sh"
suite_dirs pages "$1" "$2"
mkdir -p "$XDG_DATA_HOME/applications"
# Circles the point (1450, 400) with a 70 px loop, pressing the button at (1520, 400); the points are
# worked out at once so that the stroke is not slowed by a process per point.
circle_stroke() {
  xdotool mousemove 1520 400 mousedown 1
  while read -r x y; do
    xdotool mousemove "$x" "$y"
    sleep 0.01
  done < <(python3 -c 'import math
for a in range(10, 361, 10):
    r = math.radians(a)
    print(round(1450 + 70 * math.cos(r)), round(400 + 70 * math.sin(r)))')
  xdotool mouseup 1
}
# Opens the overlay and circles the point (1450, 400) with a 70 px loop.
draw_circle() {
  xdotool mousemove 1450 400
  press_shortcut
  wait_for 15 window_shown "Vistrel Overlay"
  sleep 1.5
  circle_stroke
}
# "R G B" of one pixel of the screen.
pixel() {
  import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null |
    sed -n 's/.*#\([0-9A-Fa-f]\{2\}\)\([0-9A-Fa-f]\{2\}\)\([0-9A-Fa-f]\{2\}\).*/\1 \2 \3/p' | tail -1 |
    { read -r r g b; printf '%d %d %d\n' "0x$r" "0x$g" "0x$b"; }
}
# Mean brightness (0..1000) of a screen rectangle: X Y W H.
brightness() { import -window root -crop "$3x$4+$1+$2" png:- 2>/dev/null | convert - -format '%[fx:int(1000*mean)]' info:; }
# Clicks at a point given relative to the main window's inside.
main_click() { xdotool mousemove $((MX + $1)) $((MY + $2)) click 1; sleep 0.5; }
main_to_bottom() {
  xdotool mousemove $((MX + 200)) $((MY + 300))
  for _ in $(seq 1 12); do xdotool click 5; done
  sleep 0.5
}
# Waits until the main page shows a field holding what was typed (the page may lag behind the keys).
typed_into() { "$HERE/page_reader.py" wait Vistrel "$1" "$2" 10 >/dev/null; }
# Clicks the middle of a main-page element found by its id (scrolled into view first): the layout
# may move as settings are added.
main_click_on() {
  local at
  at=$("$HERE/page_reader.py" point Vistrel "$1")
  [ "$at" = absent ] && return 1
  xdotool mousemove ${at% *} ${at#* } click 1
  sleep 0.5
}
# Clicks a row of a sliding panel at its height across the window's middle (the accessibility bus
# may place such rows off sideways).
main_click_row() {
  local at
  at=$("$HERE/page_reader.py" point Vistrel "$1")
  [ "$at" = absent ] && return 1
  xdotool mousemove $((MX + 200)) ${at#* } click 1
  sleep 0.5
}
# True when the button with this id is drawn in the accent colour (enabled): read just above its
# label, in its padding.
save_enabled() {
  local at
  at=$("$HERE/page_reader.py" point Vistrel "$1")
  [ "$at" = absent ] && return 1
  read -r r g b <<<"$(pixel ${at% *} $((${at#* } - 9)))"
  [ "$b" -gt 200 ] && [ "$r" -gt 80 ]
}

# A stand-in browser: every web address handed to the desktop's default handler is written to a file.
printf '#!/bin/sh\nprintf "%%s\\n" "$1" >>"%s"\n' "$WORK/browser.log" >"$WORK/e2e-browser"
chmod +x "$WORK/e2e-browser"
cat >"$XDG_DATA_HOME/applications/e2e-browser.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=E2E Browser
Exec=$WORK/e2e-browser %u
MimeType=x-scheme-handler/http;x-scheme-handler/https;
NoDisplay=true
DESKTOP
printf '[Default Applications]\nx-scheme-handler/http=e2e-browser.desktop\nx-scheme-handler/https=e2e-browser.desktop\n' \
  >"$XDG_CONFIG_HOME/mimeapps.list"

# A window manager may already run (suite.sh leaves its openbox on the display).
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' || {
  openbox --sm-disable >"$WORK/openbox.log" 2>&1 &
  sleep 0.5
}
[ -x "$WORK/pattern_window" ] || cc -O2 -o "$WORK/pattern_window" "$HERE/pattern_window.c" -lX11 ||
  { echo "cannot build the pattern window"; exit 1; }

python3 "$HERE/provider_server.py" "$PROVIDER/port" "$PROVIDER" 6 2>"$PROVIDER/server.log" &
SERVER=$!
wait_for 10 test -s "$PROVIDER/port" || { echo "the loopback provider did not start"; exit 1; }
printf 'http://127.0.0.1:%s' "$(cat "$PROVIDER/port")" >"$DATA/anthropic_url"

# Run through a program file of another name: the application must still leave out its own
# overlay when it looks up the window under the selection.
ln -sf "$APP" "$WORK/vistrel-pages"
launch_app "$WORK/vistrel-pages"
read -r MX MY <<<"$(xwininfo -id "$(visible_window Vistrel)" |
  awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} END{print x, y}')"
sleep 4  # the first page load of WebKit under a software renderer
xdotool windowactivate --sync "$(visible_window Vistrel)" 2>/dev/null
shot main-first-start

# ---------------------------------------------------------------- the key modal
main_to_bottom
shot main-bottom
main_click_on keys-btn
main_click_on key-add
sleep 0.3
xdotool type --delay 20 'not-a-key'
sleep 0.8
shot key-modal-invalid
if save_enabled provider-save; then fail "an invalid key leaves Save disabled" "Save is enabled"
else pass "an invalid key leaves Save disabled"; fi
xdotool key Return
sleep 0.8
if [ -e "$DATA/api_key" ]; then fail "an invalid key is not saved" "api_key written"
else pass "an invalid key is not saved"; fi
KEY=sk-ant-e2e-0123456789
xdotool key ctrl+a BackSpace
xdotool type --delay 20 "  $KEY "
sleep 0.8
shot key-modal-valid
if save_enabled provider-save; then pass "a valid key enables Save"; else fail "a valid key enables Save" "Save disabled"; fi
xdotool key Return
wait_for 5 test -s "$DATA/api_key"
check "a valid key is saved trimmed" "$KEY" "$(cat "$DATA/api_key" 2>/dev/null)"
sleep 0.5
shot keys-list
check "the key file is the owner's alone" "600" "$(stat -c %a "$DATA/api_key" 2>/dev/null)"
main_click 54 31             # Back

# ---------------------------------------------------------------- a persona with a document
printf 'Release checklist for the pattern window.\nThe document marker is DOC-MARKER-42.\n' >"$WORK/notes.md"
main_to_bottom
main_click_on personas-btn
main_click_on persona-add
sleep 0.3
xdotool type --delay 15 'Pattern reviewer'
typed_into persona-name 'Pattern reviewer'
main_click_on persona-app
xdotool type --delay 15 'pattern_window'
typed_into persona-app 'pattern_window'
main_click_on persona-description
xdotool type --delay 15 'Review like QX-PERSONA-7 would.'
typed_into persona-description 'Review like QX-PERSONA-7 would.'
xdotool key Tab              # to "+ Attach file"
sleep 0.3
xdotool key space
if wait_for 10 window_shown Open; then pass "Attach file opens the file dialog"; else fail "Attach file opens the file dialog" "no dialog"; fi
sleep 1
xdotool key ctrl+l
sleep 0.3
xdotool type --delay 10 "$WORK/notes.md"
sleep 0.3
xdotool key Return
wait_for 10 window_gone Open
sleep 1
shot persona-modal
main_click_on persona-save
wait_for 5 grep -q DOC-MARKER-42 "$DATA/custom_personas.json"
check "persona saved with its directive and document" "Pattern reviewer|pattern_window|Review like QX-PERSONA-7 would.|notes.md" \
  "$(python3 -c 'import json,sys; p=json.load(open(sys.argv[1]))[0]; print(p["display_name"], p["app_name_match"], p["persona_directive"], p["documents"][0]["name"], sep="|")' \
    "$DATA/custom_personas.json" 2>&1)"
shot personas-list
main_click 54 31             # Back

# ---------------------------------------------------------------- a full analysis
"$WORK/pattern_window" 1300 300 300 200 "Vistrel Test Pattern" >"$WORK/pattern.out" &
PATTERN=$!
wait_for 10 window_shown "Vistrel Test Pattern"
wait_for 5 grep -q drawn "$WORK/pattern.out"
ANSWER='The window shows four coloured blocks. Each block is a flat colour:

| Block | Colour |
|---|---|
| top left | **red** |
| top right | green |

- blue below the red
- white below the green'
printf '%s' "$ANSWER" >"$PROVIDER/answer.md"
xdotool mousemove 1450 400
press_shortcut
if wait_for 15 window_shown "Vistrel Overlay"; then pass "the shortcut opens the overlay"; else fail "the shortcut opens the overlay" "no overlay"; fi
sleep 1.5
shot overlay-idle
# A circle round the middle of the pattern window, drawn as a user would.
circle_stroke
sleep 0.6
shot overlay-typing
wait_for 20 test -s "$DATA/history.json"
sleep 0.5
shot overlay-summary
check "the history holds one entry" 1 "$(python3 "$HERE/json_field.py" history "$DATA/history.json" 0 count 2>&1)"
check "the entry names the window under the circle" "pattern_window|Vistrel Test Pattern" \
  "$(python3 "$HERE/json_field.py" history "$DATA/history.json" 0 app_name)|$(python3 "$HERE/json_field.py" history "$DATA/history.json" 0 window_title)"
check "the entry keeps the whole streamed answer" "$ANSWER" \
  "$(python3 "$HERE/json_field.py" history "$DATA/history.json" 0 result_text)"
size=$(python3 "$HERE/json_field.py" history-png "$DATA/history.json" 0 "$WORK/entry.png" 2>&1)
check "the entry's picture is the circled region" "140 140" "$size"
corners=""
for p in 12,12 128,12 12,128 128,128; do
  # Which channels are lit: the region is taken from the screen under the overlay's constant veil.
  c=$(convert "$WORK/entry.png" -format "%[fx:p{$p}.r>0.4]%[fx:p{$p}.g>0.4]%[fx:p{$p}.b>0.4]" info: 2>&1)
  corners+="$c;"
done
check "the entry's picture shows the pattern's four blocks" "100;010;001;111;" "$corners"
check "the request sent the same picture" "140 140" \
  "$(python3 "$HERE/json_field.py" image-size "$PROVIDER/request-1.json" 2>&1)"
system=$(python3 "$HERE/json_field.py" system "$PROVIDER/request-1.json" 2>&1)
case "$system" in *QX-PERSONA-7*) pass "the persona's directive reaches the system prompt" ;;
  *) fail "the persona's directive reaches the system prompt" "$system" ;; esac
case "$system" in *DOC-MARKER-42*) pass "the attached document reaches the system prompt" ;;
  *) fail "the attached document reaches the system prompt" "$system" ;; esac
check "the provider saw the key header" "/v1/messages key_present=True" "$(cat "$PROVIDER/request-1.meta")"
# The card sits right of the selection (its top at the selection's top) while it shows a summary.
CARD_X=1536 CARD_Y=330
# The summary shows the first sentence only; the list at the answer's end is in the full answer.
check "the summary hides the rest of the answer" absent \
  "$("$HERE/page_reader.py" text "Vistrel Overlay" "part:white below the green")"
# Elements of the card are found by their names (a whole answer widens the card and may move it).
card_point() { "$HERE/page_reader.py" point "Vistrel Overlay" "$1"; }
click_card() {
  local at
  at=$(card_point "$1")
  if [ "$at" = absent ]; then fail "the card shows $1" absent; return 1; fi
  xdotool mousemove ${at% *} ${at#* } click 1
}
click_card more-btn
shown=$("$HERE/page_reader.py" wait-part "Vistrel Overlay" "part:white below the green" "white below the green" 10)
shot overlay-more
case "$shown" in *"white below the green"*) pass "More… shows the full answer" ;;
  *) fail "More… shows the full answer" "not shown: $shown" ;; esac
xdotool key Escape
if wait_for 5 window_shown "Vistrel Overlay"; then pass "Escape first dismisses the card only"; else fail "Escape first dismisses the card only" "overlay gone"; fi
sleep 0.5
xdotool key Escape
if wait_for 10 window_gone "Vistrel Overlay"; then pass "a second Escape closes the overlay"; else fail "a second Escape closes the overlay" "still shown"; fi
# ---------------------------------------------------------------- an answer that carries markup and script
# No script may run from an answer: each attempt would rename the page (and so the window) or store a
# draw mode through the bridge. The web link must open in the browser, never inside the overlay.
CALL="window.webkit.messageHandlers.vistrel.postMessage({cmd:'set_last_draw_mode',args:{mode:'pwned'}})"
cat >"$PROVIDER/answer.md" <<ANSWER
[Run me](<javascript:document.title='pwned';$CALL>)

[Open the site](https://example.com/e2e-link)

Look at <img src="x" onerror="document.title='pwned';$CALL"> and <b onmouseover="document.title='pwned'">this</b>
<script>document.title='pwned';$CALL</script>
<iframe src="javascript:top.document.title='pwned'"></iframe>
ANSWER
draw_circle
wait_for 20 test "$(python3 "$HERE/json_field.py" history "$DATA/history.json" 0 count 2>/dev/null)" = 2
sleep 1
at=$(card_point "part:Look at")  # over the answer: a mouseover handler would fire
[ "$at" != absent ] && xdotool mousemove ${at% *} ${at#* }
sleep 0.5
shot overlay-hostile
check "the hostile answer is saved as it came" "$(cat "$PROVIDER/answer.md")" \
  "$(python3 "$HERE/json_field.py" history "$DATA/history.json" 0 result_text)"
# "Run me" (no longer a link) is the start of its line: the line's middle height, 20 px into the text;
# the whole answer's card is 560 px wide around its footer's middle.
line=$(card_point "name:Run me"); footer=$(card_point card-footer)
if [ "$line" = absent ] || [ "$footer" = absent ]; then fail "the card shows Run me" absent
else xdotool mousemove $((${footer% *} - 280 + 14 + 20)) ${line#* } click 1; fi
sleep 1
if window_shown "Vistrel Overlay" && window_gone pwned; then pass "no script from the answer renamed the overlay"
else fail "no script from the answer renamed the overlay" "$(xdotool search --name pwned)"; fi
if grep -q pwned "$DATA/last_draw_mode" 2>/dev/null; then fail "no script from the answer called a command" "last_draw_mode: $(cat "$DATA/last_draw_mode")"
else pass "no script from the answer called a command"; fi
click_card "name:Open the site"
wait_for 10 test -s "$WORK/browser.log"
check "a web link in the answer opens in the browser" "https://example.com/e2e-link" "$(cat "$WORK/browser.log" 2>/dev/null)"
sleep 0.5
shot overlay-after-link
if window_shown "Vistrel Overlay"; then pass "the overlay stays after a link"; else fail "the overlay stays after a link" "gone"; fi
xdotool key Escape
sleep 0.3
if window_shown "Vistrel Overlay"; then pass "the card was still the overlay page after the link"
else fail "the card was still the overlay page after the link" "the first Escape closed the overlay"; fi
xdotool key Escape
wait_for 10 window_gone "Vistrel Overlay"

# ---------------------------------------------------------------- a password manager is never analysed
kill "$PATTERN" 2>/dev/null
cp "$WORK/pattern_window" "$WORK/bitwarden"
"$WORK/bitwarden" 1300 300 300 200 "Vistrel Vault" >"$WORK/vault.out" &
PATTERN=$!
wait_for 10 window_shown "Vistrel Vault"
wait_for 5 grep -q drawn "$WORK/vault.out"
draw_circle
sleep 3
shot overlay-privacy
# The card's first line is the violet privacy notice.
violet=$(import -window root -crop "360x60+$((CARD_X))+$((CARD_Y + 50))" png:- |
  convert - -fx '(r>0.55 && b>0.85 && g<0.65 && g>0.4) ? 1 : 0' -format '%[fx:int(mean*w*h)]' info:)
if [ "${violet:-0}" -gt 20 ]; then pass "a password manager shows the privacy notice"
else fail "a password manager shows the privacy notice" "no violet text in the card ($violet)"; fi
check "nothing is sent or saved for a password manager" "2 no-request" \
  "$(python3 "$HERE/json_field.py" history "$DATA/history.json" 0 count) $([ -e "$PROVIDER/request-3.json" ] && echo request || echo no-request)"
xdotool key Escape; sleep 0.3; xdotool key Escape
wait_for 10 window_gone "Vistrel Overlay"

# ---------------------------------------------------------------- the history in the main window
xdotool windowactivate --sync "$(visible_window Vistrel)" 2>/dev/null
main_to_bottom
shot main-after-analyses
main_click_on history-btn
sleep 0.5
shot history-list
main_click_row "part:The window shows four coloured blocks"   # the first analysis' entry
sleep 0.8
shot history-entry
main_click_on entry-shot      # its picture
if wait_for 15 window_shown Capture; then pass "the entry's picture opens the image viewer"
else fail "the entry's picture opens the image viewer" "no viewer window"; fi
check "the image viewer stays out of the taskbar and the pager" "_NET_WM_STATE_SKIP_PAGER _NET_WM_STATE_SKIP_TASKBAR" \
  "$(xprop -id "$(visible_window Capture)" _NET_WM_STATE | grep -o '_NET_WM_STATE_SKIP_[A-Z]*' | sort | paste -sd' ')"
sleep 1.5
shot image-viewer
xdotool key Escape           # closes the viewer; Alt+F4 only if it did not
wait_for 3 window_gone Capture || xdotool key --clearmodifiers alt+F4
wait_for 5 window_gone Capture

# ---------------------------------------------------------------- no key left
main_click 343 52            # ✕ of the entry modal
main_click 54 31             # Back from the history
main_to_bottom
main_click_on keys-btn
main_click 350 87            # the trash button of the Claude row
wait_for 5 test ! -e "$DATA/api_key"
if [ -e "$DATA/api_key" ]; then fail "removing the key deletes its file" "api_key still there"
else pass "removing the key deletes its file"; fi
shot keys-removed
main_click 54 31
kill "$PATTERN" 2>/dev/null
"$WORK/pattern_window" 1300 300 300 200 "Vistrel Test Pattern" >"$WORK/pattern2.out" &
PATTERN=$!
wait_for 10 window_shown "Vistrel Test Pattern"
draw_circle
sleep 3
shot overlay-no-key
red=$(import -window root -crop "360x60+$((CARD_X))+$((CARD_Y + 50))" png:- |
  convert - -fx '(r>0.85 && g<0.6 && b<0.6 && g>0.3) ? 1 : 0' -format '%[fx:int(mean*w*h)]' info:)
if [ "${red:-0}" -gt 20 ]; then pass "without a key the card says so in red"
else fail "without a key the card says so in red" "no red text in the card ($red)"; fi
check "nothing is sent or saved without a key" "2 no-request" \
  "$(python3 "$HERE/json_field.py" history "$DATA/history.json" 0 count) $([ -e "$PROVIDER/request-3.json" ] && echo request || echo no-request)"
xdotool key Escape; sleep 0.3; xdotool key Escape
wait_for 10 window_gone "Vistrel Overlay"

if grep -q "$KEY" "$WORK/vistrel.err" "$WORK/vistrel.out" "$PROVIDER/server.log"; then fail "no key in any log" "the key was logged"
else pass "no key in any log"; fi

# ---------------------------------------------------------------- right to left, and a persona whose key is gone
# Two more starts in a data directory of their own, holding a Claude key, a persona that prefers Gemini
# (no Gemini key) and one history entry in English: first with the interface in Arabic, then in English.
# Lit text pixels (luminance above 0.6) in a screen rectangle: X Y W H.
lit_pixels() {
  import -window root -crop "$3x$4+$1+$2" png:- 2>/dev/null |
    convert - -fx 'luminance > 0.6 ? 1 : 0' -format '%[fx:int(mean*w*h)]' info:
}
# "left" or "right": the side of a rectangle (X Y W H) that holds most of its lit pixels.
text_side() {
  local half=$(($3 / 2)) l r
  l=$(lit_pixels "$1" "$2" "$half" "$4")
  r=$(lit_pixels $(($1 + half)) "$2" "$half" "$4")
  if [ "${l:-0}" -gt $((${r:-0} * 3)) ]; then echo left; elif [ "${r:-0}" -gt $((${l:-0} * 3)) ]; then echo right; else echo "mixed($l/$r)"; fi
}
# True when the indigo brand mark is drawn at a point of the main window.
brand_mark_at() { read -r r g b <<<"$(pixel $((MX + $1)) $((MY + $2)))"; [ "$b" -gt 180 ] && [ "$r" -gt 70 ] && [ "$g" -lt 140 ]; }
# The side of the main panel where the brand mark opens it, once the page is drawn.
brand_mark_side() {
  local width
  width=$(xwininfo -id "$(visible_window Vistrel)" | awk '/Width:/{print $NF}')
  if brand_mark_at 26 34; then echo left; elif brand_mark_at $((width - 26)) 34; then echo right; else return 1; fi
}
prepare_second_data() {
  export XDG_DATA_HOME=$WORK/data-rtl
  RTL_DATA=$XDG_DATA_HOME/com.corvanta.vistrel
  mkdir -p "$RTL_DATA"
  printf '1' >"$RTL_DATA/onboarding_done"
  printf '%s' "$KEY" >"$RTL_DATA/api_key"
  # A stand-in provider of its own: the first one ends after its ten minutes.
  PROVIDER2=$WORK/provider-rtl
  mkdir -p "$PROVIDER2"
  python3 "$HERE/provider_server.py" "$PROVIDER2/port" "$PROVIDER2" 2 2>"$PROVIDER2/server.log" &
  SERVER2=$!
  wait_for 10 test -s "$PROVIDER2/port"
  printf 'http://127.0.0.1:%s' "$(cat "$PROVIDER2/port")" >"$RTL_DATA/anthropic_url"
  cat >"$RTL_DATA/custom_personas.json" <<'JSON'
[
  {
    "id": "e2e-gemini-persona",
    "app_name_match": "figma",
    "display_name": "Design coach",
    "persona_directive": "Be brief.",
    "documents": [],
    "model": "gemini",
    "created_at": "2025-01-01T00:00:00.000Z"
  }
]
JSON
  printf '[{"id":"1","timestamp":"2025-03-01T09:15:30.123Z","app_name":"Editor","window_title":"notes","result_text":"An English answer.","screenshot_base64":""}]' \
    >"$RTL_DATA/history.json"
}
# restart_in LANGUAGE: ends the running program and starts it again with that interface language.
restart_in() {
  kill "$APP_PID" 2>/dev/null
  wait "$APP_PID" 2>/dev/null
  wait_for 10 window_gone Vistrel
  printf '%s' "$1" | tee "$RTL_DATA/interface_language" >"$RTL_DATA/language"
  "$APP" >>"$WORK/vistrel-rtl.out" 2>>"$WORK/vistrel-rtl.err" &
  APP_PID=$!
  wait_for 30 window_shown Vistrel || return 1
  read -r MX MY <<<"$(xwininfo -id "$(visible_window Vistrel)" |
    awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} END{print x, y}')"
  wait_for 30 brand_mark_side
  sleep 1
  xdotool windowactivate --sync "$(visible_window Vistrel)" 2>/dev/null
}
check_arabic_layout() {
  shot rtl-main
  check "an Arabic interface lays the main window out right to left" right "$(brand_mark_side)"
}
check_persona_keeps_provider_without_key() {
  main_to_bottom
  main_click_on personas-btn
  shot rtl-personas
  main_click 90 89             # the persona's pencil
  sleep 0.5
  shot rtl-persona-edit
  main_click_on persona-save   # untouched
  sleep 1
  # Saved anew (a new creation time), with the provider it had.
  check "saving an untouched persona keeps its provider without a key" "gemini saved" \
    "$(python3 -c 'import json,sys; p=json.load(open(sys.argv[1]))[0]; print(p["model"], "saved" if p["created_at"] != "2025-01-01T00:00:00.000Z" else "unsaved")' \
      "$RTL_DATA/custom_personas.json" 2>&1)"
  main_click 340 31            # Back, on the right
}
check_english_history_in_arabic() {
  main_to_bottom
  main_click_on history-btn
  sleep 0.5
  shot rtl-history
  # The preview line of the only entry: English text keeps to the left in a right-to-left page.
  check "an English history text reads left to right in an Arabic interface" left "$(text_side $((MX + 34)) $((MY + 92)) 332 16)"
  main_click 340 31
}
check_arabic_answer_in_english() {
  printf 'English' | tee "$RTL_DATA/interface_language" >"$RTL_DATA/language"   # the overlay reads them when it opens
  printf 'مرحبا بالعالم. هذا نص عربي للتجربة.' >"$PROVIDER2/answer.md"
  draw_circle
  wait_for 20 grep -q 'مرحبا' "$RTL_DATA/history.json"
  sleep 1
  shot rtl-answer
  # The summary line, above "More…" (which keeps to the card's left).
  check "an Arabic answer reads right to left in an English card" right "$(text_side $((CARD_X + 14)) $((CARD_Y + 52)) 312 28)"
  xdotool key Escape; sleep 0.3; xdotool key Escape
  wait_for 10 window_gone "Vistrel Overlay"
}
check_arabic_history_in_english() {
  check "an English interface lays the main window out left to right" left "$(brand_mark_side)"
  main_to_bottom
  main_click_on history-btn
  sleep 0.5
  shot ltr-history
  # The newest entry is the Arabic answer: its preview keeps to the right in a left-to-right page.
  check "an Arabic history text reads right to left in an English interface" right "$(text_side $((MX + 34)) $((MY + 92)) 332 16)"
  main_click 54 31
}
prepare_second_data
if restart_in Arabic; then
  check_arabic_layout
  check_persona_keeps_provider_without_key
  check_english_history_in_arabic
  check_arabic_answer_in_english
else
  fail "a start with the interface in Arabic" "no main window"
fi
if restart_in English; then check_arabic_history_in_english
else fail "a start with the interface in English" "no main window"; fi
kill "$SERVER2" 2>/dev/null
if grep -q "$KEY" "$WORK/vistrel-rtl.err" "$WORK/vistrel-rtl.out" "$PROVIDER2/server.log"; then fail "no key in the second start's log" "the key was logged"
else pass "no key in the second start's log"; fi

echo "pages screenshots in $SHOTS"
echo "e2e pages: $passed passed, $failed failed"
[ "$failed" = 0 ]
