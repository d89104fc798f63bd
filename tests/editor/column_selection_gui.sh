#!/usr/bin/env bash
# Column selection in the real program: on a four-line file, Alt+drag from the start of
# line 1 to the start of line 4 and type "x". The title gains the modified marker, the
# text (copied with Ctrl+A, Ctrl+C and read back from the X clipboard) has an x at the
# start of every line, the window shows the change, Ctrl+S and Enter write it to the
# file, and one Ctrl+Z takes all four back. Then Ctrl+A, Ctrl+B and saving as HTML give
# a page with the text bold.
#   column_selection_gui.sh EDITOR [SHOT_DIR]
# With SHOT_DIR the screenshots are kept there. Exit status 77 (skipped) when xvfb-run,
# xdotool, xclip or ImageMagick are missing.
set -u
editor=$1 shots=${2:-}
. "$(dirname "$0")/../app/gui_lib.sh"
gui_prepare xclip import convert compare
printf 'eins\nzwei\ndrei\nvier' >"$work/four.txt"

cat >"$work/inner.sh" <<'INNER'
set -u
editor=$1 work=$2 shots=$3
export XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state" GSETTINGS_BACKEND=memory LIBGL_ALWAYS_SOFTWARE=1
name="four.txt"
plain="$name – Orvek-Editor"
modified="$name * – Orvek-Editor"
fail() { echo "FAIL: $*"; kill $app 2>/dev/null; exit 1; }
# Polls until the window's title is $1 (about 10 s); prints the last title.
wait_title() {
  local t=""
  for i in $(seq 1 100); do
    t=$(xdotool getwindowname "$win" 2>/dev/null)
    [ "$t" = "$1" ] && break
    sleep 0.1
  done
  echo "$t"
}
# The whole text as the editor holds it: select all, copy, read the X clipboard.
editor_text() {
  xdotool key ctrl+a
  xdotool key ctrl+c
  local t=""
  for i in $(seq 1 30); do
    t=$(timeout 2 xclip -o -selection clipboard 2>/dev/null) && [ -n "$t" ] && break
    sleep 0.1
  done
  printf '%s' "$t"
}
shot() { import -window "$win" "$work/$1.png"; [ -z "$shots" ] || cp "$work/$1.png" "$shots/"; }
# Pixels that differ between the screenshots $1 and $2.
differing() { compare -metric AE "$work/$1.png" "$work/$2.png" null: 2>&1 | cut -d' ' -f1; }
# Takes screenshot $2 until it differs from screenshot $1 in more than $3 pixels (about
# 10 s); prints the last count.
wait_change() {
  local n=0
  for i in $(seq 1 100); do
    shot "$2"
    n=$(differing "$1" "$2")
    [ "$n" -gt "$3" ] 2>/dev/null && break
    sleep 0.1
  done
  echo "$n"
}
# Takes screenshot $1 once the window has settled: two shots in a row differ in no
# more than a blinking caret's pixels (about 10 s at most).
shot_settled() {
  shot "$1"
  for i in $(seq 1 50); do
    sleep 0.1
    shot "$1.next"
    [ "$(differing "$1" "$1.next")" -le 50 ] 2>/dev/null && break
    cp "$work/$1.next.png" "$work/$1.png"
  done
}

"$editor" "$work/$name" 2>"$work/stderr" & app=$!
win=""
for i in $(seq 1 80); do
  for w in $(xdotool search --pid $app 2>/dev/null); do
    [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "$plain" ] && win=$w
  done
  [ -n "$win" ] && break
  sleep 0.25
done
[ -n "$win" ] || fail "kein Fenster mit dem Titel »$plain«"
xdotool windowfocus "$win" 2>/dev/null

# Where the rows are: the grey line numbers 1 to 4 in the gutter below the menu bar (the
# text starts 8 points right of their right edge; each number is centred on its 20-point
# row). Poll until the document arrived from its reader thread and was drawn.
top=24  # below the menu bar
box=""
for i in $(seq 1 50); do
  shot start
  height=$(identify -format "%h" "$work/start.png")
  box=$(convert "$work/start.png" -crop "20x$((height - 40 - top))+0+$top" +repage -fill white -fuzz 12% \
        +opaque "gray(60%)" -format "%@" info: 2>/dev/null)
  case "$box" in [1-9]*x[0-9]*+*+*) [ "${box%%x*}" -lt 20 ] && break ;; esac
  sleep 0.2
done
read -r bw bh bx by <<<"$(echo "$box" | tr 'x+' '  ')"
[ -n "${by:-}" ] || fail "keine Zeilennummern gefunden ($box)"
by=$((by + top))
glyph=$((bh - 3 * 20))
[ "$glyph" -gt 3 ] && [ "$glyph" -lt 20 ] || fail "Zeilennummern unerwartet hoch ($box)"
x=$((bx + bw + 8 + 2))
y1=$((by + glyph / 2))
y4=$((y1 + 3 * 20))
echo "Zeile 1 beginnt bei ($x, $y1), Zeile 4 bei ($x, $y4)"

# Alt+drag straight down from the start of line 1 to the start of line 4. A caret
# column draws no fill; an Alt that did not arrive (the window took the focus late)
# shows the text area's own coloured selection instead, and the drag is tried again.
alt_drag() {
  xdotool mousemove --window "$win" "$x" "$y1"
  xdotool keydown alt
  sleep 0.2
  xdotool mousedown 1
  sleep 0.2
  for y in $(seq $((y1 + 10)) 10 "$y4"); do
    xdotool mousemove --window "$win" "$x" "$y"
    sleep 0.05
  done
  sleep 0.2
  xdotool mouseup 1
  sleep 0.1
  xdotool keyup alt
  sleep 0.3
}
coloured() {
  convert "$work/$1.png" -colorspace HSL -channel G -separate +channel -threshold 30% \
    -format "%[fx:round(w*h*mean)]" info:
}
for attempt in 1 2 3; do
  alt_drag
  shot carets
  [ "$(coloured carets)" -eq 0 ] && break
  echo "Alt kam nicht an (Versuch $attempt)"
  xdotool key Escape
  xdotool click 1
  sleep 0.5
done
[ "$(coloured carets)" -eq 0 ] || fail "Alt+Ziehen ergibt keine Spalte von Schreibmarken"
xdotool type "x"
typed=$(wait_title "$modified")
echo "Titel nach dem Tippen: $typed"
[ "$typed" = "$modified" ] || fail "Titel nach dem Tippen »$typed«"
changed=$(wait_change carets typed 50)
echo "geänderte Pixel: $changed"
[ "${changed%% *}" -gt 50 ] 2>/dev/null || fail "das Fenster zeigt das Tippen nicht ($changed)"
# Escape ends the column selection, which would otherwise take the copy for itself.
xdotool key Escape
text=$(editor_text)
expected=$(printf 'xeins\nxzwei\nxdrei\nxvier')
[ "$text" = "$expected" ] || fail "Text nach dem Tippen »$text«"

# Saved with Ctrl+S and Enter ("Speichern" in the format choice): the file itself has
# an x at the start of every line.
shot_settled before_save
xdotool key ctrl+s
# The format choice opens inside the window.
wait_change before_save format_choice 500 >/dev/null
xdotool key Return
saved=$(wait_title "$plain")
[ "$saved" = "$plain" ] || fail "Titel nach dem Speichern »$saved«"
[ "$(cat "$work/$name")" = "$expected" ] || fail "Datei nach dem Speichern »$(cat "$work/$name")«"

# One undo step takes all four x's back (the document now differs from the saved file).
xdotool key ctrl+z
undone=$(wait_title "$modified")
echo "Titel nach dem Rückgängigmachen: $undone"
[ "$undone" = "$modified" ] || fail "Titel nach Strg+Z »$undone«"
text=$(editor_text)
[ "$text" = "$(printf 'eins\nzwei\ndrei\nvier')" ] || fail "Text nach Strg+Z »$text«"

# Everything bold with Ctrl+A, Ctrl+B, then "Speichern unter…" as HTML: the format
# choice's second radio button, then the save-file dialog with the suggested name.
xdotool key ctrl+a
xdotool key ctrl+b
shot_settled before_save_as
xdotool key ctrl+shift+s
wait_change before_save_as format_choice_html 500 >/dev/null
# The dialog takes keys from its second frame on: press Down until the choice moves.
for attempt in 1 2 3 4 5; do
  xdotool key Down
  [ "$(wait_change format_choice_html html_chosen 30)" -gt 30 ] 2>/dev/null && break
done
xdotool key Return
# The visible window titled exactly "Dokument speichern" (by process and title, as
# `search --name` also finds the editor's own window).
save_dialog() {
  for w in $(xdotool search --onlyvisible --pid $app 2>/dev/null); do
    [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "Dokument speichern" ] && { echo "$w"; return; }
  done
}
dialog=""
for i in $(seq 1 50); do
  dialog=$(save_dialog)
  [ -n "$dialog" ] && break
  sleep 0.2
done
[ -n "${dialog:-}" ] || fail "kein Dialog »Dokument speichern«"
for i in $(seq 1 50); do [ "$(xdotool getwindowfocus 2>/dev/null)" = "$dialog" ] && break; sleep 0.1; done
# The file chooser may drop keys until its location field is ready: type the path again
# while the dialog is still open and no file has come.
for attempt in 1 2 3; do
  xdotool key ctrl+a
  xdotool type "$work/fett.html"
  xdotool key Return
  for i in $(seq 1 25); do [ -s "$work/fett.html" ] && break 2; sleep 0.2; done
  [ -n "$(save_dialog)" ] || break
done
grep -q "<strong>eins</strong><br><strong>zwei</strong><br><strong>drei</strong><br><strong>vier</strong>" "$work/fett.html" || fail "die HTML-Seite ist nicht fett: $(cat "$work/fett.html" 2>/dev/null)"

xdotool key ctrl+q
for i in $(seq 1 40); do kill -0 $app 2>/dev/null || break; sleep 0.1; done
if kill -0 $app 2>/dev/null; then echo "FAIL: das Programm endet nicht"; kill -9 $app; exit 1; fi
echo "OK"
INNER
xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp -noreset" bash "$work/inner.sh" "$editor" "$work" "$shots"
