#!/usr/bin/env bash
# GUI smoke test: starts the editor on a fixture inside a private X server, checks the
# window title, that text was drawn, that typing marks the title as modified and undoing
# clears the mark, and that the display settings were stored at exit.
#   gui_smoke.sh EDITOR FIXTURE
# Exit status 77 (skipped) when xvfb-run, xdotool or ImageMagick are missing.
set -u
editor=$1 fixture=$2
. "$(dirname "$0")/gui_lib.sh"
gui_prepare import convert

cat >"$work/inner.sh" <<'INNER'
set -u
editor=$1 fixture=$2 work=$3
export XDG_DATA_HOME="$work/data" GSETTINGS_BACKEND=memory LIBGL_ALWAYS_SOFTWARE=1
expected="$(basename "$fixture") – Orvek-Editor"
"$editor" "$fixture" 2>"$work/stderr" & app=$!
win=""
for i in $(seq 1 80); do
  for w in $(xdotool search --pid $app 2>/dev/null); do
    [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "$expected" ] && win=$w
  done
  [ -n "$win" ] && break
  sleep 0.25
done
if [ -z "$win" ]; then
  echo "FAIL: kein Fenster mit dem Titel »$expected«"
  for w in $(xdotool search --pid $app 2>/dev/null); do echo "  gefunden: $(xdotool getwindowname $w)"; done
  kill $app 2>/dev/null; exit 1
fi
title=$(xdotool getwindowname "$win")
echo "Titel: $title"
# The document arrives from its reader thread, then a frame draws it: poll for text
# pixels, clearly darker than the light background.
dark=0
for i in $(seq 1 100); do
  import -window "$win" "$work/shot.png"
  dark=$(convert "$work/shot.png" -colorspace Gray -threshold 50% -format "%[fx:round(w*h*(1-mean))]" info:)
  [ "$dark" -gt 2500 ] && break
  sleep 0.1
done
echo "dunkle Pixel: $dark"
# Typing into the window changes the document: the title gains the marker " *".
xdotool windowfocus "$win" 2>/dev/null
for i in $(seq 1 50); do [ "$(xdotool getwindowfocus 2>/dev/null)" = "$win" ] && break; sleep 0.1; done
xdotool type "H"
typed=""
for i in $(seq 1 40); do
  typed=$(xdotool getwindowname "$win")
  [ "$typed" = "$(basename "$fixture") * – Orvek-Editor" ] && break
  sleep 0.1
done
echo "Titel nach dem Tippen: $typed"
# Undo takes the typing back: the marker goes (and nothing is left to ask about at exit).
xdotool key ctrl+z
undone=""
for i in $(seq 1 40); do
  undone=$(xdotool getwindowname "$win")
  [ "$undone" = "$expected" ] && break
  sleep 0.1
done
echo "Titel nach dem Rückgängigmachen: $undone"
kill -TERM $app
for i in $(seq 1 40); do kill -0 $app 2>/dev/null || break; sleep 0.1; done
if kill -0 $app 2>/dev/null; then echo "FAIL: das Programm endet nicht"; kill -9 $app; exit 1; fi
[ "$title" = "$expected" ] || { echo "FAIL: Titel »$title«"; exit 1; }
[ "$dark" -gt 2500 ] || { echo "FAIL: kaum Text gezeichnet ($dark Pixel)"; exit 1; }
[ "$typed" = "$(basename "$fixture") * – Orvek-Editor" ] || { echo "FAIL: Titel nach dem Tippen »$typed«"; exit 1; }
[ "$undone" = "$expected" ] || { echo "FAIL: Titel nach dem Rückgängigmachen »$undone«"; exit 1; }
grep -q "^editor-layout	(monospace:true," "$work/data/orvek-editor/store.txt" ||
  { echo "FAIL: editor-layout nicht gespeichert"; cat "$work/stderr"; exit 1; }
echo "OK"
INNER
xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" bash "$work/inner.sh" "$editor" "$fixture" "$work"
