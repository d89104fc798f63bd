#!/usr/bin/env bash
# GUI test of the spelling check under a private X server: a misspelled word gets the red
# wavy line; a right click on it opens its menu, whose first suggestion replaces the word
# (the line goes); one undo brings the word back, line and all; F7 selects the next
# misspelled word; Shift+F10 and the context-menu key open the menu of the word at the
# caret, and Enter takes its first suggestion.
#   gui_spelling.sh EDITOR
# Exit status 77 (skipped) when xvfb-run, xdotool or ImageMagick are missing, or when the
# German dictionary is not installed (with CI=true: fails).
set -u
editor=$1
. "$(dirname "$0")/gui_lib.sh"
gui_prepare import convert
if [ ! -e /usr/share/hunspell/de_DE.dic ]; then
  [ "${CI:-}" = true ] && { echo "FAIL: hunspell-de-de fehlt"; exit 1; }
  echo "SKIP: hunspell-de-de fehlt"; exit 77
fi
here=$(cd "$(dirname "$0")" && pwd)

cat >"$work/inner.sh" <<'INNER'
set -u
editor=$1 work=$2 here=$3
. "$here/gui_lib.sh"
export XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state" GSETTINGS_BACKEND=memory LIBGL_ALWAYS_SOFTWARE=1
# Enchant's personal word lists in a home of the test's own; German as the desktop's language.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config"
unset LC_ALL LC_MESSAGES
export LANG=de_DE.UTF-8
printf 'Ein Fehlerr hier.\n' >"$work/text.txt"
fail() { echo "FAIL: $*"; cat "$work/stderr"; kill -9 "$app" 2>/dev/null; exit 1; }

# Red pixels (the wavy line's colour) in the rectangle $2 of window $1.
red_pixels() {
  local shot
  shot=$(mktemp --suffix=.png)
  import -window "$1" "$shot" 2>/dev/null
  convert "$shot" -crop "$2" +repage -fx "(r>0.7 && g<0.45 && b<0.45) ? 1 : 0" \
    -format "%[fx:round(w*h*mean)]" info:
  rm -f "$shot"
}
red_is() { local n; n=$(red_pixels "$1" "$2"); [ "$n" "$3" "$4" ]; }
first_row=400x30+0+22  # the first text row and the space under it

"$editor" "$work/text.txt" 2>"$work/stderr" & app=$!
win=$(wait_window $app "text.txt – Orvek-Editor") || fail "kein Fenster"
wait_for red_is "$win" "$first_row" -gt 10 || fail "keine Wellenlinie unter »Fehlerr«"
echo "Wellenlinie: $(red_pixels "$win" "$first_row") rote Pixel"

# The right click on "Fehlerr" (characters 4 to 11 of the row) opens its menu; its first
# item is the first suggestion, "Fehler".
xdotool windowfocus "$win" 2>/dev/null
wait_focus "$win"
xdotool mousemove --window "$win" 75 34
xdotool click 3
wait_pixels "$win" 120x30+80+40 -gt 30 || fail "kein Menü"
import -window "$win" "$work/menu.png"
xdotool mousemove --window "$win" 110 52
sleep 0.3
xdotool click 1
wait_title "$win" "text.txt * – Orvek-Editor" || fail "kein Ersatz"
wait_for red_is "$win" "$first_row" -lt 3 || fail "Wellenlinie nach dem Ersetzen"
save() {
  # Ctrl+S opens the format choice; Enter is "Speichern".
  xdotool key ctrl+s
  wait_save_modal "$win" || fail "Strg+S zeigt keine Formatwahl"
  xdotool key Return
}
save
wait_content "$work/text.txt" "Ein Fehler hier." || fail "Inhalt nach dem Ersetzen: $(cat "$work/text.txt")"

# One undo step gives the misspelled word back, marked again.
xdotool key ctrl+z
wait_title "$win" "text.txt * – Orvek-Editor" || fail "Rückgängig ändert nichts"
wait_for red_is "$win" "$first_row" -gt 10 || fail "keine Wellenlinie nach dem Rückgängigmachen"
save
wait_content "$work/text.txt" "Ein Fehlerr hier." || fail "Inhalt nach dem Rückgängigmachen: $(cat "$work/text.txt")"

# F7 selects it (the caret is before it): typing then replaces the whole word.
xdotool key ctrl+Home
xdotool key F7
sleep 0.5
xdotool type "Wort"
save
wait_content "$work/text.txt" "Ein Wort hier." || fail "F7 wählt nicht das Wort: $(cat "$work/text.txt")"

# Shift+F10 opens the menu of the word at the caret below it: a word typed and then left
# by one character (the caret inside it, no longer typing at its end).
xdotool key End
xdotool type " Hauss"
xdotool key Left
wait_for red_is "$win" "$first_row" -gt 10 || fail "keine Wellenlinie unter »Hauss«"
xdotool key shift+F10
# The menu below the caret (after "Ein Wort hier. Haus"): its first item is "Haus".
wait_pixels "$win" 200x40+190+45 -gt 30 || fail "Umschalt+F10 öffnet kein Menü"
xdotool mousemove --window "$win" 215 57
sleep 0.3
xdotool click 1
save
wait_content "$work/text.txt" "Ein Wort hier. Haus" || fail "Umschalt+F10, »Haus«: $(cat "$work/text.txt")"

# The context-menu key does the same, and the menu is worked from the keyboard: Enter
# takes its first suggestion.
xdotool key End
xdotool type " Hauss"
xdotool key Left
wait_for red_is "$win" "$first_row" -gt 10 || fail "keine Wellenlinie unter dem zweiten »Hauss«"
xdotool key Menu
wait_pixels "$win" 200x40+230+45 -gt 30 || fail "die Menütaste öffnet kein Menü"
xdotool key Return
save
wait_content "$work/text.txt" "Ein Wort hier. Haus Haus" || fail "Menütaste, Eingabe: $(cat "$work/text.txt")"
kill -TERM $app
wait_exit $app || { kill -9 $app; fail "das Programm endet nicht"; }
# The dictionary and the switch are stored beside the layout.
store="$work/data/orvek-editor/store.txt"
grep -q "^spelling-language	de_DE$" "$store" || fail "Wörterbuch nicht gespeichert: $(cat "$store")"
grep -q "^spelling-while-typing	true$" "$store" || fail "Prüfen beim Tippen nicht gespeichert"
echo "OK"
INNER
xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp -noreset" bash "$work/inner.sh" "$editor" "$work" "$here"
