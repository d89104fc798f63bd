#!/usr/bin/env bash
# GUI smoke test: starts the editor on a fixture inside a private X server, checks the
# window title, that text was drawn, that typing marks the title as modified and undoing
# clears the mark, and that the display settings were stored at exit.
#   gui_smoke.sh EDITOR FIXTURE
# Exit status 77 (skipped) when xvfb-run, xdotool or ImageMagick are missing
# (with CI=true: fails).
set -u
editor=$1 fixture=$2
. "$(dirname "$0")/gui_lib.sh"
gui_prepare import convert
here=$(cd "$(dirname "$0")" && pwd)

cat >"$work/inner.sh" <<'INNER'
set -u
editor=$1 fixture=$2 work=$3 here=$4
. "$here/gui_lib.sh"
export XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state" GSETTINGS_BACKEND=memory LIBGL_ALWAYS_SOFTWARE=1
expected="$(basename "$fixture") – Orvek-Editor"
"$editor" "$fixture" 2>"$work/stderr" & app=$!
win=$(wait_window $app "$expected") || { kill $app 2>/dev/null; exit 1; }
title=$(xdotool getwindowname "$win")
echo "Titel: $title"
# The document arrives from its reader thread, then a frame draws it: poll for text
# pixels, clearly darker than the light background.
dark=0
end=$((SECONDS + GUI_WAIT))
while ((SECONDS < end)); do
  import -window "$win" "$work/shot.png"
  dark=$(convert "$work/shot.png" -colorspace Gray -threshold 50% -format "%[fx:round(w*h*(1-mean))]" info:)
  [ "$dark" -gt 2500 ] && break
  sleep 0.1
done
echo "dunkle Pixel: $dark"
# Typing into the window changes the document: the title gains the marker " *".
xdotool windowfocus "$win" 2>/dev/null
wait_focus "$win"
xdotool type "H"
wait_title "$win" "$(basename "$fixture") * – Orvek-Editor"
typed=$(xdotool getwindowname "$win")
echo "Titel nach dem Tippen: $typed"
# Undo takes the typing back: the marker goes (and nothing is left to ask about at exit).
xdotool key ctrl+z
wait_title "$win" "$expected"
undone=$(xdotool getwindowname "$win")
echo "Titel nach dem Rückgängigmachen: $undone"
kill -TERM $app
if ! wait_exit $app; then echo "FAIL: das Programm endet nicht"; kill -9 $app; exit 1; fi
[ "$title" = "$expected" ] || { echo "FAIL: Titel »$title«"; exit 1; }
[ "$dark" -gt 2500 ] || { echo "FAIL: kaum Text gezeichnet ($dark Pixel)"; exit 1; }
[ "$typed" = "$(basename "$fixture") * – Orvek-Editor" ] || { echo "FAIL: Titel nach dem Tippen »$typed«"; exit 1; }
[ "$undone" = "$expected" ] || { echo "FAIL: Titel nach dem Rückgängigmachen »$undone«"; exit 1; }
grep -q "^editor-layout	(monospace:true," "$work/data/orvek-editor/store.txt" ||
  { echo "FAIL: editor-layout nicht gespeichert"; cat "$work/stderr"; exit 1; }
echo "OK"
INNER
xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp -noreset" bash "$work/inner.sh" "$editor" "$fixture" "$work" "$here"
