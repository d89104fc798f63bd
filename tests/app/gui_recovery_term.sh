#!/usr/bin/env bash
# GUI test of the session's end: SIGTERM (as at logout) while the last typing is not yet
# in a snapshot (typed well under the two seconds a snapshot waits), then kill -9 one
# second later, as a session does with what still runs. The snapshots are brought up to
# date before the quit question, so the next start restores every character.
#   gui_recovery_term.sh EDITOR
# Exit status 77 (skipped) when xvfb-run or xdotool are missing.
set -u
editor=$1
. "$(dirname "$0")/gui_lib.sh"
gui_prepare
here=$(cd "$(dirname "$0")" && pwd)

cat >"$work/inner.sh" <<'INNER'
set -u
editor=$1 work=$2 here=$3
. "$here/gui_lib.sh"
export XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state" GSETTINGS_BACKEND=memory LIBGL_ALWAYS_SOFTWARE=1
folder="$work/state/orvek-editor/recovery"
question="Nicht gespeicherte Änderungen wiederherstellen?"
fail() { echo "FAIL: $*"; ls -la "$folder" 2>/dev/null; cat "$work/stderr"; kill -9 $app 2>/dev/null; exit 1; }
journal_holds() { grep -qlF -- "$1" "$folder"/*.journal 2>/dev/null; }

for signal in TERM HUP; do
  printf 'Ende\n' >"$work/ende.txt"
  "$editor" "$work/ende.txt" 2>>"$work/stderr" & app=$!
  main=$(wait_window $app "ende.txt – Orvek-Editor") || fail "Hauptfenster"
  xdotool windowfocus "$main"
  # A first snapshot, then typing that no ordinary snapshot has taken yet.
  xdotool type "A"
  wait_for journal_holds "AEnde" || fail "keine erste Kopie"
  xdotool type "bschied"
  wait_title "$main" "ende.txt * – Orvek-Editor" || fail "Tippen ändert den Titel nicht"
  # The keys reach the document in the next frames (well within the two seconds).
  sleep 0.3
  kill -$signal $app
  wait_window $app "ende.txt – Ungespeicherte Änderungen" >/dev/null || fail "SIG$signal: keine Frage beim Beenden"
  sleep 1
  kill -9 $app; wait $app 2>/dev/null
  "$editor" 2>>"$work/stderr" & app=$!
  asked=$(wait_window $app "$question") || fail "SIG$signal: keine Frage nach dem Wiederherstellen"
  xdotool windowfocus "$asked" 2>/dev/null
  xdotool key Return
  main=$(wait_window $app "ende.txt * – Orvek-Editor") || fail "SIG$signal: das Dokument fehlt"
  xdotool windowfocus "$main"
  xdotool key ctrl+s
  wait_save_modal "$main" || fail "kein Speichern-Dialog"
  xdotool key Return
  wait_title "$main" "ende.txt – Orvek-Editor" || fail "SIG$signal: Strg+S speichert nicht"
  printf 'AbschiedEnde\n' | cmp - "$work/ende.txt" || fail "SIG$signal: wiederhergestellt: $(cat "$work/ende.txt")"
  xdotool key ctrl+q
  wait_exit $app || fail "Strg+Q beendet das Programm nicht"
  [ -z "$(ls -A "$folder")" ] || fail "nach dem Beenden bleibt etwas im Ordner"
  echo "SIG$signal: OK"
done
INNER
xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp -noreset" bash "$work/inner.sh" "$editor" "$work" "$here"
