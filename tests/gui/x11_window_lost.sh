#!/usr/bin/env bash
# Windows destroyed by another program: the editor logs the X errors, carries on and
# opens the window again with its document (the typed text is still there: the title
# keeps its modified marker). Both a secondary window and the main window.
#   x11_window_lost.sh EDITOR
# Exit status 77 (skipped) when xvfb-run, xdotool or xclip are missing
# (with CI=true: fails).
set -u
editor=$1
. "$(dirname "$0")/../app/gui_lib.sh"
gui_prepare xclip
printf 'Erste Datei\n' >"$work/erste.txt"
printf 'Zweite Datei\n' >"$work/zweite.txt"

cat >"$work/inner.sh" <<'INNER'
set -u
editor=$1 work=$2
export XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state" GSETTINGS_BACKEND=memory LIBGL_ALWAYS_SOFTWARE=1
"$editor" "$work/erste.txt" "$work/zweite.txt" 2>"$work/stderr" & app=$!
fail() { echo "FAIL: $*"; echo "--- stderr:"; cat "$work/stderr"; kill -9 $app 2>/dev/null; exit 1; }
# The window of this process with exactly this title, waiting up to 60 s (a bound on
# how long a failure takes: under the sanitizers on a busy machine the program is slow).
window_titled() {
  local end=$((SECONDS + 60))
  while ((SECONDS < end)); do
    for w in $(xdotool search --pid $app 2>/dev/null); do
      [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "$1" ] && { echo "$w"; return 0; }
    done
    kill -0 $app 2>/dev/null || return 1
    sleep 0.25
  done
  return 1
}
# Gives window $1 the keyboard focus and waits until it has it.
focus() {
  xdotool windowfocus "$1" 2>/dev/null
  local end=$((SECONDS + 60))
  until [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; do
    ((SECONDS < end)) || fail "Fenster $1 bekommt den Fokus nicht"
    sleep 0.1
  done
}
# Types one character into a window until its title carries the modified marker.
modify() {
  local win=$1 name=$2
  focus "$win"
  xdotool type --window "$win" "X"
  window_titled "$name * – Orvek-Editor" >/dev/null || fail "$name: Tippen kam nicht an"
}
second=$(window_titled "zweite.txt – Orvek-Editor") || fail "kein zweites Fenster"
main=$(window_titled "erste.txt – Orvek-Editor") || fail "kein Hauptfenster"
modify "$second" zweite.txt
modify "$main" erste.txt
# A copy starts GTK beside SDL, whose start replaces the X error handler: ours must be
# back in place (GDK's ends the program on some errors).
xdotool key ctrl+a
xdotool key ctrl+c
end=$((SECONDS + 60))
while ((SECONDS < end)); do
  copied=$(xclip -o -selection clipboard 2>/dev/null)
  [ "$copied" = "XErste Datei" ] && break
  sleep 0.25
done
[ "$copied" = "XErste Datei" ] || fail "kopiert: »$copied«"
for name in zweite.txt erste.txt; do
  old=$(window_titled "$name * – Orvek-Editor")
  xdotool windowclose "$old"
  new=""
  end=$((SECONDS + 60))
  while ((SECONDS < end)); do
    kill -0 $app 2>/dev/null || fail "das Programm endete, als $name von außen zerstört wurde"
    new=$(window_titled "$name * – Orvek-Editor")
    [ -n "$new" ] && [ "$new" != "$old" ] && break
    new=""
    sleep 0.25
  done
  [ -n "$new" ] || fail "$name wurde nicht wieder geöffnet"
  echo "$name: Fenster $old zerstört, neu als $new mit dem geänderten Dokument"
done
# The new windows take input as before.
focus "$(window_titled "zweite.txt * – Orvek-Editor")"
xdotool key ctrl+z
window_titled "zweite.txt – Orvek-Editor" >/dev/null || fail "das neue Fenster nimmt keine Eingaben an"
kill -0 $app 2>/dev/null || fail "das Programm lebt nicht mehr"
grep -q "X-Fehler" "$work/stderr" && echo "X-Fehler protokolliert: $(grep -c X-Fehler "$work/stderr")"
kill -9 $app
echo "OK"
INNER
# -noreset: a short-lived xdotool leaving as the last client would otherwise reset the
# server just while the program connects.
xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp -noreset" bash "$work/inner.sh" "$editor" "$work"
