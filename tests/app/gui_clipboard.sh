#!/usr/bin/env bash
# GUI test of pasting on a real X server, with xclip as the other program:
# - Selected text is X's PRIMARY selection: after Ctrl+A, xclip reads it.
# - A middle click pastes PRIMARY where the pointer is (not at the caret).
# - Ctrl+V pastes the CLIPBOARD at the caret.
# - A clipboard owner that answers late (xclip stopped) does not stop the program: a
#   second window takes typing meanwhile, and the text lands once the owner answers.
#   gui_clipboard.sh EDITOR
# Exit status 77 (skipped) when xvfb-run, xdotool or xclip are missing.
set -u
editor=$1
. "$(dirname "$0")/gui_lib.sh"
gui_prepare xclip
here=$(cd "$(dirname "$0")" && pwd)

cat >"$work/inner.sh" <<'INNER'
set -u
editor=$1 work=$2 here=$3
. "$here/gui_lib.sh"
export XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state" GSETTINGS_BACKEND=memory LIBGL_ALWAYS_SOFTWARE=1
clip=
fail() {
  echo "FAIL: $*"; cat "$work/stderr"
  [ -n "$clip" ] && kill -CONT "$clip" 2>/dev/null && kill "$clip" 2>/dev/null
  kill -9 "$app" 2>/dev/null; exit 1
}
# Gives window $1 the keyboard focus (there is no window manager) and waits for it.
focus() {
  xdotool windowfocus "$1" 2>/dev/null
  wait_focus "$1" || fail "Fenster $1 bekommt den Fokus nicht"
}
primary_is() { [ "$(timeout 10 xclip -o -selection primary 2>/dev/null)" = "$1" ]; }
clipboard_is() { [ "$(timeout 10 xclip -o -selection clipboard 2>/dev/null)" = "$1" ]; }
# Saves the main window's document (the format modal, then Return) and waits for $1.
save_and_expect() {
  focus "$main"
  xdotool key ctrl+s
  wait_save_modal "$main" || fail "kein Speichern-Dialog"
  xdotool key Return
  wait_content "$work/text.txt" "$1" || fail "$2"
  wait_title "$main" "$title" || fail "nach dem Speichern noch geändert"
}

printf 'hallo welt' >"$work/text.txt"
title="text.txt – Orvek-Editor"
modified="text.txt * – Orvek-Editor"
"$editor" "$work/text.txt" 2>"$work/stderr" & app=$!
main=$(wait_window $app "$title") || fail "Hauptfenster"
focus "$main"

# 1. Selecting offers the text as PRIMARY.
xdotool key ctrl+a
wait_for primary_is "hallo welt" || fail "PRIMARY hält »$(timeout 10 xclip -o -selection primary 2>&1)« statt der Auswahl"
echo "Auswahl als PRIMARY: OK"

# 2. Another program's PRIMARY, pasted with a middle click below the text (its end),
# while the caret stands at the start.
printf 'PRIM' | xclip -i -selection primary
wait_for primary_is "PRIM" || fail "xclip bekommt PRIMARY nicht"
xdotool key ctrl+Home
xdotool mousemove --window "$main" 300 250
xdotool click 2
wait_title "$main" "$modified" || fail "der Mittelklick fügt nichts ein"
save_and_expect "hallo weltPRIM" "der Mittelklick fügt nicht an der Zeigerposition ein"
echo "Mittelklick: OK"

# 3. Ctrl+V pastes the CLIPBOARD at the caret. (That typing right after it follows the
# pasted text is the paste queue's unit test: here it would depend on xclip answering
# within the hold on a busy machine.)
printf 'CLIP' | xclip -i -selection clipboard
wait_for clipboard_is "CLIP" || fail "xclip bekommt die Zwischenablage nicht"
focus "$main"
xdotool key ctrl+Home
xdotool key ctrl+v
save_and_expect "CLIPhallo weltPRIM" "Strg+V fügt nicht am Cursor ein"
echo "Strg+V: OK"

# 4. A clipboard owner that answers late. xclip owns the clipboard and is stopped
# before the paste asks it; meanwhile a second window must take typing (a paste that
# waited for the owner inside the frame would hold every window until GTK's 30-second
# time-out). Once xclip goes on, the text lands at the caret.
xdotool key ctrl+t
second=$(wait_window $app "Unbenannt – Orvek-Editor") || fail "kein zweites Fenster"
printf 'SPÄT' | xclip -quiet -i -selection clipboard 2>/dev/null & clip=$!
wait_for clipboard_is "SPÄT" || fail "xclip bekommt die Zwischenablage nicht"
kill -STOP "$clip"
focus "$main"
xdotool key ctrl+v
focus "$second"
xdotool type "x"
GUI_WAIT=20 wait_title "$second" "Unbenannt * – Orvek-Editor" ||
  fail "während die Zwischenablage nicht antwortet, nimmt das zweite Fenster keine Eingabe an"
title_is "$main" "$title" || fail "eingefügt, bevor die Zwischenablage antwortete"
kill -CONT "$clip"
wait_title "$main" "$modified" || fail "der späte Text kommt nicht an"
kill "$clip" 2>/dev/null; wait "$clip" 2>/dev/null; clip=
save_and_expect "CLIPSPÄThallo weltPRIM" "der späte Text steht nicht am Cursor"
echo "späte Zwischenablage: OK"

kill -0 $app 2>/dev/null || fail "das Programm lebt nicht mehr"
# GTK said nothing about the selections (no criticals, no warnings).
grep -i "gtk\|glib\|gdk" "$work/stderr" && fail "Meldungen von GTK"
# The second window's document is unsaved: quitting would ask about it.
kill -9 $app
echo "OK"
INNER
xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp -noreset" bash "$work/inner.sh" "$editor" "$work" "$here"
