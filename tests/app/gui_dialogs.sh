#!/usr/bin/env bash
# GUI test of the search dialog, the character palette and the layout dialog: Ctrl+F,
# "Haus", Tab, "Boot", Enter (as "Alle ersetzen") and Ctrl+S, Enter give "Boot Maus Boot"
# in the file; "Zeichen" → "Griechisch" → "Palette anheften" opens "Zeichenpalette" and
# a click on α inserts it; "Layout" → "Schriftart…" → "Proportional" changes the drawn
# text at once.
#   gui_dialogs.sh EDITOR
# Exit status 77 (skipped) when xvfb-run, xdotool or ImageMagick are missing
# (with CI=true: fails).
set -u
editor=$1
. "$(dirname "$0")/gui_lib.sh"
gui_prepare import convert compare
here=$(cd "$(dirname "$0")" && pwd)

cat >"$work/inner.sh" <<'INNER'
set -u
editor=$1 work=$2 here=$3
. "$here/gui_lib.sh"
export XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state" GSETTINGS_BACKEND=memory LIBGL_ALWAYS_SOFTWARE=1
fail() { echo "FAIL: $*"; cat "$work/stderr"; kill -9 "$app" 2>/dev/null; exit 1; }
shot() { import -window "$main" "$work/$1.png"; [ -z "${SHOT_DIR:-}" ] || cp "$work/$1.png" "$SHOT_DIR/"; }
printf 'Haus Maus Haus' >"$work/haus.txt"
title="haus.txt – Orvek-Editor"
modified="haus.txt * – Orvek-Editor"

"$editor" "$work/haus.txt" 2>"$work/stderr" & app=$!
main=$(wait_window $app "$title") || fail "Hauptfenster"
xdotool windowfocus "$main"

# Search and replace.
xdotool key ctrl+f
sleep 1
xdotool type --delay 80 "Haus"
sleep 0.3
xdotool key Tab
sleep 0.3
xdotool type --delay 80 "Boot"
sleep 0.5
shot search
xdotool key Return
wait_title "$main" "$modified" || fail "Alle ersetzen ändert nichts"
xdotool key ctrl+s
wait_save_modal "$main" || fail "Strg+S zeigt keine Formatwahl"
xdotool key Return
wait_content "$work/haus.txt" "Boot Maus Boot" || fail "die Ersetzung ist nicht gespeichert"
wait_title "$main" "$title" || fail "nach dem Speichern noch geändert"

# The keyboard reaches "Palette anheften" too: Alt+Z opens "Zeichen", Down and Right
# open the second palette, whose first button is the pin; Enter presses it.
focus_window "$main" || fail "Hauptfenster bekommt den Fokus nicht"
open_menu "$main" z || fail "Menü »Zeichen«"
xdotool key Down
xdotool key Right
wait_palette_menu "$main" || fail "Rechts öffnet die Palette im Menü nicht"
xdotool key Return
palette=$(wait_window $app "Zeichenpalette") || fail "Enter auf »Palette anheften« öffnet keine Palette"

# The Greek palette, pinned from the "Zeichen" menu with the mouse: the title (opening
# a menu closes the pinned palette), the fifth item, then the pin button of the
# palette, which opens left of the menu in the 640-point window (there is no room right
# of it). Each step waits for what it shows, so that a slow frame cannot leave the
# click to the window that is about to close.
xdotool mousemove --window "$main" 335 10 click 1
wait_no_window $app "Zeichenpalette" || fail "ein geöffnetes Menü schließt die angeheftete Palette nicht"
xdotool mousemove --window "$main" 330 117
wait_palette_menu "$main" || fail "»Griechisch« öffnet die Palette im Menü nicht"
[ -n "${SHOT_DIR:-}" ] && import -window root "$SHOT_DIR/palette-menu.png"
xdotool mousemove --window "$main" 100 33 click 1
palette=$(wait_window $app "Zeichenpalette") || fail "kein Fenster »Zeichenpalette«"
[ -n "${SHOT_DIR:-}" ] && import -window root "$SHOT_DIR/palette.png"
# α is the first button below the first category's title; it is clicked once drawn.
wait_pixels "$palette" 16x16+18+40 -gt 10 || fail "die Palette zeigt kein α"
xdotool mousemove --window "$palette" 26 48 click 1
wait_title "$main" "$modified" || fail "ein Klick auf α fügt nichts ein"
xdotool windowfocus "$main"
xdotool key ctrl+s
wait_save_modal "$main" || fail "Strg+S zeigt keine Formatwahl"
xdotool key Return
wait_for grep -q "α" "$work/haus.txt"
grep -q "α" "$work/haus.txt" || fail "α fehlt in der Datei: $(cat "$work/haus.txt")"

# "Layout" → "Schriftart…" → "Proportional": the drawn text changes at once.
xdotool windowfocus "$main"
xdotool mousemove --window "$main" 600 300  # away from where the menu opens
sleep 0.3
shot before-font
xdotool mousemove --window "$main" 195 10 click 1
sleep 0.4
xdotool mousemove --window "$main" 220 37 click 1
sleep 0.5
xdotool mousemove --window "$main" 600 300
sleep 0.3
xdotool key Up
sleep 0.5
xdotool key Return
sleep 0.5
shot after-font
changed=$(compare -metric AE "$work/before-font.png" "$work/after-font.png" null: 2>&1)
[ "${changed%% *}" -gt 100 ] 2>/dev/null || fail "Proportional ändert die Schrift nicht ($changed)"
grep -q "monospace:false" "$work/data/orvek-editor/store.txt" 2>/dev/null ||
  { xdotool key ctrl+q; wait_exit $app; grep -q "monospace:false" "$work/data/orvek-editor/store.txt" ||
      fail "die Schriftart ist nicht gespeichert"; }
kill $app 2>/dev/null
echo OK
INNER
xvfb-run -a -s "-screen 0 1280x900x24 -nolisten tcp -noreset" bash "$work/inner.sh" "$editor" "$work" "$here"
