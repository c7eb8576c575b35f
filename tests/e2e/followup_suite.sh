#!/usr/bin/env bash
# End-to-end case of a conversation in the real web view: a user circles a window, reads the answer
# streamed from a loopback Anthropic stand-in, types a follow-up question and then presses a quick
# action, reads each answer below the earlier ones, and finds the conversation in the history entry.
# The page is read through the accessibility bus; the requests the stand-in received and the history
# file are checked too. Run by run.sh inside a D-Bus session on a fresh X server.
# Usage: followup_suite.sh BUILD_DIR WORK_DIR
set -uo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/lib.sh"
suite_dirs followup "$1" "$2"
read_page() { "$HERE/page_reader.py" "$@"; }
# Clicks the middle of a page element found by page_reader (an id, "name:TEXT" or "part:TEXT").
click_element() {
  local at
  at=$(read_page point "$1" "$2")
  [ "$at" = absent ] && return 1
  xdotool mousemove ${at% *} ${at#* } click 1
  sleep 0.4
}
# "above" when the first element's middle is higher on the screen than the second's (both fit on
# the screen together: finding an element scrolls it into view).
order_of() {
  local a b
  a=$(read_page point "$1" "$2"); b=$(read_page point "$1" "$3")
  if [ "$a" = absent ] || [ "$b" = absent ]; then echo "absent"
  elif [ "${a#* }" -lt "${b#* }" ]; then echo above; else echo below; fi
}
# The text of the first element holding TEXT, once it shows (empty when it never does).
shown() { local t; t=$(read_page wait-part "$1" "part:$2" "$2" 10); [ "$t" = absent ] || printf '%s' "$t"; }
history_field() { python3 "$HERE/json_field.py" history "$DATA/history.json" "$@" 2>/dev/null; }
# The roles and texts of a request's messages, one "role: text" line each ("image" for the picture).
messages() {
  python3 - "$PROVIDER/request-$1.json" <<'PY'
import json, sys
body = json.load(open(sys.argv[1]))
for m in body["messages"]:
    content = m["content"]
    if isinstance(content, str):
        print(f'{m["role"]}: {content}')
    else:
        parts = ["image" if c["type"] == "image" else c["text"].rsplit("\n", 1)[-1] for c in content]
        print(f'{m["role"]}: ' + " + ".join(parts))
PY
}

# A loaded machine can deliver a key's release late enough for the server to repeat it.
xset r off 2>/dev/null
printf '1' >"$DATA/onboarding_done"
KEY=sk-ant-e2e-followup-0123
anthropic_stand_in "$KEY" 3

window_manager_and_pattern

launch_app "$APP"
sleep 3

"$WORK/pattern_window" 1300 300 300 200 "Vistrel Test Pattern" >"$WORK/pattern.out" &
PATTERN=$!
wait_for 10 window_shown "Vistrel Test Pattern"
wait_for 5 grep -q drawn "$WORK/pattern.out"

# ---------------------------------------------------------------- the first answer
FIRST='The window shows four coloured blocks. FIRST-ANSWER-MARK sits in the corner.'
printf '%s' "$FIRST" >"$PROVIDER/answer.md"
xdotool mousemove 1450 400
press_shortcut
wait_for 15 window_shown "Vistrel Overlay" || { echo "FAIL the shortcut opens the overlay"; exit 1; }
sleep 1.5
xdotool mousemove 1520 400 mousedown 1
while read -r x y; do xdotool mousemove "$x" "$y"; sleep 0.01; done < <(python3 -c 'import math
for a in range(10, 361, 10):
    r = math.radians(a)
    print(round(1450 + 70 * math.cos(r)), round(400 + 70 * math.sin(r)))')
xdotool mouseup 1
wait_for 20 test -s "$DATA/history.json"
check "the first answer is saved" "$FIRST" "$(history_field 0 result_text)"
check "the card offers the question field and the quick actions" "field|Extract text|Translate|Explain more simply" \
  "$([ "$(read_page text "Vistrel Overlay" ask-input)" != absent ] && echo field)|$(read_page text "Vistrel Overlay" "name:Extract text")|$(read_page text "Vistrel Overlay" "name:Translate")|$(read_page text "Vistrel Overlay" "name:Explain more simply")"
shot first-answer

# ---------------------------------------------------------------- a typed follow-up
SECOND='SECOND-ANSWER-MARK: red, green, blue and white.'
printf '%s' "$SECOND" >"$PROVIDER/answer.md"
QUESTION='Which colours exactly?'
click_element "Vistrel Overlay" ask-input || fail "the question field can be found" "absent"
xdotool type --delay 20 "$QUESTION"
xdotool key Return
wait_for 20 test -s "$PROVIDER/request-2.json"
check "the follow-up sends the earlier turn and the new question, the picture only first" \
  "user: image + Analyze it and provide the most relevant observations based on the current application and window context. Avoid speculation, and when something is genuinely uncertain, say that briefly where needed.|assistant: $FIRST|user: $QUESTION" \
  "$(messages 2 | paste -sd '|')"
wait_for 20 test "$(python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))[0].get("follow_ups", [])))' "$DATA/history.json" 2>/dev/null)" = 1
check "the second answer shows below the first" "$SECOND" \
  "$(read_page wait-part "Vistrel Overlay" "part:SECOND-ANSWER-MARK" "$SECOND" 10)"
check "the first answer's summary is still shown" "yes" \
  "$([ "$(read_page text "Vistrel Overlay" "part:The window shows four coloured blocks.")" != absent ] && echo yes)"
check "the question stands above its answer" above \
  "$(order_of "Vistrel Overlay" "part:$QUESTION" "part:SECOND-ANSWER-MARK")"
shot second-answer

# ---------------------------------------------------------------- a quick action
THIRD='THIRD-ANSWER-MARK in simpler words.'
printf '%s' "$THIRD" >"$PROVIDER/answer.md"
click_element "Vistrel Overlay" "name:Explain more simply" || fail "the quick actions can be found" "absent"
wait_for 20 test -s "$PROVIDER/request-3.json"
check "a quick action is a follow-up with its preset question" \
  "assistant: $SECOND|user: Explain that more simply, in plain words that a beginner understands." \
  "$(messages 3 | tail -2 | paste -sd '|')"
wait_for 20 test "$(python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))[0].get("follow_ups", [])))' "$DATA/history.json" 2>/dev/null)" = 2
shot third-answer
check "the history entry keeps the first answer and both later turns" \
  "1|$FIRST|$QUESTION|$SECOND|Explain that more simply, in plain words that a beginner understands.|$THIRD" \
  "$(python3 -c 'import json,sys; h=json.load(open(sys.argv[1])); e=h[0]; print(len(h), e["result_text"], *[x for t in e["follow_ups"] for x in (t["question"], t["answer"])], sep="|")' "$DATA/history.json" 2>&1)"
xdotool key Escape; sleep 0.3; xdotool key Escape
wait_for 10 window_gone "Vistrel Overlay"

# ---------------------------------------------------------------- the history entry view
xdotool windowactivate --sync "$(visible_window Vistrel)" 2>/dev/null
sleep 0.5
click_element Vistrel history-btn || fail "the history button can be found" "absent"
sleep 0.8
# The entry's row, clicked in the middle of the window at the height of its text.
read -r MX _ <<<"$(xwininfo -id "$(visible_window Vistrel)" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} END{print x, y}')"
row=$(read_page point Vistrel "part:The window shows four coloured blocks.")
if [ "$row" = absent ]; then fail "the history lists the entry" "absent"
else xdotool mousemove $((MX + 200)) "${row#* }" click 1; fi
sleep 0.8
shot history-entry
case "$(shown Vistrel "$QUESTION")" in *"$QUESTION"*) pass "the entry view shows the follow-up question" ;;
  *) fail "the entry view shows the follow-up question" "not shown" ;; esac
check "the entry view shows the follow-up answer below its question" above \
  "$(order_of Vistrel "part:$QUESTION" "part:SECOND-ANSWER-MARK")"
case "$(shown Vistrel THIRD-ANSWER-MARK)" in *"$THIRD"*) pass "the entry view shows the quick action's answer" ;;
  *) fail "the entry view shows the quick action's answer" "not shown" ;; esac
check "the entry view shows the first answer first" above \
  "$(order_of Vistrel "part:FIRST-ANSWER-MARK" "part:$QUESTION")"

if grep -q "$KEY" "$WORK/vistrel.err" "$WORK/vistrel.out" "$PROVIDER/server.log"; then fail "no key in any log" "the key was logged"
else pass "no key in any log"; fi
echo "follow-up screenshots in $SHOTS"
echo "e2e follow-up: $passed passed, $failed failed"
[ "$failed" = 0 ]
