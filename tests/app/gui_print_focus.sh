#!/usr/bin/env bash
# GUI test under a window manager (openbox): a print takes no keyboard. A long
# document is printed to a file from one window while the user types on in another;
# every character lands in the other window, before, while and after GTK's progress
# window comes and goes, and the printed window stays as it was.
#   gui_print_focus.sh EDITOR
# Exit status 77 (skipped) when xvfb-run, xdotool, openbox or pdfinfo are missing.
set -u
editor=$1
. "$(dirname "$0")/gui_lib.sh"
gui_prepare openbox pdfinfo python3
here=$(cd "$(dirname "$0")" && pwd)

cat >"$work/inner.sh" <<'INNER'
set -u
editor=$1 work=$2 here=$3
. "$here/gui_lib.sh"
export XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state" GSETTINGS_BACKEND=memory LIBGL_ALWAYS_SOFTWARE=1
fail() { echo "FAIL: $*"; cat "$work/stderr"; kill -9 "${app:-}" "$wm" 2>/dev/null; exit 1; }
start_wm || fail "kein Fenstermanager"

# One paragraph of numbered words, 1 MB: its pages take a few seconds to print.
python3 - "$work/absatz.txt" <<'PY'
import sys
words, size, n = [], 0, 0
while size < 1_000_000:
    n += 1
    w = "w%07d" % n
    words.append(w)
    size += len(w) + 1
open(sys.argv[1], "w").write(" ".join(words))
PY
printf 'kurz' >"$work/kurz.txt"

pdf_complete() { pdfinfo "$work/output.pdf" >/dev/null 2>&1; }

cd "$work"
"$editor" "$work/absatz.txt" "$work/kurz.txt" 2>"$work/stderr" & app=$!
long=$(wait_window $app "absatz.txt – Orvek-Editor") || fail "Fenster des langen Absatzes"
short=$(wait_window $app "kurz.txt – Orvek-Editor") || fail "zweites Fenster"

xdotool windowactivate "$long" 2>/dev/null
wait_focus "$long" || fail "das Fenster des langen Absatzes bekommt den Fokus nicht"
xdotool key ctrl+p
dialog=$(wait_print_dialog "$app") || fail "Strg+P öffnet keinen Druckdialog"
wait_focus "$dialog" || fail "der Druckdialog hat den Fokus nicht"
# "Print to File" (the only printer here; the file goes to the working folder as
# output.pdf), then Print.
xdotool key Down
sleep 0.3
xdotool key Return

# The user goes to the other window and types on, a key every tenth of a second, until
# a second after the PDF is complete (GTK's progress window has gone by then).
xdotool windowactivate "$short" 2>/dev/null
wait_focus "$short" || fail "das zweite Fenster bekommt den Fokus nicht"
# No window of the program besides its two editor windows may appear meanwhile:
# GTK's progress window is presented (raised, given the keyboard) after a second, and
# when it closes the window manager gives the keyboard to the printed window.
others() {
  local w
  for w in $(windows_of "$app"); do
    [ "$w" = "$long" ] || [ "$w" = "$short" ] || [ "$w" = "$dialog" ] || echo "$w"
  done
}
typed=0 after=0 appeared=""
while [ $after -lt 10 ] && [ $typed -lt 600 ]; do
  xdotool type "a"
  typed=$((typed + 1))
  pdf_complete && after=$((after + 1))
  [ -z "$appeared" ] && appeared=$(others | head -n 1)
  sleep 0.1
done
[ -z "$appeared" ] || fail "während des Drucks erscheint ein Fenster (»$(xdotool getwindowname "$appeared" 2>/dev/null)«)"
pdf_complete || fail "der Druck endet nicht"
[ "$(xdotool getwindowfocus)" = "$short" ] ||
  fail "der Fokus ist nach dem Druck bei »$(xdotool getwindowname "$(xdotool getwindowfocus)" 2>/dev/null)«"
wait_title "$short" "kurz.txt * – Orvek-Editor" || fail "das zweite Fenster nimmt keine Eingabe an"
[ "$(xdotool getwindowname "$long")" = "absatz.txt – Orvek-Editor" ] ||
  fail "Getipptes landet im gedruckten Fenster"
# Saving asks for the format first; Return keeps plain text.
xdotool key ctrl+s
wait_save_modal "$short" || fail "kein Speichern-Dialog"
xdotool key Return
expected="$(printf 'a%.0s' $(seq 1 $typed))kurz"
wait_content "$work/kurz.txt" "$expected" ||
  fail "von $typed getippten Zeichen kamen $(($(wc -c <"$work/kurz.txt") - 4)) im zweiten Fenster an"

kill -9 $app 2>/dev/null
kill $wm 2>/dev/null
echo OK
INNER
xvfb-run -a -s "-screen 0 1280x900x24 -nolisten tcp -noreset" bash "$work/inner.sh" "$editor" "$work" "$here"
