#!/usr/bin/env bash
# GUI test under a window manager (openbox), as users run the editor: text goes where
# the user put it.
# - After Ctrl+S the caret stays: Ctrl+End, "1", Ctrl+S, "2", Ctrl+S gives "…Ende\n12".
# - Alt+S (the search dialog) and Alt+X type nothing; Alt alone opens the first menu;
#   the About box lets no key through.
# - A file dialog opened from a second window gives the keyboard back to that window.
# - The pinned palette never takes the keyboard and opens beside the window.
#   gui_focus.sh EDITOR
# Exit status 77 (skipped) when xvfb-run, xdotool or openbox are missing.
set -u
editor=$1
. "$(dirname "$0")/gui_lib.sh"
gui_prepare openbox
here=$(cd "$(dirname "$0")" && pwd)

cat >"$work/inner.sh" <<'INNER'
set -u
editor=$1 work=$2 here=$3
. "$here/gui_lib.sh"
export XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state" GSETTINGS_BACKEND=memory LIBGL_ALWAYS_SOFTWARE=1
fail() { echo "FAIL: $*"; cat "$work/stderr"; kill -9 "${app:-}" "$wm" 2>/dev/null; exit 1; }
start_wm || fail "kein Fenstermanager"
printf 'Anfang\nEnde\n' >"$work/text.txt"
title="text.txt – Orvek-Editor"
modified="text.txt * – Orvek-Editor"

"$editor" "$work/text.txt" 2>"$work/stderr" & app=$!
main=$(wait_window $app "$title") || fail "Hauptfenster"
xdotool windowactivate "$main" 2>/dev/null
wait_focus "$main" || fail "das Hauptfenster bekommt den Fokus nicht"

# 1. The caret stays where it was after a save.
xdotool key ctrl+End
xdotool type "1"
wait_title "$main" "$modified" || fail "»1« kommt nicht an"
xdotool key ctrl+s
wait_save_modal "$main" || fail "kein Speichern-Dialog"
xdotool key Return
wait_content "$work/text.txt" $'Anfang\nEnde\n1' || fail "erstes Speichern"
wait_title "$main" "$title" || fail "nach dem Speichern noch geändert"
xdotool type "2"
wait_title "$main" "$modified" || fail "»2« kommt nicht an"
xdotool key ctrl+s
wait_save_modal "$main" || fail "kein Speichern-Dialog"
xdotool key Return
wait_content "$work/text.txt" $'Anfang\nEnde\n12' || fail "nach dem Speichern steht der Cursor nicht mehr am Ende"
wait_title "$main" "$title" || fail "nach dem zweiten Speichern noch geändert"

# 2. Alt chords type nothing: Alt+S opens the search dialog (Escape closes it), Alt+X
# is no command at all.
xdotool key alt+s
sleep 0.8
xdotool key Escape
sleep 0.3
xdotool key alt+x
sleep 0.8
[ "$(xdotool getwindowname "$main")" = "$title" ] || fail "Alt+S oder Alt+X fügt Text ein"

# 2b. Alt pressed and released alone opens the first menu, as F10 does (Alt in the chords
# above opened none); Escape closes it.
menu_items=80x30+110+30  # "Editor" of the program menu's first two items
wait_pixels "$main" $menu_items -eq 0 || fail "ein Alt-Akkord hat ein Menü geöffnet"
xdotool key alt
wait_pixels "$main" $menu_items -gt 50 || fail "Alt allein öffnet das erste Menü nicht"
xdotool key Escape
wait_pixels "$main" $menu_items -eq 0 || fail "Escape schließt das mit Alt geöffnete Menü nicht"

# 3. The About box: Alt+O opens the program's menu, Down and Up highlight "About", Return
# chooses it; typing and
# Return do not reach the document, Escape closes the box.
open_menu "$main" o || fail "Menü »Orvek-Editor«"
xdotool key Down
xdotool key Up
xdotool key Return
sleep 0.8
xdotool type "QQ"
sleep 0.3
xdotool key Escape
sleep 0.5
[ "$(xdotool getwindowname "$main")" = "$title" ] || fail "im About-Fenster Getipptes landet im Dokument"
xdotool type "3"
wait_title "$main" "$modified" || fail "nach dem About-Fenster kommt Getipptes nicht mehr an"

# 4. A second window: Ctrl+O there, Escape in the file dialog; the keyboard is back in
# the second window, not in the first.
xdotool key ctrl+t
second=$(wait_window $app "Unbenannt – Orvek-Editor") || fail "kein zweites Fenster"
wait_focus "$second" || fail "das zweite Fenster hat den Fokus nicht"
xdotool key ctrl+o
chooser=$(wait_window $app "Dokument öffnen") || fail "kein Öffnen-Dialog"
wait_focus "$chooser" || fail "der Öffnen-Dialog hat den Fokus nicht"
transient=$(xprop -id "$chooser" WM_TRANSIENT_FOR | grep -o '0x[0-9a-f]*')
[ $((transient)) -eq $((second)) ] || fail "der Dialog gehört nicht zum zweiten Fenster ($transient statt $second)"
xdotool key Escape
wait_focus "$second" || fail "nach dem Dialog hat das zweite Fenster den Fokus nicht"
xdotool type "x"
wait_title "$second" "Unbenannt * – Orvek-Editor" || fail "Getipptes landet nicht im zweiten Fenster"
[ "$(xdotool getwindowname "$main")" = "$modified" ] || fail "das erste Fenster hat sich verändert"


# 5. The pinned palette (Alt+Z, Down, Right, Return in the first window) never takes the
# keyboard and opens beside the window instead of over its text.
xdotool windowactivate "$main" 2>/dev/null
wait_focus "$main" || fail "das erste Fenster bekommt den Fokus nicht zurück"
open_menu "$main" z || fail "Menü »Zeichen«"
xdotool key Down
xdotool key Right
wait_palette_menu "$main" || fail "Rechts öffnet die Palette im Menü nicht"
xdotool key Return
palette=$(wait_window $app "Zeichenpalette") || fail "keine Palette"
sleep 1
[ "$(xdotool getwindowfocus)" != "$palette" ] || fail "die Palette hat den Fokus"
xprop -id "$palette" WM_HINTS | grep -q "Client accepts input or input focus: False" ||
  fail "die Palette nimmt Eingaben an: $(xprop -id "$palette" WM_HINTS)"
eval "$(xdotool getwindowgeometry --shell "$main" | sed 's/^/M_/')"
eval "$(xdotool getwindowgeometry --shell "$palette" | sed 's/^/P_/')"
if [ "$P_X" -lt $((M_X + M_WIDTH)) ] && [ $((P_X + P_WIDTH)) -gt "$M_X" ] &&
   [ "$P_Y" -lt $((M_Y + M_HEIGHT)) ] && [ $((P_Y + P_HEIGHT)) -gt "$M_Y" ]; then
  fail "die Palette (${P_X},${P_Y} ${P_WIDTH}×${P_HEIGHT}) liegt über dem Fenster (${M_X},${M_Y} ${M_WIDTH}×${M_HEIGHT})"
fi
xdotool key ctrl+End
xdotool type "4"
sleep 0.5
xdotool key ctrl+s
wait_save_modal "$main" || fail "kein Speichern-Dialog"
xdotool key Return
wait_content "$work/text.txt" $'Anfang\nEnde\n1234' || fail "nach dem Anheften der Palette geht Getipptes verloren"

# "Hide Orvek-Editor" (Alt+O, Down, Return) minimises every window of the program.
xdotool windowactivate "$main" 2>/dev/null
wait_focus "$main" || fail "das erste Fenster bekommt den Fokus nicht zurück"
open_menu "$main" o || fail "Menü »Orvek-Editor«"
xdotool key Down
xdotool key Return
for w in "$main" "$second"; do
  for i in $(seq 1 50); do xprop -id "$w" WM_STATE | grep -q Iconic && break; sleep 0.2; done
  xprop -id "$w" WM_STATE | grep -q Iconic || fail "»$(xdotool getwindowname "$w")« ist nicht minimiert"
done

# Still running: a crash after the last check would otherwise pass unseen.
kill -0 $app 2>/dev/null || fail "das Programm hat sich beendet"
kill -9 $app 2>/dev/null
# Snapshots the killed editor may have left would be offered at the next start; that
# question is gui_recovery's subject, not this part's.
rm -rf "$work/state"

# The main window opens exactly where it was at the last quit, start after start.
geometry() { xdotool getwindowgeometry "$1" | sed -n 's/.*Position: \([0-9]*,[0-9]*\).*/\1/p'; }
"$editor" 2>>"$work/stderr" & app=$!
w=$(wait_window $app "Unbenannt – Orvek-Editor") || fail "kein Fenster beim zweiten Start"
xdotool windowmove "$w" 481 322
sleep 0.5
placed=$(geometry "$w")
xdotool windowactivate "$w" 2>/dev/null
wait_focus "$w" || fail "kein Fokus beim zweiten Start"
xdotool key ctrl+q
wait_exit $app || fail "Strg+Q beendet das Programm nicht"
for round in 1 2; do
  "$editor" 2>>"$work/stderr" & app=$!
  w=$(wait_window $app "Unbenannt – Orvek-Editor") || fail "kein Fenster beim Neustart $round"
  sleep 0.5
  [ "$(geometry "$w")" = "$placed" ] || fail "Neustart $round: das Fenster steht bei $(geometry "$w") statt $placed"
  xdotool windowactivate "$w" 2>/dev/null
  wait_focus "$w" || fail "kein Fokus beim Neustart $round"
  xdotool key ctrl+q
  wait_exit $app || fail "Strg+Q beendet das Programm nicht"
done
kill $wm 2>/dev/null
echo OK
INNER
xvfb-run -a -s "-screen 0 1920x1000x24 -nolisten tcp -noreset" bash "$work/inner.sh" "$editor" "$work" "$here"
