#!/usr/bin/env bash
# How the editor's windows look to the desktop: ordinary X tools find them by name,
# every window has the class local.orvek-menu, several windows cascade on the screen,
# and the main window opens where it was left (an off-screen place is brought back).
#   x11_identity.sh EDITOR
# Exit status 77 (skipped) when xvfb-run, xdotool or xprop are missing
# (with CI=true: fails).
set -u
editor=$1
. "$(dirname "$0")/../app/gui_lib.sh"
gui_prepare xprop
for name in eins zwei drei; do printf '%s\n' "$name" >"$work/$name.txt"; done

cat >"$work/inner.sh" <<'INNER'
set -u
editor=$1 work=$2
export XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state" GSETTINGS_BACKEND=memory LIBGL_ALWAYS_SOFTWARE=1
store="$work/data/orvek-editor/store.txt"
fail() { echo "FAIL: $*"; [ -f "$work/stderr" ] && { echo "--- stderr:"; cat "$work/stderr"; }; kill -9 $app 2>/dev/null; exit 1; }
start() {
  "$editor" "$@" 2>"$work/stderr" & app=$!
}
# The deadlines below only bound how long a failure takes: under the sanitizers on a
# busy machine a start or an end can take many seconds.
window_titled() {
  local end=$((SECONDS + 60))
  while ((SECONDS < end)); do
    for w in $(xdotool search --pid $app 2>/dev/null); do
      [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "$1" ] && { echo "$w"; return 0; }
    done
    sleep 0.25
  done
  return 1
}
position() { xdotool getwindowgeometry "$1" | awk '/Position/ { split($2, p, ","); print p[1], p[2] }'; }
size() { xdotool getwindowgeometry "$1" | awk '/Geometry/ { split($2, s, "x"); print s[1], s[2] }'; }
quit() {
  kill -TERM $app
  local end=$((SECONDS + 60))
  while ((SECONDS < end)); do kill -0 $app 2>/dev/null || return 0; sleep 0.1; done
  fail "das Programm endet nicht"
}
# Waits until the X server reports window $1 at position $2 and size $3.
placed() {
  local end=$((SECONDS + 60))
  while ((SECONDS < end)); do
    [ "$(position "$1")" = "$2" ] && [ "$(size "$1")" = "$3" ] && return 0
    sleep 0.1
  done
  return 1
}

# Three windows: found by name, class set, each one title bar below and right of the last.
start "$work/eins.txt" "$work/zwei.txt" "$work/drei.txt"
declare -a wins
for name in eins zwei drei; do
  w=$(window_titled "$name.txt – Orvek-Editor") || fail "kein Fenster für $name.txt"
  wins+=("$w")
done
found=$(xdotool search --name Orvek-Editor)
for w in "${wins[@]}"; do
  grep -qx "$w" <<<"$found" || fail "xdotool search --name findet Fenster $w nicht"
  class=$(xprop -id "$w" WM_CLASS)
  [ "$class" = 'WM_CLASS(STRING) = "local.orvek-menu", "local.orvek-menu"' ] || fail "Fenster $w: $class"
  xprop -id "$w" WM_NAME | grep -q 'WM_NAME(UTF8_STRING) = "' || fail "WM_NAME von $w: $(xprop -id "$w" WM_NAME)"
done
read -r x0 y0 <<<"$(position "${wins[0]}")"
read -r x1 y1 <<<"$(position "${wins[1]}")"
read -r x2 y2 <<<"$(position "${wins[2]}")"
echo "Fenster bei ($x0,$y0) ($x1,$y1) ($x2,$y2)"
[ $((x1 - x0)) -gt 0 ] && [ $((x1 - x0)) -eq $((y1 - y0)) ] || fail "das zweite Fenster liegt nicht versetzt"
[ $((x2 - x1)) -eq $((x1 - x0)) ] && [ $((y2 - y1)) -eq $((y1 - y0)) ] || fail "das dritte Fenster liegt nicht versetzt"
# Moved and resized, the main window opens there at the next start.
xdotool windowmove --sync "${wins[0]}" 40 60
xdotool windowsize --sync "${wins[0]}" 700 450
placed "${wins[0]}" "40 60" "700 450" || fail "das Fenster lässt sich nicht verschieben"
# The program takes the place from the window's configure events; they arrive before
# the signal's quit event, which SDL queues after the X events of the same pump.
quit
grep -q "^main-window	(x:40,y:60,width:700,height:450)$" "$store" || fail "gespeichert: $(grep main-window "$store")"
start
main=$(window_titled "Unbenannt – Orvek-Editor") || fail "kein Hauptfenster beim zweiten Start"
[ "$(position "$main")" = "40 60" ] && [ "$(size "$main")" = "700 450" ] ||
  fail "Hauptfenster bei $(position "$main"), $(size "$main") statt 40 60, 700 450"
echo "Hauptfenster wieder bei 40,60 mit 700×450"
quit
# A place on a screen that is gone: the window comes back onto this screen (1024×768).
sed -i 's/^main-window\t.*/main-window\t(x:3000,y:-900,width:700,height:450)/' "$store"
start
main=$(window_titled "Unbenannt – Orvek-Editor") || fail "kein Hauptfenster beim dritten Start"
read -r x y <<<"$(position "$main")"
[ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + 700)) -le 1024 ] && [ $((y + 450)) -le 768 ] ||
  fail "Hauptfenster bei $x,$y liegt nicht auf dem Bildschirm"
echo "Hauptfenster von (3000,-900) zurück auf den Bildschirm: $x,$y"
quit
echo "OK"
INNER
# -noreset: a short-lived xdotool leaving as the last client would otherwise reset the
# server just while the program connects.
xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp -noreset" bash "$work/inner.sh" "$editor" "$work"
