#!/usr/bin/env bash
# GUI test of the desktop's interface scale under a private X server: with "Xft.dpi: 192"
# in the X resources (what GNOME sets at 200 %), with GDK_SCALE=2 as well, and with
# "Xft.dpi: 144", the main window opens at its size in points times the factor and its
# menu bar text covers the factor squared as many pixels as at scale 1. Under openbox at
# scale 2 a resized and moved window opens again at exactly that place and size.
#   gui_hidpi.sh EDITOR
# Exit status 77 (skipped) when xvfb-run, xdotool, xrdb, openbox or ImageMagick are
# missing (with CI=true: fails).
set -u
editor=$1
. "$(dirname "$0")/gui_lib.sh"
gui_prepare xrdb openbox import convert
here=$(cd "$(dirname "$0")" && pwd)

cat >"$work/inner.sh" <<'INNER'
set -u
editor=$1 work=$2 here=$3
. "$here/gui_lib.sh"
export GSETTINGS_BACKEND=memory LIBGL_ALWAYS_SOFTWARE=1
unset GDK_SCALE GDK_DPI_SCALE
title="Unbenannt – Orvek-Editor"
fail() { echo "FAIL: $*"; cat "$work/stderr" 2>/dev/null; kill -9 "$app" ${wm:-} 2>/dev/null; exit 1; }
geometry() { xdotool getwindowgeometry "$1" | sed -n 's/.*Geometry: //p'; }
position() { xdotool getwindowgeometry "$1" | sed -n 's/.*Position: \([0-9]*,[0-9]*\).*/\1/p'; }
geometry_is() { [ "$(geometry "$1")" = "$2" ]; }

# Starts the editor with the X resources $1 and the environment after it; sets $app and
# $main.
start() {
  printf '%s\n' "$1" | xrdb -load -
  shift
  env "$@" XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state" "$editor" 2>"$work/stderr" & app=$!
  main=$(wait_window $app "$title") || fail "kein Hauptfenster"
}
stop() { kill -9 "$app" 2>/dev/null; wait "$app" 2>/dev/null; rm -rf "$work/data" "$work/state"; }
# Dark pixels of the menu bar's text: the top $1 rows of the main window.
menu_ink() { dark_pixels "$main" "$(geometry "$main" | cut -dx -f1)x$1+0+0"; }

# 1. Scale 1: the size and the menu text to compare with.
start "Xft.antialias: 1"
wait_for geometry_is "$main" 640x400 || fail "bei Maßstab 1 $(geometry "$main") statt 640x400"
wait_pixels "$main" 640x20+0+0 -gt 100 || fail "keine Menüleiste"
ink1=$(menu_ink 20)
stop
echo "Maßstab 1: 640x400, Menütext $ink1 Pixel"

# 2. The factor 2 from Xft.dpi alone, and with GDK_SCALE: twice the size, four times the
# ink; 1.5 from Xft.dpi 144.
for setting in "2 1280x800 Xft.dpi: 192" "2 1280x800 Xft.dpi: 192|GDK_SCALE=2" "1.5 960x600 Xft.dpi: 144"; do
  factor=${setting%% *}
  rest=${setting#* }
  size=${rest%% *}
  rest=${rest#* }
  resources=${rest%%|*}
  environment=()
  [ "$rest" != "$resources" ] && environment=("${rest#*|}")
  start "$resources" "${environment[@]}"
  wait_for geometry_is "$main" "$size" || fail "bei »$setting« $(geometry "$main") statt $size"
  band=$(awk "BEGIN { print int(20 * $factor) }")
  wait_pixels "$main" "$(echo "$size" | cut -dx -f1)x$band+0+0" -gt 100 || fail "keine Menüleiste bei »$setting«"
  ink=$(menu_ink "$band")
  low=$(awk "BEGIN { print int($ink1 * $factor * $factor * 0.7) }")
  high=$(awk "BEGIN { print int($ink1 * $factor * $factor * 1.3) }")
  [ "$ink" -ge "$low" ] && [ "$ink" -le "$high" ] ||
    fail "bei »$setting« hat der Menütext $ink Pixel (erwartet $low bis $high)"
  stop
  echo "»$setting«: $size, Menütext $ink Pixel"
done

# 3. Under a window manager at scale 2: a window resized and moved opens there again.
start_wm || fail "kein Fenstermanager"
start "Xft.dpi: 192" GDK_SCALE=2
xdotool windowsize "$main" 1500 900
wait_for geometry_is "$main" 1500x900 || fail "die Größe 1500x900 kommt nicht an"
xdotool windowmove "$main" 150 120
sleep 1
placed=$(position "$main")
xdotool windowactivate "$main" 2>/dev/null
wait_focus "$main" || fail "das Fenster bekommt den Fokus nicht"
xdotool key ctrl+q
wait_exit "$app" || fail "Strg+Q beendet das Programm nicht"
printf 'Xft.dpi: 192\n' | xrdb -load -
env GDK_SCALE=2 XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state" "$editor" 2>"$work/stderr" & app=$!
main=$(wait_window $app "$title") || fail "kein Hauptfenster nach dem Neustart"
wait_for geometry_is "$main" 1500x900 || fail "nach dem Neustart $(geometry "$main") statt 1500x900"
sleep 1
[ "$(position "$main")" = "$placed" ] || fail "nach dem Neustart an $(position "$main") statt $placed"
echo "Neustart bei Maßstab 2: 1500x900 an $placed wie vorher"
kill -9 "$app" "$wm" 2>/dev/null
echo "OK"
INNER
# -noreset: the X resources stay while no program is connected
xvfb-run -a -s "-screen 0 2400x1600x24 -nolisten tcp -noreset" bash "$work/inner.sh" "$editor" "$work" "$here"
