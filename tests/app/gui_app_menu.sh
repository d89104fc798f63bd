#!/usr/bin/env bash
# GUI test: while the application menu ("Orvek-Editor") is open, by F10 or by a click,
# the text beside it stays drawn as it was, as it does for "Datei".
#   gui_app_menu.sh EDITOR
# Exit status 77 (skipped) when xvfb-run, xdotool or ImageMagick are missing
# (with CI=true: fails).
set -u
editor=$1
. "$(dirname "$0")/gui_lib.sh"
gui_prepare import convert
here=$(cd "$(dirname "$0")" && pwd)
for i in $(seq 1 40); do
  printf 'Zeile %d: Der schnelle braune Fuchs springt über den faulen Hund.\n' "$i"
done >"$work/lang.txt"

cat >"$work/inner.sh" <<'INNER'
set -u
editor=$1 work=$2 here=$3
. "$here/gui_lib.sh"
export XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state" GSETTINGS_BACKEND=memory LIBGL_ALWAYS_SOFTWARE=1
fail() { echo "FAIL: $*"; cat "$work/stderr"; kill -9 "${app:-}" 2>/dev/null; exit 1; }
"$editor" "$work/lang.txt" 2>"$work/stderr" & app=$!
main=$(wait_window $app "lang.txt – Orvek-Editor") || fail "Hauptfenster"
xdotool windowfocus "$main"
# Right of where the menus open: the text of every row.
beside=160x300+460+40
wait_pixels "$main" "$beside" -gt 500 || fail "kein Text im Fenster"
before=$(dark_pixels "$main" "$beside")

# Each way of opening a menu, then the text beside it. The menu is open once the
# pixels where it opens differ from the text there, closed once they are the text again.
pixels_are() { [ "$(dark_pixels "$main" "$1")" "$2" "$3" ]; }
check() {
  local how=$1 rect=$2 under now
  under=$(dark_pixels "$main" "$rect")
  shift 2
  "$@"
  wait_for pixels_are "$rect" -ne "$under" || fail "$how öffnet das Menü nicht"
  now=$(dark_pixels "$main" "$beside")
  [ "$now" -eq "$before" ] || fail "$how: neben dem Menü $now dunkle Pixel statt $before"
  xdotool key Escape
  wait_for pixels_are "$rect" -eq "$under" || fail "Escape schließt das Menü nach $how nicht"
}
menu=200x60+10+30
check "F10" $menu xdotool key F10
check "ein Klick auf »Orvek-Editor«" $menu xdotool mousemove --window "$main" 40 10 click 1
check "Alt+D (»Datei«)" $menu xdotool mousemove --window "$main" 600 300 key alt+d
kill $app 2>/dev/null
echo OK
INNER
xvfb-run -a -s "-screen 0 1280x900x24 -nolisten tcp -noreset" bash "$work/inner.sh" "$editor" "$work" "$here"
