#!/usr/bin/env bash
# GUI test of saving and quitting with the real GTK dialogs: Ctrl+S and Enter write the
# file, Ctrl+Q over unsaved changes asks and Escape keeps the program running, "Verwerfen"
# ends it with the saved file untouched, an unmodified window quits at once, and the file
# is in the stored recent files.
#   gui_save_quit.sh EDITOR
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
fail() { echo "FAIL: $*"; cat "$work/stderr"; kill "$app" 2>/dev/null; exit 1; }
shot() { [ -n "${SHOT_DIR:-}" ] && import -window root "$SHOT_DIR/$1.png"; true; }
printf 'Hallo\n' >"$work/brief.txt"

"$editor" "$work/brief.txt" 2>"$work/stderr" & app=$!
main=$(wait_window $app "brief.txt – Orvek-Editor") || fail "Hauptfenster"
focus_window "$main" || fail "Hauptfenster bekommt den Fokus nicht"
xdotool type "X"
wait_title "$main" "brief.txt * – Orvek-Editor" || fail "Tippen ändert den Titel nicht"

# Ctrl+S opens the format choice; Enter is "Speichern" and writes the file.
xdotool key ctrl+s
wait_save_modal "$main" || fail "Strg+S zeigt keine Formatwahl"
shot save-dialog
xdotool key Return
wait_content "$work/brief.txt" "XHallo" || fail "Strg+S, Eingabe speichert nicht"
wait_title "$main" "brief.txt – Orvek-Editor" || fail "nach dem Speichern noch geändert"
shot saved

# Unsaved changes: Ctrl+Q asks, Escape keeps the program and the changes.
xdotool type "Y"
wait_title "$main" "brief.txt * – Orvek-Editor" || fail "zweites Tippen"
xdotool key ctrl+q
question=$(wait_window $app "brief.txt – Ungespeicherte Änderungen") || fail "keine Frage nach ungespeicherten Änderungen"
shot quit-question
xdotool key Escape
wait_no_window $app "brief.txt – Ungespeicherte Änderungen"
kill -0 $app 2>/dev/null || fail "Escape hat das Programm beendet"
[ -z "$(windows_named $app "brief.txt – Ungespeicherte Änderungen" | head -n 1)" ] || { xdotool getwindowname "$question"; fail "die Frage bleibt offen"; }
[ "$(xdotool getwindowname "$main")" = "brief.txt * – Orvek-Editor" ] || fail "Änderungen nach Escape verloren"

# Ctrl+Q, "Verwerfen": the program ends, the file keeps what was saved.
focus_window "$main" || fail "Hauptfenster bekommt den Fokus nicht"
xdotool key ctrl+q
question=$(wait_window $app "brief.txt – Ungespeicherte Änderungen") || fail "keine zweite Frage"
focus_window "$question" || fail "die Frage bekommt den Fokus nicht"
xdotool key alt+v
wait_exit $app || { kill -9 $app; fail "Verwerfen beendet das Programm nicht"; }
[ "$(cat "$work/brief.txt")" = "XHallo" ] || fail "die Datei wurde verändert: $(cat "$work/brief.txt")"

# An unmodified window quits at once.
"$editor" "$work/brief.txt" 2>>"$work/stderr" & app=$!
main=$(wait_window $app "brief.txt – Orvek-Editor") || fail "Hauptfenster beim zweiten Start"
focus_window "$main" || fail "Hauptfenster bekommt den Fokus nicht"
xdotool key ctrl+q
wait_exit $app || { kill -9 $app; fail "Strg+Q beendet ein unverändertes Fenster nicht"; }
grep -q "^recent-files	.*brief.txt" "$work/data/orvek-editor/store.txt" || fail "Datei fehlt in recent-files"

# The session ends (SIGHUP, then SIGTERM) over unsaved changes: the settings are stored at
# once, the question is asked, and the file on disk stays as it was saved.
rm -f "$work/data/orvek-editor/store.txt"
"$editor" "$work/brief.txt" 2>>"$work/stderr" & app=$!
main=$(wait_window $app "brief.txt – Orvek-Editor") || fail "Hauptfenster beim dritten Start"
focus_window "$main" || fail "Hauptfenster bekommt den Fokus nicht"
xdotool type "Z"
wait_title "$main" "brief.txt * – Orvek-Editor" || fail "drittes Tippen"
for signal in HUP TERM; do
  if [ $signal = TERM ]; then
    # A changed setting ("Layout" → "Zeilenzahlen ausblenden") is what the second
    # signal has to store.
    focus_window "$main" || fail "Hauptfenster bekommt den Fokus nicht"
    choose_layout_item "$main" 4 || fail "Menü »Layout«"
    # Line 2's number goes: the setting has changed before the signal comes.
    wait_pixels "$main" 26x18+0+44 -eq 0 || fail "Zeilenzahlen ausblenden wirkt nicht"
  fi
  kill -$signal $app
  wait_window $app "brief.txt – Ungespeicherte Änderungen" >/dev/null || fail "SIG$signal fragt nicht nach ungespeicherten Änderungen"
  wait_for test -f "$work/data/orvek-editor/store.txt"
  [ -f "$work/data/orvek-editor/store.txt" ] || fail "SIG$signal speichert die Einstellungen nicht"
  kill -0 $app 2>/dev/null || fail "SIG$signal beendet das Programm mit ungespeicherten Änderungen"
  [ "$(cat "$work/brief.txt")" = "XHallo" ] || fail "SIG$signal verändert die Datei"
  xdotool key Escape
  wait_no_window $app "brief.txt – Ungespeicherte Änderungen" || fail "Escape schließt die Frage nach SIG$signal nicht"
done
grep -q "show_line_numbers:false" "$work/data/orvek-editor/store.txt" || fail "SIGTERM speichert die geänderte Einstellung nicht"
kill -9 $app
echo OK
INNER
xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp -noreset" bash "$work/inner.sh" "$editor" "$work" "$here"
