# Helpers for the GUI tests under a private X server: find the program's windows by
# process id and title, wait for conditions with a time-out, count drawn pixels.
# Sourced by the test scripts; they set $app to the editor's process id.
#
# The scripts start the server with -noreset: by default an X server resets when its
# last client disconnects, and a program started right after the one before it ended
# (a restart after Ctrl+Q or kill -9) then finds no server to connect to ("x11 not
# available"): under xvfb-run, 51 of 300 immediate reconnections failed that way, none
# with -noreset.

# For a test script's own part, before its private X server: skips the test (exit 77)
# when xvfb-run, xdotool or one of the tools named is missing, then makes $work, a
# temporary folder removed when the script ends. With CI=true a missing tool fails the
# test instead: CI's setup installs every one, so a skip there would hide a test.
gui_prepare() {
  local tool
  for tool in xvfb-run xdotool "$@"; do
    command -v "$tool" >/dev/null && continue
    [ "${CI:-}" = true ] && { echo "FAIL: $tool fehlt (CI=true: scripts/setup.sh installiert es)"; exit 1; }
    echo "SKIP: $tool fehlt"
    exit 77
  done
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
}

# ImageMagick's import, bounded: asked for a window that no longer exists (the program
# has ended or crashed) it waits for a click on the screen to choose one, which in a
# test never comes, and the test would hang until ctest kills it, its output unseen.
import() { timeout 20 import "$@"; }  # timeout runs the program, not this function

# How long a wait for a condition may take before the test fails, in seconds. Only a
# failure waits that long: on a machine kept busy by other work (CI shares two cores)
# the program may need seconds for what takes a blink when the machine is idle.
GUI_WAIT=${GUI_WAIT:-60}

# Runs "$@" until it succeeds; fails after $GUI_WAIT seconds.
wait_for() {
  local end=$((SECONDS + GUI_WAIT))
  until "$@"; do
    ((SECONDS < end)) || return 1
    sleep 0.1
  done
}

# Starts openbox on the private server and waits until it manages the screen (the root
# names it as the window manager); sets $wm to its process id. Returns 1, with what
# openbox said, when it does not come up: a test that goes on without its window
# manager fails later for a reason that is not the program's.
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }
start_wm() {
  openbox >"$work/openbox.log" 2>&1 &
  wm=$!
  wait_for wm_running && return 0
  echo "FAIL: openbox läuft nicht: $(cat "$work/openbox.log")" >&2
  return 1
}

# Every visible window id of the process.
windows_of() { xdotool search --onlyvisible --pid "$1" 2>/dev/null; }

# The ids of the process's windows titled exactly $2.
windows_named() {
  local w
  for w in $(windows_of "$1"); do
    [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "$2" ] && echo "$w"
  done
}

# Waits until the process has at least $3 windows titled $2 (default 1); prints the
# first one's id, from the same look that counted them: a second look may miss a window
# that the window manager is reparenting (it is unmapped for that moment).
wait_window() {
  local pid=$1 title=$2 count=${3:-1} found end=$((SECONDS + GUI_WAIT))
  while :; do
    found=$(windows_named "$pid" "$title")
    if [ "$(grep -c . <<<"$found")" -ge "$count" ]; then head -n 1 <<<"$found"; return 0; fi
    ((SECONDS < end)) || break
    sleep 0.1
  done
  echo "FAIL: kein Fenster »$title« (${count}×)" >&2
  for w in $(windows_of "$pid"); do echo "  gefunden: $(xdotool getwindowname "$w" 2>/dev/null)" >&2; done
  return 1
}

# Waits until the process has no window titled $2.
no_window() { [ -z "$(windows_named "$1" "$2")" ]; }
wait_no_window() {
  wait_for no_window "$1" "$2" && return 0
  echo "FAIL: das Fenster »$2« bleibt offen" >&2
  return 1
}

# Waits until window $1 is titled $2.
title_is() { [ "$(xdotool getwindowname "$1" 2>/dev/null)" = "$2" ]; }
wait_title() {
  wait_for title_is "$1" "$2" && return 0
  echo "FAIL: Titel »$(xdotool getwindowname "$1" 2>/dev/null)« statt »$2«" >&2
  return 1
}

# Waits until file $1 holds exactly $2.
content_is() { [ -f "$1" ] && [ "$(cat "$1")" = "$2" ]; }
wait_content() {
  wait_for content_is "$1" "$2" && return 0
  echo "FAIL: $1 enthält »$(cat "$1" 2>/dev/null)« statt »$2«" >&2
  return 1
}

# Waits until window $1 has the keyboard focus.
has_focus() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }
wait_focus() {
  wait_for has_focus "$1" && return 0
  echo "FAIL: Fenster $1 bekommt den Fokus nicht" >&2
  return 1
}

# Gives window $1 the keyboard focus and waits until it has it: keys sent before would
# reach whichever window had it.
focus_window() {
  timeout "$GUI_WAIT" xdotool windowfocus --sync "$1" && return 0
  echo "FAIL: Fenster $1 bekommt den Fokus nicht" >&2
  return 1
}

# Opens a menu of window $1 (640 points wide, its text at the left) with Alt and the
# letter $2, and waits until the menu is drawn open. Sent at once, the arrows and Enter
# that follow could reach the text area: a busy program may take the Alt chord and the
# next key in one frame. Once the menu is open it takes the keys one after another, in
# order. The rectangles hold text only while the menu is open.
open_menu() {
  local win=$1 letter=$2 rect
  case $letter in
    o) rect=80x30+110+30 ;;    # "Orvek-Editor": "Editor" of its first two items
    l) rect=150x30+180+90 ;;   # "Layout": its last three items
    z) rect=200x40+310+120 ;;  # "Zeichen": its last two items
    *) echo "FAIL: kein Menü mit Alt+$letter bekannt" >&2; return 1 ;;
  esac
  xdotool key "alt+$letter"
  wait_pixels "$win" "$rect" -gt 50 || { echo "FAIL: Alt+$letter öffnet das Menü nicht" >&2; return 1; }
}

# Waits until the palette of "Zeichen"'s second item (opened with Right) covers window
# $1: its first row of characters.
wait_palette_menu() { wait_pixels "$1" 130x30+70+80 -gt 50; }

# In window $1, chooses item $2 (1 is the first) of "Layout" with the arrows and Enter.
choose_layout_item() {
  local win=$1 item=$2 i
  open_menu "$win" l || return 1
  for ((i = 1; i < item; i++)); do xdotool key Down; done
  xdotool key Return
}

# Waits until process $1 has ended.
ended() { ! kill -0 "$1" 2>/dev/null; }
wait_exit() {
  wait_for ended "$1" && return 0
  echo "FAIL: das Programm läuft noch" >&2
  return 1
}

# Dark pixels (luminance below 78 %) in the rectangle W×H+X+Y of window $1's image.
dark_pixels() {
  local shot
  shot=$(mktemp --suffix=.png)
  import -window "$1" "$shot" 2>/dev/null
  convert "$shot" -crop "$2" +repage -colorspace Gray -threshold 78% \
    -format "%[fx:round(w*h*(1-mean))]" info:
  rm -f "$shot"
}

# Waits until window $1 (the default 640×400) shows the save modal: its four format
# labels, where the editor shows nothing behind it. A key meant for the modal must wait
# for it, or the text area takes it.
wait_save_modal() { wait_pixels "$1" 100x90+205+160 -gt 100; }

# True once window $1 has drawn: a window before its first frame is black all over.
drawn() {
  local shot light
  shot=$(mktemp --suffix=.png)
  import -window "$1" "$shot" 2>/dev/null
  light=$(convert "$shot" -colorspace Gray -format "%[fx:maxima > 0.78 ? 1 : 0]" info: 2>/dev/null)
  rm -f "$shot"
  [ "$light" = 1 ]
}

# Repeats dark_pixels until the count satisfies the test "$3 N" (e.g. "-gt 20"), in a
# window that has drawn: "-gt 100" must not pass on the black of a window not drawn yet.
wait_pixels() {
  local win=$1 rect=$2 op=$3 n=$4 count="(nichts gezeichnet)" end=$((SECONDS + GUI_WAIT))
  until drawn "$win" && count=$(dark_pixels "$win" "$rect") && [ "$count" "$op" "$n" ]; do
    ((SECONDS < end)) || { echo "FAIL: $count dunkle Pixel in $rect (erwartet $op $n)" >&2; return 1; }
    sleep 0.2
  done
}

# The print dialog of process $1: its window titled neither like an editor window nor
# like GTK's progress window; nothing while there is none.
print_dialog() {
  local w
  for w in $(windows_of "$1"); do
    case "$(xdotool getwindowname "$w" 2>/dev/null)" in *Orvek-Editor|Printing*|"") ;; *) echo "$w"; return ;; esac
  done
}
# Waits until process $1 shows its print dialog; prints the dialog's id.
wait_print_dialog() {
  local i w
  for i in $(seq 1 150); do w=$(print_dialog "$1"); [ -n "$w" ] && { echo "$w"; return 0; }; sleep 0.2; done
  return 1
}
