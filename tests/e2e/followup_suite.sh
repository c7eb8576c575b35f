#!/usr/bin/env bash
# End-to-end case of a conversation in the real web view: a user circles a window, reads the answer
# streamed from a loopback Anthropic stand-in, types a follow-up question and then presses a quick
# action, reads each answer below the earlier ones, and finds the conversation in the history entry.
# Then the card as people use it: a long answer, an extraction, a translation, a rejected key, an
# overloaded provider and a stream that breaks off (each with Retry), a scribble that sends nothing,
# and the card in Japanese and Arabic.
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

# Circles the point (1450, 400) with a 70 px loop, as a user draws it.
circle_stroke() {
  xdotool mousemove 1520 400 mousedown 1
  while read -r x y; do xdotool mousemove "$x" "$y"; sleep 0.01; done < <(python3 -c 'import math
for a in range(10, 361, 10):
    r = math.radians(a)
    print(round(1450 + 70 * math.cos(r)), round(400 + 70 * math.sin(r)))')
  xdotool mouseup 1
}
# Opens the overlay over the pattern window and circles it.
open_and_circle() {
  xdotool mousemove 1450 400
  press_shortcut
  wait_for 15 window_shown "Vistrel Overlay" || { fail "the shortcut opens the overlay" "no overlay"; return 1; }
  sleep 1.5
  circle_stroke
}
close_overlay() {
  xdotool key Escape; sleep 0.3; xdotool key Escape
  wait_for 10 window_gone "Vistrel Overlay"
}
# The last user message of request N.
last_question() { messages "$1" | tail -1; }
# "yes" when the element shows.
shows() { [ "$(read_page text "Vistrel Overlay" "$1")" != absent ] && echo yes || echo no; }

# A loaded machine can deliver a key's release late enough for the server to repeat it.
xset r off 2>/dev/null
printf '1' >"$DATA/onboarding_done"
KEY=sk-ant-e2e-followup-0123
anthropic_stand_in "$KEY" 17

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
open_and_circle || exit 1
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
click_element "Vistrel Overlay" quick-simpler || fail "the quick actions can be found" "absent"
wait_for 20 test -s "$PROVIDER/request-3.json"
check "a quick action is a follow-up with its preset question" \
  "assistant: $SECOND|user: Explain that more simply, in plain words that a beginner understands." \
  "$(messages 3 | tail -2 | paste -sd '|')"
check "the question's bubble shows the quick action's name, not its preset question" "Explain more simply|absent" \
  "$(read_page text "Vistrel Overlay" "name:Explain more simply")|$(read_page text "Vistrel Overlay" "part:in plain words that a beginner")"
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

# ---------------------------------------------------------------- a long answer
# Request 4. The stand-in holds the stream halfway: the summary stands while the rest still comes.
printf 'hold' >"$PROVIDER/reply-4"
cat >"$PROVIDER/answer.md" <<'ANSWER'
The window shows a small settings file, e.g. for a build. Here is every part of it:

1. The first block names the **compiler** and its flags.
2. The second block lists the sources.

```
CC = cc
CFLAGS = -O2 -Wall
SOURCES = main.c util.c
```

| Setting | Meaning |
|---|---|
| CC | which compiler builds the program |
| CFLAGS | the options it is given |

After the table, the answer goes on for a while so that the card has to grow to show it all.
Each of these lines adds to the height of the answer: the card grows with it up to the height
of the screen and then scrolls in one place, never in two.

- a first point at the end
- a second point at the end
- LONG-ANSWER-END
ANSWER
open_and_circle
check "while the rest streams behind More… the card says so" "Still writing…" \
  "$(read_page wait-part "Vistrel Overlay" "part:Still writing" "Still writing…" 20)"
check "the summary ends after the sentence, not after an abbreviation" \
  "The window shows a small settings file, e.g. for a build." \
  "$(read_page wait-part "Vistrel Overlay" "part:The window shows a small settings file" "for a build." 20)"
shot long-answer-streaming
touch "$PROVIDER/release-4"
# Once the answer is there, typing goes to the question field.
wait_for 30 test -s "$PROVIDER/request-4.json"
wait_for 30 grep -q LONG-ANSWER-END "$DATA/history.json"
check "the streaming note goes when the answer is complete" absent "$(read_page wait "Vistrel Overlay" "part:Still writing" absent 10)"
click_element "Vistrel Overlay" more-btn || fail "More… can be found" "absent"
case "$(read_page wait-part "Vistrel Overlay" "part:LONG-ANSWER-END" LONG-ANSWER-END 10)" in
  *LONG-ANSWER-END*) pass "More… shows the long answer" ;; *) fail "More… shows the long answer" "not shown" ;; esac
check "a code block has a copy button of its own" yes "$(shows "name:Copy code")"
MODEL=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["model"])' "$PROVIDER/request-4.json")
check "the footer names the model that answered" "$MODEL · Anthropic" "$(read_page text "Vistrel Overlay" card-model)"
# The card's footer stays on the screen (1080 px high) however long the answer.
footer=$(read_page point "Vistrel Overlay" card-footer)
if [ "$footer" != absent ] && [ "${footer#* }" -lt 1075 ]; then pass "the long answer's card stays on the screen"
else fail "the long answer's card stays on the screen" "footer at $footer"; fi
xdotool mousemove 1100 300
shot long-answer

# ---------------------------------------------------------------- extraction and translation
# Request 5: the extracted text shows as it stands, its line breaks kept, with a copy button.
printf 'Name: Ada\n  Role: Admin\nID: 42' >"$PROVIDER/answer.md"
click_element "Vistrel Overlay" quick-extract || fail "Extract text can be found" "absent"
wait_for 20 test -s "$PROVIDER/request-5.json"
check "Extract text asks its preset question" \
  "user: Extract all the text in the selection verbatim, as plain text ready to copy, with no comments and no formatting." \
  "$(last_question 5)"
extracted=$(read_page wait-part "Vistrel Overlay" "part:Role: Admin" "ID: 42" 10)
check "the extracted text keeps its lines" "Name: Ada|  Role: Admin|ID: 42" "$(printf '%s' "$extracted" | paste -sd'|')"
check "the question's bubble shows Extract text, not the prompt" "yes|absent" \
  "$(shows "name:Extract text")|$(read_page text "Vistrel Overlay" "part:verbatim, as plain text")"
shot extract-text
# Request 6: Translate first asks for the language, offering English (no response language is set).
printf 'Nom : Ada' >"$PROVIDER/answer.md"
click_element "Vistrel Overlay" quick-translate || fail "Translate can be found" "absent"
case "$(read_page wait-part "Vistrel Overlay" translate-target English 5)" in
  *English) pass "Translate asks for the target language, English first" ;;
  *) fail "Translate asks for the target language, English first" "not offered" ;; esac
shot translate-picker
click_element "Vistrel Overlay" translate-go || fail "the translate button can be found" "absent"
wait_for 20 test -s "$PROVIDER/request-6.json"
check "the translation asks for the chosen language" \
  "user: Translate the text in the selection into this language: English" "$(last_question 6)"
check "its bubble names the action and the language" yes "$(shows "name:Translate · English")"
wait_for 20 grep -q 'Nom : Ada' "$DATA/history.json"
close_overlay

# ---------------------------------------------------------------- a rejected key, and Retry
printf '401' >"$PROVIDER/reply-7"
printf 'RETRIED-ANSWER-MARK came on the second try. The rest.' >"$PROVIDER/answer.md"
open_and_circle
check "a rejected key says so in plain words" "Anthropic rejected the API key" \
  "$(read_page wait "Vistrel Overlay" "name:Anthropic rejected the API key" "Anthropic rejected the API key" 20)"
check "it says where to fix it, with the provider's own words beneath" "yes|yes|absent" \
  "$(shows "part:choose “Manage API Keys”")|$(shows "name:invalid x-api-key")|$(read_page text "Vistrel Overlay" "part:authentication_error")"
shot error-key-rejected
click_element "Vistrel Overlay" "name:Retry" || fail "the error offers Retry" "absent"
wait_for 20 test -s "$PROVIDER/request-8.json"
check "Retry sends the same request again" "$(messages 7 | paste -sd'|')" "$(messages 8 | paste -sd'|')"
case "$(read_page wait-part "Vistrel Overlay" "part:RETRIED-ANSWER-MARK" "second try." 15)" in
  *"second try."*) pass "the retried answer shows" ;; *) fail "the retried answer shows" "not shown" ;; esac
check "the error goes with the answer" absent "$(read_page text "Vistrel Overlay" "name:Anthropic rejected the API key")"
# Request 9: a follow-up typed at once after the answer, without a click into the question field
# (the window manager may have kept the keyboard with the main window: the overlay's window is given
# it; inside, the page chose where typing goes). It meets an overloaded provider.
printf '529' >"$PROVIDER/reply-9"
xdotool windowfocus --sync "$(visible_window "Vistrel Overlay")" 2>/dev/null
sleep 1.5  # the field takes the focus once the answer has ended, not while it still streams
xdotool type --delay 20 "How do I fix line 8?"
xdotool key Return
wait_for 20 test -s "$PROVIDER/request-9.json"
check "after an answer typing goes to the question field" "user: How do I fix line 8?" "$(last_question 9)"
check "an overloaded provider says so" "The provider is overloaded, try again" \
  "$(read_page wait "Vistrel Overlay" "name:The provider is overloaded, try again" "The provider is overloaded, try again" 20)"
shot error-overloaded
# Request 10: Retry on the follow-up; a later answer shows whole, not cut to its first sentence.
printf 'Yes. Put a semicolon at the end of line 8, then build again. FOLLOW-UP-WHOLE-MARK' >"$PROVIDER/answer.md"
click_element "Vistrel Overlay" "name:Retry" || fail "the follow-up's error offers Retry" "absent"
check "a follow-up's answer is shown whole as it streams" yes \
  "$(case "$(read_page wait-part "Vistrel Overlay" "part:Put a semicolon" FOLLOW-UP-WHOLE-MARK 15)" in *"Yes. Put a semicolon"*FOLLOW-UP-WHOLE-MARK*) echo yes ;; *) echo no ;; esac)"
check "the follow-up's question was sent again" "user: How do I fix line 8?" "$(last_question 10)"
shot follow-up-retried
close_overlay

# ---------------------------------------------------------------- a stream that breaks off
printf 'drop' >"$PROVIDER/reply-11"
printf 'DROP-SUMMARY-MARK stands on the screen. Then the answer goes on and on and on, and breaks off before its end: LOST-TAIL' >"$PROVIDER/answer.md"
open_and_circle
check "a broken-off stream says so" "The answer broke off" \
  "$(read_page wait "Vistrel Overlay" "name:The answer broke off" "The answer broke off" 20)"
check "what had arrived, the question field and the quick actions stay" "yes|yes|yes" \
  "$(shows "part:DROP-SUMMARY-MARK")|$(shows ask-input)|$(shows quick-simpler)"
check "the transfer's own words are shown small beneath" yes "$(shows "name:transfer closed with outstanding read data remaining")"
shot error-dropped
close_overlay

# ---------------------------------------------------------------- a scribble is a click
printf 'SCRIBBLE-TEST-MARK after a real circle.' >"$PROVIDER/answer.md"
xdotool mousemove 1450 400
press_shortcut
wait_for 15 window_shown "Vistrel Overlay"
sleep 1.5
xdotool mousedown 1 mousemove 1453 402 mousemove 1456 405 mousemove 1452 406 mousemove 1450 401 mouseup 1
sleep 1
check "a 6x6 scribble leaves the overlay open" yes "$(window_shown "Vistrel Overlay" && echo yes)"
circle_stroke
wait_for 20 test -s "$PROVIDER/request-12.json"
# Had the scribble been sent, request 12 would hold its few pixels instead of the circle's.
check "the scribble sent nothing: the next request is the circle" "140 140" \
  "$(python3 "$HERE/json_field.py" image-size "$PROVIDER/request-12.json" 2>&1)"
wait_for 20 grep -q SCRIBBLE-TEST-MARK "$DATA/history.json"
close_overlay

# ---------------------------------------------------------------- the card in Japanese and Arabic
card_in() {  # LANGUAGE CODE ANSWER MORE ERROR: an answer and a rejected key, in that interface language
  local language=$1 code=$2 answer=$3 more=$4 error=$5 n=$6
  # The interface's language, apart from the answers' one; the overlay reads both when it opens.
  printf '%s' "$language" | tee "$DATA/interface_language" >"$DATA/language"
  printf '%s' "$answer" >"$PROVIDER/answer.md"
  open_and_circle
  wait_for 20 test -s "$PROVIDER/request-$n.json"
  check "$language: the card's texts are translated" "$more" "$(read_page wait "Vistrel Overlay" more-btn "$more" 20)"
  sleep 1
  xdotool mousemove 1100 300
  shot "$code-answer"
  close_overlay
  printf '401' >"$PROVIDER/reply-$((n + 1))"
  open_and_circle
  check "$language: a rejected key in the interface language" "$error" \
    "$(read_page wait "Vistrel Overlay" "name:$error" "$error" 20)"
  sleep 1.5  # a software-rendered frame can lag behind what the page already holds
  xdotool mousemove 1100 300
  shot "$code-error"
  close_overlay
}
card_in Japanese ja 'これはテスト用のウィンドウです。四つの色のブロックが並んでいます。' '続きを表示…' 'Anthropic が API キーを拒否しました' 13
card_in Arabic ar 'هذه نافذة اختبار. فيها أربع كتل ملوّنة.' 'المزيد…' 'رفض Anthropic مفتاح API' 15
rm -f "$DATA/language" "$DATA/interface_language"

# ---------------------------------------------------------------- from a rejected key to the keys view
xdotool windowactivate --sync "$(visible_window Vistrel)" key --clearmodifiers alt+F4
wait_for 10 window_gone Vistrel || fail "Alt+F4 closes the main window" "still shown"
printf '401' >"$PROVIDER/reply-17"
open_and_circle
read_page wait "Vistrel Overlay" "name:Manage API Keys" "Manage API Keys" 20 >/dev/null
sleep 1.5  # a software-rendered frame can lag behind what the page already holds
shot error-keys-button
click_element "Vistrel Overlay" "name:Manage API Keys" || fail "a rejected key offers the keys view" "absent"
if wait_for 15 window_shown Vistrel && wait_for 10 window_gone "Vistrel Overlay"; then
  pass "the keys button shows the main window in place of the overlay"
else fail "the keys button shows the main window in place of the overlay" "main: $(visible_window Vistrel), overlay: $(visible_window "Vistrel Overlay")"; fi
sleep 1.5  # the keys view slides in
shot keys-view-from-card

if grep -q "$KEY" "$WORK/vistrel.err" "$WORK/vistrel.out" "$PROVIDER/server.log"; then fail "no key in any log" "the key was logged"
else pass "no key in any log"; fi
echo "follow-up screenshots in $SHOTS"
echo "e2e follow-up: $passed passed, $failed failed"
[ "$failed" = 0 ]
