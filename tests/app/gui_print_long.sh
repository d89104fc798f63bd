#!/usr/bin/env bash
# GUI test of printing a long document without freezing: a 2 MB single paragraph is
# printed to a file from one window while another window takes typing; the PDF holds
# the whole text in order, and the frame times during the print are reported (taken
# from the editor's frame log). Escape in the printed window then cancels a second
# print (GTK's own progress window is never shown: it would take the keyboard), and a
# print after that is accepted again.
#   gui_print_long.sh EDITOR
# Exit status 77 (skipped) when xvfb-run, xdotool or pdftotext are missing.
set -u
editor=$1
. "$(dirname "$0")/gui_lib.sh"
gui_prepare pdftotext pdfinfo python3
here=$(cd "$(dirname "$0")" && pwd)

cat >"$work/inner.sh" <<'INNER'
set -u
editor=$1 work=$2 here=$3
. "$here/gui_lib.sh"
export XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state" GSETTINGS_BACKEND=memory LIBGL_ALWAYS_SOFTWARE=1
export ORVEK_FRAME_LOG="$work/frames"
fail() { echo "FAIL: $*"; cat "$work/stderr"; kill -9 "$app" 2>/dev/null; exit 1; }
uptime_now() { cut -d' ' -f1 /proc/uptime; }

# One paragraph of numbered words, 2 MB, no line feed.
python3 - "$work/absatz.txt" <<'PY'
import sys
words, size, n = [], 0, 0
while size < 2_000_000:
    n += 1
    w = "w%07d" % n
    words.append(w)
    size += len(w) + 1
open(sys.argv[1], "w").write(" ".join(words))
PY
printf 'kurz' >"$work/kurz.txt"

# Chooses "Print to File" (the only printer here; the file goes to the working folder
# as output.pdf) and prints.
print_to_file() {
  xdotool windowfocus "$1"
  xdotool key Down
  sleep 0.3
  xdotool key Return
}
# GTK's progress window: a window besides the editor windows and the dialog $dialog
# (closed by now).
progress_window() {
  local w
  for w in $(windows_of "$app"); do
    [ "$w" = "$dialog" ] && continue
    case "$(xdotool getwindowname "$w" 2>/dev/null)" in *Orvek-Editor) ;; *) echo "$w"; return ;; esac
  done
}
pdf_complete() { pdfinfo "$work/output.pdf" >/dev/null 2>&1; }

cd "$work"
start=$(uptime_now)
"$editor" "$work/absatz.txt" "$work/kurz.txt" 2>"$work/stderr" & app=$!
long=$(wait_window $app "absatz.txt – Orvek-Editor") || fail "Fenster des langen Absatzes"
short=$(wait_window $app "kurz.txt – Orvek-Editor") || fail "zweites Fenster"

xdotool windowfocus "$long"
xdotool key ctrl+p
dialog=$(wait_print_dialog "$app") || fail "Strg+P öffnet keinen Druckdialog"
print_to_file "$dialog"
printing=$(uptime_now)

# The other window takes typing while the pages are laid out and drawn.
xdotool windowfocus "$short"
xdotool type "abc"
wait_title "$short" "kurz.txt * – Orvek-Editor" || fail "das zweite Fenster nimmt während des Drucks keine Eingabe an"
pdf_complete && fail "der Druck war schon fertig, bevor das zweite Fenster die Eingabe zeigte"
# Saving asks for the format first; Return keeps plain text.
xdotool key ctrl+s
sleep 0.5
xdotool key Return
wait_content "$work/kurz.txt" "abckurz" || fail "die Eingabe während des Drucks fehlt in der gespeicherten Datei"

for i in $(seq 1 600); do pdf_complete && break; sleep 0.2; done
pdf_complete || fail "der Druck endet nicht (output.pdf unvollständig)"
done_at=$(uptime_now)
pdftotext -enc UTF-8 "$work/output.pdf" "$work/gedruckt.txt" || fail "pdftotext"
tr -s ' \n\f' '\n\n\n' <"$work/gedruckt.txt" | grep . >"$work/gedruckt.words"
tr ' ' '\n' <"$work/absatz.txt" | grep . >"$work/absatz.words"
cmp -s "$work/gedruckt.words" "$work/absatz.words" ||
  fail "das PDF enthält nicht den ganzen Text in seiner Reihenfolge ($(wc -l <"$work/gedruckt.words") von $(wc -l <"$work/absatz.words") Wörtern)"

# A second print, cancelled by Escape in the printed window while its pages are laid
# out (Escape before the print has begun does nothing, so it is pressed a few times);
# one after it is accepted.
dialog=none
rm -f "$work/output.pdf"
xdotool windowfocus "$long"
xdotool key ctrl+p
dialog=$(wait_print_dialog "$app") || fail "nach dem Druck öffnet Strg+P keinen Druckdialog"
print_to_file "$dialog"
for i in $(seq 1 100); do [ -z "$(print_dialog "$app")" ] && break; sleep 0.1; done
xdotool windowfocus "$long"
for i in $(seq 1 10); do xdotool key Escape; sleep 0.2; done
[ -z "$(progress_window)" ] || fail "GTK zeigt ein Fortschrittsfenster"
sleep 2
pdf_complete && fail "der abgebrochene Druck wurde doch fertig geschrieben"
xdotool windowfocus "$long"
xdotool key ctrl+p
dialog=$(wait_print_dialog "$app") || fail "nach dem Abbruch öffnet Strg+P keinen Druckdialog"
xdotool windowfocus "$dialog"
xdotool key Escape

xdotool windowfocus "$long"
xdotool key ctrl+q
wait_exit $app || fail "Strg+Q beendet das Programm nicht"

# Frame times while the first print ran (a second of margin at both ends for the
# start of the frame clock). The moving bar asks for a frame every 33 ms, so the gap
# between two frame starts is what one turn of the loop took; on a loaded machine that
# includes waiting for the processor, so the main thread's CPU time per frame (the
# log's second column: drawing, input and the print's slices) is reported beside it.
python3 - "$work/frames" "$start" "$printing" "$done_at" <<'PY' || fail "Bilder während des Drucks"
import sys
log, start, printing, done = sys.argv[1], *map(float, sys.argv[2:])
frames = [tuple(map(float, l.split())) for l in open(log) if not l.startswith("exit")]
lo, hi = printing - start + 1.0, done - start - 1.0
inside = [(f[0], f[1]) for f in frames if lo <= f[0] <= hi]  # a third column: windows drawn
gaps = sorted((b[0] - a[0]) * 1000 for a, b in zip(inside, inside[1:]))
cpus = sorted(cpu for _, cpu in inside[1:])
if len(gaps) < 10:
    sys.exit(f"nur {len(gaps)} Bilder in {hi - lo:.1f} s Druck")
def figures(values):
    return f"Median {values[len(values)//2]:.0f} ms, 95 % {values[int(len(values)*0.95)]:.0f} ms, höchstens {values[-1]:.0f} ms"
print(f"Druck {done - printing:.1f} s, {len(gaps)} Bilder; Abstand {figures(gaps)}; CPU je Bild {figures(cpus)}")
# A frame loop held by the print would show seconds; the bound leaves room for a
# loaded machine.
if gaps[-1] > 1500:
    sys.exit(f"ein Bildabstand von {gaps[-1]:.0f} ms")
PY
echo OK
INNER
xvfb-run -a -s "-screen 0 1280x900x24 -nolisten tcp -noreset" bash "$work/inner.sh" "$editor" "$work" "$here"
