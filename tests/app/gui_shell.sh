#!/usr/bin/env bash
# GUI test of the application shell: the menu bar in every window, Ctrl+T opens a second
# window, the line-number toggle of the "Layout" menu hides the gutter in every window,
# and the setting is back after a restart.
#   gui_shell.sh EDITOR
# Exit status 77 (skipped) when xvfb-run, xdotool or ImageMagick are missing
# (with CI=true: fails).
set -u
editor=$1
. "$(dirname "$0")/gui_lib.sh"
gui_prepare import convert
here=$(cd "$(dirname "$0")" && pwd)

cat >"$work/inner.sh" <<'INNER'
set -u
editor=$1 work=$2 here=$3
. "$here/gui_lib.sh"
export XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state" GSETTINGS_BACKEND=memory LIBGL_ALWAYS_SOFTWARE=1
# Lines that start far to the right: only the gutter draws near the left edge.
printf '          eins\n          zwei\n          drei\n' >"$work/a.txt"
fail() { echo "FAIL: $*"; cat "$work/stderr"; kill "$app" 2>/dev/null; exit 1; }
MENU=640x18+0+2          # the menu bar along the top
GUTTER=26x36+0+44        # line numbers 2 and 3

"$editor" "$work/a.txt" 2>"$work/stderr" & app=$!
main=$(wait_window $app "a.txt – Orvek-Editor") || fail "Hauptfenster"
wait_pixels "$main" "$MENU" -gt 150 || fail "keine Menüleiste im Hauptfenster"
wait_pixels "$main" "$GUTTER" -gt 10 || fail "keine Zeilenzahlen"

focus_window "$main" || fail "Hauptfenster bekommt den Fokus nicht"
xdotool key ctrl+t
second=$(wait_window $app "Unbenannt – Orvek-Editor") || fail "Strg+T öffnet kein zweites Fenster"
# Side by side, so that each window's image is its own.
xdotool windowmove "$main" 0 0
xdotool windowmove "$second" 0 420
wait_pixels "$second" "$MENU" -gt 150 || fail "keine Menüleiste im zweiten Fenster"
wait_pixels "$second" 20x16+4+24 -gt 5 || fail "keine Zeilenzahl im zweiten Fenster"

# "Layout" → "Zeilenzahlen ausblenden" (the fourth item) in the main window.
# The keys go to the focused window: wait until the focus has moved there.
focus_window "$main" || fail "Hauptfenster bekommt den Fokus nicht"
choose_layout_item "$main" 4 || fail "Menü »Layout«"
[ -n "${SHOT_DIR:-}" ] && import -window root "$SHOT_DIR/after-toggle.png"
wait_pixels "$main" "$GUTTER" -eq 0 || fail "Zeilenzahlen im Hauptfenster nicht ausgeblendet"
# The second window shows line 1 only; its gutter strip of line 1 is empty too, on
# both sides of the dimmed caret, which now stands at the text's margin (x = 8).
wait_pixels "$second" 3x16+4+24 -eq 0 || fail "Zeilenzahlen im zweiten Fenster nicht ausgeblendet"
wait_pixels "$second" 13x16+11+24 -eq 0 || fail "Zeilenzahlen im zweiten Fenster nicht ausgeblendet"

focus_window "$main" || fail "Hauptfenster bekommt den Fokus nicht"
xdotool key ctrl+q
wait_exit $app || { kill -9 $app; fail "Strg+Q beendet das Programm nicht"; }
grep -q "show_line_numbers:false" "$work/data/orvek-editor/store.txt" || fail "Einstellung nicht gespeichert"

# After a restart the gutter stays hidden.
"$editor" "$work/a.txt" 2>>"$work/stderr" & app=$!
main=$(wait_window $app "a.txt – Orvek-Editor") || fail "Hauptfenster nach dem Neustart"
wait_pixels "$main" "$MENU" -gt 150 || fail "keine Menüleiste nach dem Neustart"
wait_pixels "$main" "$GUTTER" -eq 0 || fail "Zeilenzahlen nach dem Neustart wieder da"
kill $app
echo OK
INNER
xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp -noreset" bash "$work/inner.sh" "$editor" "$work" "$here"
