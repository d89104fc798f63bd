#!/usr/bin/env bash
# Without fonts: fontconfig is pointed at an empty configuration (it finds no DejaVu
# nor anything else). The editor starts anyway, says so in German on standard error,
# shows its window, takes typing (the title gains the modified marker) and undoing, and
# ends on SIGTERM.
#   gui_no_fonts.sh EDITOR
# Exit status 77 (skipped) when xvfb-run or xdotool are missing
# (with CI=true: fails).
set -u
editor=$1
. "$(dirname "$0")/gui_lib.sh"
gui_prepare
cat >"$work/fonts.conf" <<'CONF'
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig></fontconfig>
CONF
printf 'ohne Schriften\n' >"$work/text.txt"

cat >"$work/inner.sh" <<'INNER'
set -u
editor=$1 work=$2
export XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state" GSETTINGS_BACKEND=memory LIBGL_ALWAYS_SOFTWARE=1
export FONTCONFIG_FILE="$work/fonts.conf"
plain="text.txt – Orvek-Editor"
modified="text.txt * – Orvek-Editor"
"$editor" "$work/text.txt" 2>"$work/stderr" & app=$!
fail() { echo "FAIL: $*"; cat "$work/stderr"; kill $app 2>/dev/null; exit 1; }
win=""
for i in $(seq 1 100); do
  kill -0 $app 2>/dev/null || fail "das Programm ist beendet"
  for w in $(xdotool search --pid $app 2>/dev/null); do
    [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "$plain" ] && win=$w
  done
  [ -n "$win" ] && break
  sleep 0.1
done
[ -n "$win" ] || fail "kein Fenster mit dem Titel »$plain«"
grep -q "^Orvek-Editor: Schrift DejaVu Sans nicht gefunden, die eingebaute Schrift wird benutzt.$" "$work/stderr" ||
  fail "keine Meldung über die fehlende Schrift"
xdotool windowfocus "$win" 2>/dev/null
for i in $(seq 1 50); do [ "$(xdotool getwindowfocus 2>/dev/null)" = "$win" ] && break; sleep 0.1; done
title=""
for attempt in 1 2 3; do
  xdotool type "x"
  for i in $(seq 1 30); do
    title=$(xdotool getwindowname "$win" 2>/dev/null)
    [ "$title" = "$modified" ] && break 2
    sleep 0.1
  done
done
[ "$title" = "$modified" ] || fail "Titel nach dem Tippen »$title«"
kill -0 $app 2>/dev/null || fail "das Programm ist nach dem Tippen beendet"
# Undo leaves nothing to ask about at exit.
xdotool key ctrl+z
for i in $(seq 1 50); do [ "$(xdotool getwindowname "$win" 2>/dev/null)" = "$plain" ] && break; sleep 0.1; done
[ "$(xdotool getwindowname "$win" 2>/dev/null)" = "$plain" ] || fail "Strg+Z nimmt das Tippen nicht zurück"
kill -TERM $app
for i in $(seq 1 50); do kill -0 $app 2>/dev/null || break; sleep 0.1; done
if kill -0 $app 2>/dev/null; then echo "FAIL: das Programm endet nicht"; kill -9 $app; exit 1; fi
[ "$(cat "$work/text.txt")" = "ohne Schriften" ] || fail "die Datei wurde verändert"
echo "OK"
INNER
xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp -noreset" bash "$work/inner.sh" "$editor" "$work"
