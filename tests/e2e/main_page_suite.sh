#!/usr/bin/env bash
# End-to-end cases of the main window's own page as compiled into the program: the onboarding on a
# first start, the permission and no-key banners (and the no-key banner's ways to start), the keys
# view's dialog and local server fields, the shortcut recorder and its Reset, the history (previews,
# an entry as the card shows it, deleting one entry or all, in English, Japanese and Arabic), the
# picture viewer, the response and interface languages, and the history and statistics shown again
# after an analysis made while the window was closed. Driven like a user through XTest (xdotool clicks and keys at
# the elements' places on screen); the page is read the way a screen reader reads it (AT-SPI), and
# the data directory's files are checked.
# A denied screen-capture permission is stood for by capture_gate.so: while the gate file exists the
# X server's screen image is refused to the application.
# Run by run.sh inside a D-Bus session on a fresh X server. Usage: main_page_suite.sh BUILD_DIR WORK_DIR
set -uo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/lib.sh"
suite_dirs main-page "$1" "$2"
INVOKE=$BUILD/vistrel-invoke
export E2E_CAPTURE_GATE=$WORK/capture-denied
# The main page's element with an HTML id, as a screen reader finds it.
page() { "$HERE/page_reader.py" "$1" Vistrel "${@:2}"; }
# check_page NAME ID TEXT: waits for the element to read TEXT ("absent" when not rendered).
check_page() { check "$1" "$3" "$(page wait "$2" "$3")"; }
# Clicks the middle of a rendered element of the main page, as the user would.
click_element() {
  local at; at=$(page point "$1")
  [ "$at" != absent ] || { echo "no element $1 to click"; return 1; }
  xdotool mousemove $at click 1
  sleep 0.3
}
overlay_toggles() {  # KEYS: the combination opens the overlay, and closes it again
  xdotool mousemove 300 300 key --clearmodifiers "$1"
  wait_for 15 window_shown "Vistrel Overlay" || return 1
  xdotool key --clearmodifiers "$1"
  wait_for 10 window_gone "Vistrel Overlay"
}
overlay_stays_closed() {  # KEYS: the combination is not (or no longer) ours
  xdotool mousemove 300 300 key --clearmodifiers "$1"
  sleep 3
  window_gone "Vistrel Overlay"
}

xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' || {
  openbox --sm-disable >"$WORK/openbox.log" 2>&1 &
  sleep 0.5
}
cc -shared -fPIC -O2 -o "$WORK/capture_gate.so" "$HERE/capture_gate.c" -lX11 -lXext ||
  { echo "cannot build the capture gate"; exit 1; }

APP_PID=""
start_app() {  # NAME [ARGUMENT...]
  LD_PRELOAD=$WORK/capture_gate.so "$APP" "${@:2}" >>"$WORK/vistrel.out" 2>>"$WORK/vistrel.err" &
  APP_PID=$!
  wait_for 30 window_shown Vistrel || { fail "$1: main window" "not shown"; return 1; }
  # Searched again at each try: a window found just as it went cannot be activated, and a failed
  # activation must not end the start silently (the checks after it would not run).
  wait_for 10 activate_main_window || { fail "$1: main window" "not activated"; return 1; }
}
activate_main_window() { xdotool windowactivate --sync "$(visible_window Vistrel)" 2>/dev/null; }
# Clicks the tray menu's entry with the label, as the desktop's tray does.
tray_click() {
  local menu=/org/ayatana/NotificationItem/vistrel/Menu item
  item=$(gdbus call --session --dest com.corvanta.vistrel --object-path $menu \
    --method com.canonical.dbusmenu.GetLayout -- 0 -1 "['label']" |
    grep -o "([0-9]*, {'label': <'$1'>}" | grep -o '[0-9]*' | head -1)
  gdbus call --session --dest com.corvanta.vistrel --object-path $menu \
    --method com.canonical.dbusmenu.Event -- "$item" clicked '<0>' 0 >/dev/null
}
quit_app() {
  tray_click Quit
  # A restart may have replaced the process: wait for the running instance's name to go.
  wait_for 15 bash -c "! gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner com.corvanta.vistrel | grep -q true" || fail "Quit" "still running"
  wait "$APP_PID" 2>/dev/null
}
trap '[ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null' EXIT

# ---------------------------------------------------------------- first start: the onboarding
# Screen capture is refused; reading windows needs no grant here, so step 1 starts done.
onboarding_on_first_start() {
  touch "$E2E_CAPTURE_GATE"
  start_app "first start" || return
  check_page "a first start without screen access shows the onboarding" ob-btn-2 "Grant Screen Recording"
  case "$(page text ob-step-1)" in
    "✓ Accessibility "*) pass "the accessibility step starts done" ;;
    *) fail "the accessibility step starts done" "$(page text ob-step-1)" ;;
  esac
  shot onboarding
  click_element ob-btn-2
  check_page "a refused request offers the settings" ob-btn-2 "Open Screen Recording Settings"
  click_element ob-btn-2
  case "$(page wait-part ob-step-2 'Waiting for permission…')" in
    *'Waiting for permission…'*) pass "the step waits for the permission" ;;
    *) fail "the step waits for the permission" "$(page text ob-step-2)" ;;
  esac
  [ -e "$DATA/onboarding_done" ] && fail "not done while waiting" "onboarding_done written" ||
    pass "not done while waiting"
  rm -f "$E2E_CAPTURE_GATE"
  check_page "granting the permission finishes the onboarding" ob-btn-2 absent
  check "finishing stores the onboarding as done" "ok true" "$("$INVOKE" get_onboarding_done)"
  check_page "then the no-key notice shows" banner-title "No API key added"
  first_start_guidance
  quit_app
}

# The no-key notice offers the three ways to start, each one click away, beside the shortcut hint.
first_start_guidance() {
  check "the notice offers a key, a local model and a sign-in" "Add an API key|Use a local model|Sign in" \
    "$(page text banner-add-key)|$(page text banner-local)|$(page text banner-sign-in)"
  check "the shortcut hint stays in view beside the notice" "Press Super Shift Space to start" "$(page text shortcut-hint)"
  shot first-start-banner
  click_element banner-add-key
  check_page "Add an API key opens the key dialog" provider-save "Save"
  sleep 0.3   # the key field takes the keyboard as the dialog opens
  xdotool type --delay 20 "AIzaSyExample-0123456789"
  check_page "a key of another provider's form says whose it looks like" provider-key-problem \
    "This looks like a key for another provider: Gemini (Google)"
  shot key-of-another-provider
  xdotool key Escape
  check_page "Escape closes the key dialog" provider-save absent
  xdotool key Escape   # and then the keys view
  sleep 0.5
  click_element banner-local
  # The address field of the local model section has the keyboard: what is typed lands there, and
  # is saved as the field is left, without a Save button.
  xdotool type --delay 20 "http://127.0.0.1:11434"
  xdotool key Tab
  wait_for 10 grep -qx "http://127.0.0.1:11434" "$DATA/local_url"
  check "Use a local model types into the server address, saved on leaving it" "http://127.0.0.1:11434" \
    "$(cat "$DATA/local_url" 2>/dev/null)"
  shot keys-local-section
  xdotool key Escape
  rm -f "$DATA/local_url"
}

# ---------------------------------------------------------------- later starts: the banners
screen_banner_and_restart() {
  touch "$E2E_CAPTURE_GATE"
  # Started by a sign-in link, through a program file of another name.
  ln -sf "$APP" "$WORK/vistrel-build"
  APP=$WORK/vistrel-build start_app "second start" "vistrel://auth?refresh_token=launch-link-refresh&id_token=launch-link-id" || return
  check "the launch link's tokens are not on the command line" "vistrel://auth" \
    "$(tr '\0' '\n' </proc/$APP_PID/cmdline | grep 'vistrel:')"
  # Nobody pressed "Sign in": the link is only offered, with the account it would sign in.
  check_page "an unasked link is offered" account-offer-text "Sign in with an account that shows no e-mail address?"
  check "the offered link signs no one in by itself" absent \
    "$([ -e "$DATA/auth_refresh_token" ] && echo present || echo absent)"
  # The screen banner comes in above the account's row once the page has checked the permission:
  # the buttons there are located after that, or a click lands where they were.
  page wait banner-title "Screen Recording permission required" >/dev/null
  click_element offer-accept
  check_page "the launch link signs in on the user's yes" signout-btn "Sign out"
  check_page "the offer goes once answered" account-offer-text absent
  click_element signout-btn
  wait_for 10 test ! -e "$DATA/auth_refresh_token" || fail "the sign-out button signs out" "the session stayed"
  check_page "without screen access the banner asks for it" banner-title "Screen Recording permission required"
  check "the onboarding does not come back" absent "$(page text ob-btn-2)"
  check "the shortcut hint is hidden under the banner" absent "$(page text shortcut-hint)"
  check_page "the banner offers to grant" banner-btn "Grant"
  shot banner-screen
  click_element banner-btn
  check_page "a refused request turns the button to the settings" banner-btn "Open Settings"
  rm -f "$E2E_CAPTURE_GATE"
  check_page "a permission granted later asks for a restart" banner-title "Restart to apply"
  check_page "the restart button" banner-btn "Restart"
  shot banner-restart
  click_element banner-btn
  # The program replaces itself: the same process shows a new main window.
  wait_for 20 window_gone Vistrel
  wait_for 30 window_shown Vistrel
  check "the restart runs the program file again, keeping its name" "vistrel $(readlink -f "$APP")" \
    "$(cat /proc/$APP_PID/comm) $(readlink /proc/$APP_PID/exe)"
  check "the restart hands no link over again" "" "$(tr '\0' '\n' </proc/$APP_PID/cmdline | grep 'vistrel:')"
  check "the restart keeps the user signed out" absent "$([ -e "$DATA/auth_refresh_token" ] && echo present || echo absent)"
  check_page "after the restart the no-key notice shows" banner-title "No API key added"
  check "the shortcut hint stays beside the no-key notice" "Press Super Shift Space to start" "$(page text shortcut-hint)"
}

# Signing in hides the no-key notice, signing out brings it back.
no_key_banner_follows_the_account() {
  "$APP" "vistrel://auth?refresh_token=main-page-refresh&id_token=main-page-id"
  page wait account-offer-text "Sign in with an account that shows no e-mail address?" >/dev/null
  click_element offer-accept
  check_page "signing in through a link hides the notice" banner-title absent
  check_page "the account shows signed in" signout-btn "Sign out"
  check_page "the shortcut hint shows instead" shortcut-hint "Press Super Shift Space to start"
  click_element signout-btn
  check_page "signing out brings the notice back" banner-title "No API key added"
  check "signing out forgets the session" absent "$([ -e "$DATA/auth_refresh_token" ] && echo present || echo absent)"
}

# ---------------------------------------------------------------- the shortcut recorder
record_and_reset_shortcut() {
  check_page "the default shortcut is shown" shortcut-display "SuperShiftSpace"
  click_element shortcut-display
  check_page "a click starts recording" shortcut-display "Click to record…"
  check_page "the recording hint shows" shortcut-recording-hint "Press your desired key combination, then release…"
  xdotool key --clearmodifiers ctrl+alt+k
  check_page "the recorded combination is shown" shortcut-display "CtrlAltK"
  check_page "recording stops" shortcut-recording-hint absent
  check "the recorded combination is stored" "Ctrl+Alt+K" "$(cat "$DATA/shortcut" 2>/dev/null)"
  shot shortcut-recorded
  if overlay_toggles ctrl+alt+k; then pass "the recorded combination opens and closes the overlay"
  else fail "the recorded combination opens and closes the overlay" "no overlay"; fi
  if overlay_stays_closed super+shift+space; then pass "the old combination is released"
  else fail "the old combination is released" "the overlay opened"; xdotool key Escape; fi

  click_element shortcut-reset
  check_page "Reset shows the default" shortcut-display "SuperShiftSpace"
  check "Reset stores the empty text" "present:" \
    "$([ -e "$DATA/shortcut" ] && echo present):$(cat "$DATA/shortcut" 2>/dev/null)"
  if overlay_toggles super+shift+space; then pass "after Reset the default opens and closes the overlay"
  else fail "after Reset the default opens and closes the overlay" "no overlay"; fi
  if overlay_stays_closed ctrl+alt+k; then pass "after Reset the recorded combination is released"
  else fail "after Reset the recorded combination is released" "the overlay opened"; xdotool key Escape; fi
}

# Keys of other keyboard layouts and the menu key are recorded, registered and work.
record_keys_of_other_layouts() {
  setxkbmap de || { echo "SKIP keys of other layouts: setxkbmap de failed"; return; }
  click_element shortcut-display
  xdotool key --clearmodifiers ctrl+odiaeresis
  check_page "a German letter is recorded" shortcut-display "CtrlÖ"
  check "the German letter is stored" "Ctrl+Ö" "$(cat "$DATA/shortcut" 2>/dev/null)"
  check "no notice for a combination that works" absent "$(page text shortcut-notice-text)"
  if overlay_toggles ctrl+odiaeresis; then pass "the German letter opens and closes the overlay"
  else fail "the German letter opens and closes the overlay" "no overlay"; fi
  click_element shortcut-display
  xdotool key --clearmodifiers ctrl+Menu
  check_page "the menu key is recorded" shortcut-display "CtrlContextMenu"
  if overlay_toggles ctrl+Menu; then pass "the menu key opens and closes the overlay"
  else fail "the menu key opens and closes the overlay" "no overlay"; fi
  click_element shortcut-reset
  check_page "Reset after other keys shows the default" shortcut-display "SuperShiftSpace"
  setxkbmap us
}

# A stored combination that cannot be registered: the main window says so, and the default works.
unregistrable_stored_shortcut() {
  printf 'Ctrl+Alt+Ж\n' >"$DATA/shortcut"
  printf 'English\n' >"$DATA/language"
  start_app "unregistrable shortcut" || return
  check_page "a shortcut that cannot be registered is reported" shortcut-notice-text \
    "Super Shift Space works in its place until you record another combination."
  local notice; notice=$(page text "part:This shortcut cannot be used here:")
  case "$notice" in
    *Ctrl*Alt*Ж*) pass "the notice names the stored combination" ;;
    *) fail "the notice names the stored combination" "$notice" ;;
  esac
  check_page "the display shows the combination that works" shortcut-display "SuperShiftSpace"
  grep -q 'the shortcut "Ctrl+Alt+Ж" cannot be registered (no key of this keyboard produces that key); using Cmd+Shift+Space instead' \
    "$WORK/vistrel.err" && pass "the fallback is logged" || fail "the fallback is logged" "no line"
  shot shortcut-notice
  if overlay_toggles super+shift+space; then pass "the default works in its place"
  else fail "the default works in its place" "no overlay"; fi
  check "the stored choice is kept" "Ctrl+Alt+Ж" "$(cat "$DATA/shortcut" 2>/dev/null)"
  click_element shortcut-display
  xdotool key --clearmodifiers ctrl+alt+j
  check_page "recording a combination that works clears the notice" shortcut-notice-text absent
  if overlay_toggles ctrl+alt+j; then pass "the new combination works"
  else fail "the new combination works" "no overlay"; fi
  click_element shortcut-reset
  quit_app
}

# ---------------------------------------------------------------- the history
# A solid picture of COLOUR, as base64 PNG.
solid_png() { convert -size 160x90 "xc:$1" png:- | base64 -w0; }
# seed_history: three entries; the newest answers in Markdown and has two follow-ups, a quick
# action's (asked in Japanese) and a typed one.
seed_history() {
  local now earlier red blue
  now=$(date -u +%Y-%m-%dT%H:%M:%S.000Z)
  earlier=$(date -u -d '3 days ago' +%Y-%m-%dT%H:%M:%S.000Z)
  red=$(solid_png '#d02020') blue=$(solid_png '#2040d0')
  "$INVOKE" save_history_entry "{\"entry\":{\"id\":\"h3\",\"timestamp\":\"$earlier\",\"app_name\":\"Browser\",\"window_title\":\"w\",\"result_text\":\"answer 3\",\"screenshot_base64\":\"$blue\"}}" >/dev/null
  "$INVOKE" save_history_entry "{\"entry\":{\"id\":\"h2\",\"timestamp\":\"$now\",\"app_name\":\"Terminal\",\"window_title\":\"w\",\"result_text\":\"answer 2\"}}" >/dev/null
  "$INVOKE" save_history_entry "{\"entry\":{\"id\":\"h1\",\"timestamp\":\"$now\",\"app_name\":\"Editor\",\"window_title\":\"w\",\"result_text\":\"## The heading\\n\\n**answer 1** uses \`grep\` and a [link](https://example.com).\\n\\n- first point\\n- second point\",\"screenshot_base64\":\"$red\"}}" >/dev/null
  local extract; extract=$(node -e "import('$HERE/../../pages/i18n/ja.js').then((m) => process.stdout.write(JSON.stringify(m.default.quick_extract_question)))")
  "$INVOKE" save_history_follow_up "{\"id\":\"h1\",\"followUp\":{\"question\":$extract,\"answer\":\"Extracted **words**\"}}" >/dev/null
  "$INVOKE" save_history_follow_up "{\"id\":\"h1\",\"followUp\":{\"question\":\"Why is it red?\",\"answer\":\"Because.\"}}" >/dev/null
}
# Clicks a history row at its height, across the middle of the window (the row spans it): the screen
# reader's places of the sliding panels' rows are off sideways.
click_row() {
  local at; at=$(page point "$1")
  [ "$at" != absent ] || { echo "no row $1 to click"; return 1; }
  xdotool mousemove "$(window_centre Vistrel | cut -d' ' -f1)" "${at#* }" click 1
  sleep 0.3
}
# Clicks the picture of the entry shown.
click_entry_picture() { click_element entry-shot; }
# The middle of a window on the screen: "X Y".
window_centre() {
  xwininfo -id "$(visible_window "$1")" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF}
    /Width:/{w=$NF} /Height:/{h=$NF} END{print int(x + w / 2), int(y + h / 2)}'
}
# The colour in the middle of a window, "#rrggbb".
window_middle_colour() {
  local id; id=$(visible_window "$1")
  import -window "$id" "$WORK/window.png" 2>/dev/null
  convert "$WORK/window.png" -gravity center -crop 1x1+0+20 +repage -depth 8 txt:- | grep -o '#[0-9A-F]\{6\}' | head -1
}
middle_colour_is() { [ "$(window_middle_colour "$1")" = "$2" ]; }
# The picture on the clipboard: "W H", or "none".
clipboard_picture() {
  /usr/bin/python3 -c 'import gi; gi.require_version("Gtk", "3.0"); from gi.repository import Gtk, Gdk
p = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_image(); print(f"{p.get_width()} {p.get_height()}" if p else "none")'
}

history_list_and_entry() {
  seed_history
  click_element history-btn
  check_page "the history shows the saved entries" history-btn "View History (3)"
  check "the statistics count them" "3 2" "$(page text stat-total) $(page text stat-today)"
  case "$(page text "part:answer 1")" in
    *Editor*"The heading answer 1 uses grep and a link. first point second point") pass "the list shows the entries, Markdown read as words" ;;
    *) fail "the list shows the entries, Markdown read as words" "$(page text "part:answer 1")" ;;
  esac
  shot history-list-en
  click_row history-entry-h1
  case "$(page wait-part history-modal-title Editor)" in
    "Editor — "*) pass "an entry opens" ;;
    *) fail "an entry opens" "$(page text history-modal-title)" ;;
  esac
  check "its heading is rendered, without its marks" "The heading|absent" \
    "$(page text "name:The heading")|$(page text "part:## The heading")"
  check "a quick action's turn shows the action, not its prompt" "Extract text|absent" \
    "$(page text "name:Extract text")|$(page text "part:選択範囲のテキスト")"
  check "a typed question shows as typed" "Why is it red?" "$(page text "name:Why is it red?")"
  shot history-entry-en
  picture_viewer
  xdotool key Escape
  check_page "Escape closes the entry" history-modal-title absent
}

# The picture of an entry opens in the viewer, centred on the main window; another entry's picture
# replaces it there; it copies to the clipboard; Escape closes it.
picture_viewer() {
  click_entry_picture
  wait_for 15 window_shown Capture || { fail "the picture opens in the viewer" "no viewer"; return; }
  sleep 1
  local main viewer
  main=$(window_centre Vistrel) viewer=$(window_centre Capture)
  if [ $(( ${main% *} - ${viewer% *} )) -le 40 ] && [ $(( ${viewer% *} - ${main% *} )) -le 40 ] &&
     [ $(( ${main#* } - ${viewer#* } )) -le 60 ] && [ $(( ${viewer#* } - ${main#* } )) -le 60 ]; then
    pass "the viewer opens centred on the main window"
  else fail "the viewer opens centred on the main window" "main $main, viewer $viewer"; fi
  wait_for 15 middle_colour_is Capture "#D02020"   # once its page has drawn
  check "the viewer shows the picture clicked" "#D02020" "$(window_middle_colour Capture)"
  shot viewer-first
  xdotool mousemove $("$HERE/page_reader.py" point Capture viewer-copy) click 1
  check "Copy says so" "Copied to the clipboard" "$("$HERE/page_reader.py" wait Capture viewer-status "Copied to the clipboard")"
  check "Copy puts the picture on the clipboard" "160 90" "$(clipboard_picture)"
  # Another entry's picture, while the viewer is open.
  activate_main_window
  xdotool key Escape
  click_row history-entry-h3
  click_entry_picture
  wait_for 15 middle_colour_is Capture "#2040D0"
  check "the viewer shows the picture clicked last" "#2040D0" "$(window_middle_colour Capture)"
  shot viewer-second
  xdotool windowactivate --sync "$(visible_window Capture)" key Escape
  wait_for 10 window_gone Capture && pass "Escape closes the viewer" || fail "Escape closes the viewer" "still shown"
  activate_main_window
  xdotool key Escape
  click_row history-entry-h1
}

delete_one_and_clear_all() {
  click_row history-entry-h1
  click_element history-modal-delete
  check_page "deleting an entry asks first" confirm-title "Delete this entry?"
  shot history-delete-confirm-en
  click_element confirm-ok
  check_page "the entry is deleted" history-btn "View History (2)"
  check "its open view closes with it" absent "$(page text history-modal-title)"
  check "the deleted entry leaves the list" absent "$(page text "part:The heading")"
  check "the store keeps the two others" 2 "$(python3 "$HERE/json_field.py" history "$DATA/history.json" 0 count 2>&1)"
  click_element history-clear
  check_page "Clear all asks first, with the count" confirm-text "This cannot be undone. Entries to delete: 2"
  shot history-clear-confirm-en
  xdotool key Escape
  check_page "Escape answers no" confirm-text absent
  check "no answer deletes nothing" "View History (2)" "$(page text history-btn)"
  click_element history-clear
  page wait confirm-text "This cannot be undone. Entries to delete: 2" >/dev/null
  click_element confirm-ok
  check_page "Clear all empties the statistics" stat-total 0
  check "Clear all empties every figure" "0 0 0" "$(page text stat-total) $(page text stat-today) $(page text stat-avg)"
  check "Clear all drops the count" "View History" "$(page text history-btn)"
  check "Clear all empties the list" "No analyses yet|absent" \
    "$(page text "name:No analyses yet")|$(page text "part:answer 2")"
  check "Clear all empties the stored history" 0 "$(python3 "$HERE/json_field.py" history "$DATA/history.json" 0 count 2>&1)"
  shot history-cleared
  xdotool key Escape   # leaves the history view
}

history_view() {
  history_list_and_entry
  delete_one_and_clear_all
}

# The same history in Japanese and in Arabic: the list, an entry and the question before Clear all.
history_in_language() {  # LANGUAGE CODE CONFIRM_TITLE QUICK_LABEL
  seed_history
  printf '%s' "$1" >"$DATA/interface_language"
  start_app "history in $1" || return
  # The page is ready once it has written the shortcut hint in its language (and its cover fades).
  page wait-part shortcut-hint "Super Shift Space" >/dev/null
  sleep 0.5
  click_element history-btn
  page wait-part history-entry-h1 Editor >/dev/null
  sleep 0.5
  shot "history-list-$2"
  click_row history-entry-h1
  check_page "$1: the quick action's turn shows its label" "name:$4" "$4"
  shot "history-entry-$2"
  xdotool key Escape
  click_element history-clear
  check_page "$1: Clear all asks in $1" confirm-title "$3"
  shot "history-clear-confirm-$2"
  xdotool key Escape
  quit_app
  "$INVOKE" clear_history >/dev/null
}

# ---------------------------------------------------------------- the languages
# choose_in SELECT_ID VALUE_NOW: opens the list and walks from the selected entry to "Français"
# (the lists read: System default, English, Français, ...).
choose_french_in() {
  click_element "$1"
  sleep 0.5
  local steps=1
  [ "$2" = English ] || steps=2
  for _ in $(seq 1 "$steps"); do xdotool key Down; done
  xdotool key Return
}
switch_language() {
  # The answers' language is one setting, the windows' another.
  choose_french_in language-select "$(cat "$DATA/language" 2>/dev/null)"
  wait_for 5 grep -qx French "$DATA/language"
  check "choosing Français for the answers stores French" French "$(cat "$DATA/language" 2>/dev/null)"
  sleep 0.5
  check "the answers' language leaves the page in the system's language" "View History" "$(page text history-btn)"
  choose_french_in interface-language-select "$(cat "$DATA/interface_language" 2>/dev/null)"
  shot language-list
  wait_for 5 grep -qx French "$DATA/interface_language"
  check "choosing Français for the interface stores it" French "$(cat "$DATA/interface_language" 2>/dev/null)"
  check_page "the page switches to French" history-btn "Voir l'historique"
  check "the shortcut reset button in French" "Réinitialiser" "$(page text shortcut-reset)"
  check "the notice in French" "Aucune clé API ajoutée" "$(page text banner-title)"
  shot language-french
  quit_app
  # Numbers in the interface language: an average of 1.5 a day reads "1,5" in French.
  "$INVOKE" save_history_entry "{\"entry\":{\"id\":\"n1\",\"timestamp\":\"$(date -u -d '2 days ago' +%Y-%m-%dT%H:%M:%S.000Z)\",\"app_name\":\"A\",\"window_title\":\"w\",\"result_text\":\"x\"}}" >/dev/null
  for id in n2 n3; do
    "$INVOKE" save_history_entry "{\"entry\":{\"id\":\"$id\",\"timestamp\":\"$(date -u +%Y-%m-%dT%H:%M:%S.000Z)\",\"app_name\":\"A\",\"window_title\":\"w\",\"result_text\":\"x\"}}" >/dev/null
  done
  start_app "language kept" || return
  check_page "the language is kept at the next start" history-btn "Voir l'historique (3)"
  check_page "the notice stays French" banner-title "Aucune clé API ajoutée"
  check "the stored languages are kept" "French French" \
    "$(cat "$DATA/language" 2>/dev/null) $(cat "$DATA/interface_language" 2>/dev/null)"
  check "the average reads with a decimal comma in French" "1,5" "$(page text stat-avg)"
  quit_app
  "$INVOKE" clear_history >/dev/null
  printf 'English' >"$DATA/interface_language"
}

# ---------------------------------------------------------------- an analysis while the window is closed
# The main window is closed to the tray, an analysis is made, and the window shown again from the
# tray: its history and statistics include the new answer.
history_current_when_shown_again() {
  local provider=$WORK/provider answer="The hidden-window answer HW-7."
  mkdir -p "$provider"
  printf '%s' "$answer" >"$provider/answer.md"
  python3 "$HERE/provider_server.py" "$provider/port" "$provider" 2 180 2>"$provider/server.log" &
  local server=$!
  wait_for 30 test -s "$provider/port" || { fail "the loopback provider" "did not start"; return; }
  printf 'http://127.0.0.1:%s' "$(cat "$provider/port")" >"$DATA/anthropic_url"
  printf 'sk-ant-main-page-0123456789' >"$DATA/api_key"
  printf 'English' >"$DATA/language"
  printf 'English' >"$DATA/interface_language"
  printf 'circle' >"$DATA/draw_mode"
  "$INVOKE" save_history_entry "{\"entry\":{\"id\":\"old\",\"timestamp\":\"$(date -u +%Y-%m-%dT%H:%M:%S.000Z)\",\"app_name\":\"Editor\",\"window_title\":\"w\",\"result_text\":\"an earlier answer\"}}" >/dev/null
  start_app "hidden window" || { kill "$server"; return; }
  check_page "the main window counts the earlier entry" history-btn "View History (1)"
  xdotool key --clearmodifiers alt+F4
  wait_for 10 window_gone Vistrel || fail "Alt+F4 closes the main window" "still shown"

  xdotool mousemove 900 500
  press_shortcut
  wait_for 15 window_shown "Vistrel Overlay" || fail "the overlay opens with the main window closed" "no overlay"
  sleep 1.5
  xdotool mousemove 970 500 mousedown 1
  for a in $(seq 15 15 360); do
    xdotool mousemove "$(echo "900 + 70 * c($a * 3.14159 / 180)" | bc -l | cut -d. -f1)" \
      "$(echo "500 + 70 * s($a * 3.14159 / 180)" | bc -l | cut -d. -f1)"
  done
  xdotool mouseup 1
  wait_for 20 grep -q HW-7 "$DATA/history.json" || fail "the analysis is saved" "no entry"
  xdotool key --clearmodifiers Escape; sleep 0.3; xdotool key --clearmodifiers Escape
  wait_for 10 window_gone "Vistrel Overlay"

  tray_click "Show Vistrel"
  wait_for 30 window_shown Vistrel || { fail "the tray shows the main window again" "not shown"; kill "$server"; return; }
  check_page "the main window shown again counts the new entry" history-btn "View History (2)"
  check "its statistics include the new entry" "2 2" "$(page text stat-total) $(page text stat-today)"
  case "$(page text "part:HW-7")" in
    *"$answer") pass "its history lists the new answer" ;;
    *) fail "its history lists the new answer" "$(page text "part:HW-7")" ;;
  esac
  shot history-after-hidden-analysis
  kill "$server" 2>/dev/null
  rm -f "$DATA/api_key" "$DATA/anthropic_url"
  quit_app
}

onboarding_on_first_start
screen_banner_and_restart
no_key_banner_follows_the_account
record_and_reset_shortcut
record_keys_of_other_layouts
history_view
switch_language
history_in_language Japanese ja "履歴をすべて消去しますか?" "テキストを抽出"
history_in_language Arabic ar "هل تريد مسح السجل كله؟" "استخراج النص"
history_current_when_shown_again
unregistrable_stored_shortcut

if grep -q 'main-page-refresh\|main-page-id\|sk-ant-main-page\|launch-link-' "$WORK/vistrel.err" "$WORK/vistrel.out"; then
  fail "no token or key in the log" "a token or key was written"
else pass "no token or key in the log"; fi
echo "main page screenshots in $SHOTS"
echo "e2e main page: $passed passed, $failed failed"
[ "$failed" = 0 ]
