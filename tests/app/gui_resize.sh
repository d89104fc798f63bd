#!/usr/bin/env bash
# GUI test of resizing under a private X server: a line in the middle of a long document
# is marked by typing a run of '#' at the caret (short enough for one row at every
# width used); after the window is made narrower and
# then larger (the text wraps anew each time), the marked row must still be in view.
#   gui_resize.sh EDITOR
# Exit status 77 (skipped) when xvfb-run, xdotool or ImageMagick are missing
# (with CI=true: fails).
set -u
editor=$1
. "$(dirname "$0")/gui_lib.sh"
gui_prepare import convert
# Light text that wraps differently at every width: dots and blanks, 600 lines.
for i in $(seq 1 600); do
  printf '%s\n' ". . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . ."
done >"$work/punkte.txt"

cat >"$work/inner.sh" <<'INNER'
set -u
editor=$1 work=$2
export XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state" GSETTINGS_BACKEND=memory LIBGL_ALWAYS_SOFTWARE=1
expected="punkte.txt – Orvek-Editor"
"$editor" "$work/punkte.txt" 2>"$work/stderr" & app=$!
finish() { kill -9 $app 2>/dev/null; exit "$1"; }
win=""
for i in $(seq 1 80); do
  for w in $(xdotool search --pid $app 2>/dev/null); do
    [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "$expected" ] && win=$w
  done
  [ -n "$win" ] && break
  sleep 0.25
done
[ -n "$win" ] || { echo "FAIL: kein Fenster »$expected«"; finish 1; }
xdotool windowfocus "$win" 2>/dev/null
sleep 0.5

# The number of dark pixels in the darkest pixel row of the text area: a row of '#' has
# far more than any row of dots.
darkest() {
  import -window "$win" "$work/shot.png" 2>/dev/null || { echo 0; return; }
  local w h
  read -r w h < <(identify -format "%w %h" "$work/shot.png")
  convert "$work/shot.png" -gravity South -chop 0x40 -colorspace Gray -threshold 50% -negate \
    -scale "1x${h}!" -format "%[fx:round(maxima*$w)]" info: 2>/dev/null || echo 0
}
# Waits until the marked row is in view (or gives up after about 8 s).
marked_in_view() {
  for i in $(seq 1 40); do
    d=$(darkest)
    [ "$d" -gt 160 ] && return 0
    sleep 0.2
  done
  echo "  dunkelste Pixelreihe: $d dunkle Pixel"
  return 1
}

xdotool key ctrl+End
sleep 0.3
for n in 1 2 3 4 5; do xdotool key Prior; sleep 0.2; done
xdotool type "##############################"
for i in $(seq 1 40); do
  [ "$(xdotool getwindowname "$win")" = "punkte.txt * – Orvek-Editor" ] && break
  sleep 0.1
done
marked_in_view || { echo "FAIL: die markierte Zeile ist schon vor dem Vergrößern nicht zu sehen"; finish 1; }
for size in "420 420" "1000 700" "500 260"; do
  xdotool windowsize "$win" $size
  for i in $(seq 1 40); do
    [ "$(xdotool getwindowgeometry "$win" | sed -n 's/.*Geometry: //p')" = "${size/ /x}" ] && break
    sleep 0.1
  done
  marked_in_view || { echo "FAIL: nach der Größenänderung auf ${size/ /x} ist die markierte Zeile nicht zu sehen"; finish 1; }
  echo "Größe ${size/ /x}: markierte Zeile sichtbar"
done
kill -9 $app 2>/dev/null
echo "OK"
INNER
xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp -noreset" bash "$work/inner.sh" "$editor" "$work"
