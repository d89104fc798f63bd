#!/usr/bin/env bash
# GUI test of recovery after a kill: typing is kept in a snapshot, `kill -9` ends the
# editor, the next start asks and Enter restores the document modified in its window,
# and Ctrl+S writes exactly what was typed to the original file. The same for an
# untitled window and for a document with every emphasis (its styles restored). A
# second editor started while the first runs offers nothing; save-all and a clean quit
# leave the recovery folder empty.
#   gui_recovery.sh EDITOR FIXTURE_WITH_EVERY_EMPHASIS
# Exit status 77 (skipped) when xvfb-run, xdotool or python3 are missing.
set -u
editor=$1 fixture=$2
. "$(dirname "$0")/gui_lib.sh"
gui_prepare python3
here=$(cd "$(dirname "$0")" && pwd)

cat >"$work/inner.sh" <<'INNER'
set -u
editor=$1 fixture=$2 work=$3 here=$4
. "$here/gui_lib.sh"
export XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state" GSETTINGS_BACKEND=memory LIBGL_ALWAYS_SOFTWARE=1
folder="$work/state/orvek-editor/recovery"
question="Nicht gespeicherte Änderungen wiederherstellen?"
fail() { echo "FAIL: $*"; ls -la "$folder" 2>/dev/null; cat "$work/stderr"; kill -9 $app 2>/dev/null; exit 1; }

# Waits until a snapshot in the folder (a base or a journal) holds the text $1.
snapshot_holds() { grep -qlF -- "$1" "$folder"/*.snapshot "$folder"/*.journal 2>/dev/null; }
wait_snapshot() { wait_for snapshot_holds "$1"; }
# Waits until the folder holds no snapshot (locks of running editors may remain).
no_snapshot() { ! ls "$folder"/*.snapshot "$folder"/*.journal >/dev/null 2>&1; }
wait_no_snapshot() { wait_for no_snapshot; }
# Starts the editor (arguments: files), kills it with SIGKILL once the typing has
# reached a snapshot; then the next start answers the question with Enter.
kill_hard() { kill -9 $app; wait $app 2>/dev/null; }
restart_and_restore() {
  "$editor" 2>>"$work/stderr" & app=$!
  asked=$(wait_window $app "$question") || fail "keine Frage nach dem Wiederherstellen"
  xdotool windowfocus "$asked" 2>/dev/null
  xdotool key Return
}
# Ctrl+S in window $1, Enter in the format choice.
save() {
  xdotool windowfocus "$1"
  xdotool key ctrl+s
  wait_save_modal "$1" || fail "kein Speichern-Dialog"
  xdotool key Return
}

# 1. A file: typed, killed, restored, saved byte for byte.
printf 'Hallo\n' >"$work/brief.txt"
"$editor" "$work/brief.txt" 2>"$work/stderr" & app=$!
main=$(wait_window $app "brief.txt – Orvek-Editor") || fail "Hauptfenster"
xdotool windowfocus "$main"
xdotool type "X"
wait_title "$main" "brief.txt * – Orvek-Editor" || fail "Tippen ändert den Titel nicht"
wait_snapshot "XHallo" || fail "keine Wiederherstellungskopie nach dem Tippen"
[ "$(stat -c %a "$folder")" = 700 ] || fail "Ordner mit Modus $(stat -c %a "$folder")"
for f in "$folder"/*; do [ "$(stat -c %a "$f")" = 600 ] || fail "$f mit Modus $(stat -c %a "$f")"; done
kill_hard
restart_and_restore
main=$(wait_window $app "brief.txt * – Orvek-Editor") || fail "das wiederhergestellte Dokument fehlt"
save "$main"
wait_title "$main" "brief.txt – Orvek-Editor" || fail "Strg+S speichert das wiederhergestellte Dokument nicht"
printf 'XHallo\n' | cmp - "$work/brief.txt" || fail "die Datei enthält nicht genau das Getippte"
wait_no_snapshot || fail "die Kopie bleibt nach dem Speichern"
xdotool key ctrl+q
wait_exit $app || fail "Strg+Q beendet das Programm nicht"
[ -z "$(ls -A "$folder")" ] || fail "nach dem Beenden bleibt etwas im Ordner"
echo "Datei: OK"

# 2. An untitled window: restored as "Unbenannt", saved under a chosen name.
"$editor" 2>>"$work/stderr" & app=$!
main=$(wait_window $app "Unbenannt – Orvek-Editor") || fail "Hauptfenster ohne Datei"
xdotool windowfocus "$main"
xdotool type "neu"
wait_title "$main" "Unbenannt * – Orvek-Editor" || fail "Tippen ohne Datei"
wait_snapshot "neu" || fail "keine Kopie des unbenannten Dokuments"
kill_hard
restart_and_restore
main=$(wait_window $app "Unbenannt * – Orvek-Editor") || fail "das unbenannte Dokument fehlt"
save "$main"
chooser=$(wait_window $app "Dokument speichern") || fail "kein Speicherdialog"
xdotool windowfocus "$chooser" 2>/dev/null
xdotool key ctrl+a
xdotool type "$work/neu.txt"
for i in $(seq 1 10); do
  xdotool key Return
  for j in $(seq 1 20); do [ -f "$work/neu.txt" ] && break 2; sleep 0.1; done
done
wait_title "$main" "neu.txt – Orvek-Editor" || fail "das unbenannte Dokument wurde nicht gespeichert"
printf 'neu' | cmp - "$work/neu.txt" || fail "neu.txt enthält nicht genau das Getippte"
xdotool key ctrl+q
wait_exit $app || fail "Strg+Q nach dem unbenannten Dokument"
[ -z "$(ls -A "$folder")" ] || fail "nach dem zweiten Beenden bleibt etwas im Ordner"
echo "Unbenannt: OK"

# 3. Every emphasis: the restored document keeps every style.
cp "$fixture" "$work/emphasis.html"
"$editor" dump "$work/emphasis.html" >"$work/before.json" || fail "dump vorher"
"$editor" "$work/emphasis.html" 2>>"$work/stderr" & app=$!
main=$(wait_window $app "emphasis.html – Orvek-Editor") || fail "Hauptfenster mit Hervorhebungen"
xdotool windowfocus "$main"
xdotool type "X"
wait_title "$main" "emphasis.html * – Orvek-Editor" || fail "Tippen in den Hervorhebungen"
wait_snapshot "XNormal" || fail "keine Kopie des Dokuments mit Hervorhebungen"
kill_hard
restart_and_restore
main=$(wait_window $app "emphasis.html * – Orvek-Editor") || fail "das Dokument mit Hervorhebungen fehlt"
save "$main"
# An imported file is replaced only after a confirmation (Enter: OK).
confirm=$(wait_window $app "Importierte Datei ersetzen?") || fail "keine Frage vor dem Ersetzen"
xdotool windowfocus "$confirm" 2>/dev/null
xdotool key Return
wait_title "$main" "emphasis.html – Orvek-Editor" || fail "das Dokument mit Hervorhebungen wurde nicht gespeichert"
"$editor" dump "$work/emphasis.html" >"$work/after.json" || fail "dump nachher"
python3 - "$work/before.json" "$work/after.json" <<'PY' || fail "Hervorhebungen verloren"
import json, sys
def chars(path):
    out = []
    for run in json.load(open(path)):
        out += [(c, run["style"]) for c in run["text"]]
    return out
before, after = chars(sys.argv[1]), chars(sys.argv[2])
assert after[0][0] == "X", after[:3]
assert after[1:] == before, "styles differ"
assert {s for _, s in before} >= {1, 2, 4, 8, 16, 32, 64, 128}, "the fixture lacks a style"
PY
xdotool key ctrl+q
wait_exit $app || fail "Strg+Q nach den Hervorhebungen"
echo "Hervorhebungen: OK"

# 4. A second editor started while the first runs offers nothing of the first's.
printf 'eins\n' >"$work/eins.txt"
"$editor" "$work/eins.txt" 2>>"$work/stderr" & app=$!
main=$(wait_window $app "eins.txt – Orvek-Editor") || fail "erstes Programm"
xdotool windowfocus "$main"
xdotool type "Z"
wait_snapshot "Zeins" || fail "keine Kopie im ersten Programm"
"$editor" 2>>"$work/stderr" & second=$!
wait_window $second "Unbenannt – Orvek-Editor" >/dev/null || fail "zweites Programm"
# The question would come with the first frames; a few seconds of frames without it.
for i in $(seq 1 15); do
  [ -z "$(windows_named $second "$question")" ] || fail "das zweite Programm bietet die Kopie des ersten an"
  sleep 0.2
done
kill $second; wait $second 2>/dev/null
wait_snapshot "Zeins" || fail "das zweite Programm hat die Kopie des ersten entfernt"

# 5. "Alle speichern" leaves no snapshot, the clean quit leaves the folder empty.
xdotool windowfocus "$main"
xdotool key ctrl+alt+s
wait_title "$main" "eins.txt – Orvek-Editor" || fail "Alle speichern speichert nicht"
wait_no_snapshot || fail "nach Alle speichern bleibt eine Kopie"
# Typed again, then quit with "Verwerfen": a discarded document leaves nothing either.
xdotool type "Q"
wait_snapshot "ZQeins" || fail "keine Kopie nach erneutem Tippen"
xdotool key ctrl+q
unsaved=$(wait_window $app "eins.txt – Ungespeicherte Änderungen") || fail "keine Frage beim Beenden"
xdotool windowfocus "$unsaved" 2>/dev/null
xdotool key alt+v
wait_exit $app || fail "Verwerfen beendet das Programm nicht"
[ -z "$(ls -A "$folder")" ] || fail "nach dem Beenden mit Verwerfen bleibt etwas im Ordner"
echo OK
INNER
xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp -noreset" bash "$work/inner.sh" "$editor" "$fixture" "$work" "$here"
