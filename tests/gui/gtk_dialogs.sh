#!/usr/bin/env bash
# The GTK dialogs inside a private X server: gtk_dialogs_probe asks every dialog kind
# through GtkDialogs while its frame loop keeps drawing, xdotool answers them as a
# person would (Enter, Escape, typing a file name, a click, the window's close
# request), and the answers the probe prints are checked. Also checks that each dialog
# is transient for the probe's window, takes the keyboard and gives it back, and that
# without GTK every dialog is answered at once as cancelled.
#   gtk_dialogs.sh PROBE
# ORVEK_SHOT_DIR=DIR keeps a screenshot of every dialog kind there.
# Exit status 77 (skipped) when xvfb-run, xdotool, xprop or python3 are missing
# (with CI=true: fails).
set -u
probe=$1
. "$(dirname "$0")/../app/gui_lib.sh"
gui_prepare xprop python3

cat >"$work/inner.sh" <<'INNER'
set -u
probe=$1 work=$2
export GSETTINGS_BACKEND=memory LIBGL_ALWAYS_SOFTWARE=1 HOME="$work/home"
mkdir -p "$work/home" "$work/docs"
printf 'Inhalt\n' >"$work/docs/Brief.txt"
fail() { echo "FAIL: $*"; echo "--- Ausgabe:"; cat "$work/out"; echo "--- Fehler:"; cat "$work/err"; kill $app 2>/dev/null; exit 1; }

# Sends WM_DELETE_WINDOW, as a window manager does for the close button.
close_window() {
  python3 - "$1" <<'PY'
import ctypes, sys
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]
d = x.XOpenDisplay(None)
window = int(sys.argv[1])
e = ClientMessage(type=33, window=window, format=32,
                  message_type=x.XInternAtom(d, b"WM_PROTOCOLS", 0))
e.data[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
x.XSendEvent(d, window, 0, 0, ctypes.byref(e))
x.XFlush(d)
PY
}

# The waits below poll up to 60 s: a bound on how long a failure takes, as a loaded
# machine may take many seconds to start GTK or show a dialog.
# Polls until the probe printed a line matching $1.
wait_line() {
  local end=$((SECONDS + 60))
  until grep -q -- "$1" "$work/out"; do ((SECONDS < end)) || return 1; sleep 0.1; done
}

# The visible window of the probe whose title matches $1 (an extended regular
# expression), other than window $2 (the last dialog, which may not be gone yet),
# polled. By title and process, as `search --name` misses the title SDL writes.
find_window() {
  local end=$((SECONDS + 60))
  while ((SECONDS < end)); do
    for w in $(xdotool search --onlyvisible --pid $app 2>/dev/null); do
      [ "$w" = "${2:-}" ] && continue
      xdotool getwindowname "$w" 2>/dev/null | grep -qE "$1" && { echo "$w"; return 0; }
    done
    sleep 0.1
  done
  return 1
}

# Polls until window $1 has the keyboard focus.
wait_focus() {
  local end=$((SECONDS + 60))
  until [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; do ((SECONDS < end)) || return 1; sleep 0.1; done
}

shot() { [ -n "${ORVEK_SHOT_DIR:-}" ] && import -window root "$ORVEK_SHOT_DIR/$1.png"; }

# Step N of kind KIND: waits for the dialog titled TITLE and for ten frames drawn
# while it is open, checks that it is the main window's dialog and has the keyboard.
dialog=""
await_dialog() {
  local n=$1 kind=$2 title=$3
  wait_line "^asked $n $kind\$" || fail "Schritt $n ($kind) wurde nicht gefragt"
  dialog=$(find_window "$title" "$dialog") || fail "kein Dialog »$title« in Schritt $n"
  wait_line "^waiting $n $kind frames=" || fail "die Bildschleife stand während des Dialogs in Schritt $n"
  wait_focus "$dialog" || fail "der Dialog in Schritt $n hat die Tastatur nicht"
  transient=$(xprop -id "$dialog" WM_TRANSIENT_FOR | grep -o '0x[0-9a-f]*')
  [ -n "$transient" ] && [ $((transient)) -eq $((main)) ] ||
    fail "der Dialog in Schritt $n gehört nicht zum Hauptfenster ($transient statt $main)"
}

# Step N: the answer VALUE arrived, and the keyboard went back to the main window.
expect_answer() {
  local n=$1 kind=$2 value=$3
  wait_line "^answer $n $kind " || fail "keine Antwort in Schritt $n ($kind)"
  got=$(grep "^answer $n $kind " "$work/out" | sed -E "s/^answer $n $kind (.*) frames=[0-9]+\$/\\1/")
  [ "$got" = "$value" ] || fail "Schritt $n ($kind): »$got« statt »$value«"
  echo "Schritt $n ($kind): $got"
}

"$probe" open open save save confirm confirm unsaved unsaved unsaved unsaved error restore restore restore \
  >"$work/out" 2>"$work/err" & app=$!
main=$(find_window '^Dialogprobe$') || fail "kein Fenster der Probe"

# 1: a file's path typed into the open dialog's location field, Enter.
await_dialog 1 open 'Dokument .ffnen'
shot open
# The location field takes keys only once it is set up: text typed at once may lose
# its first characters, so it is typed a second time over a full selection.
xdotool key ctrl+l
xdotool type "$work/docs/Brief.txt"
xdotool key ctrl+a
xdotool type "$work/docs/Brief.txt"
# An Enter may go to the chooser's list of completions instead (as it does for a
# person typing): repeated until an answer arrives, but only while the dialog still has
# the keyboard. Once it has lost it, the answer is on its way (a busy machine may take
# long to print it), and another Enter would reach the next dialog.
for i in $(seq 1 10); do
  xdotool key Return
  for j in $(seq 1 20); do grep -q '^answer 1 ' "$work/out" && break 2; sleep 0.1; done
  [ "$(xdotool getwindowfocus 2>/dev/null)" = "$dialog" ] || break
  echo "Enter nochmals ($i)"
done
expect_answer 1 open "$work/docs/Brief.txt"
# 2: Escape cancels.
await_dialog 2 open 'Dokument .ffnen'
xdotool key Escape
expect_answer 2 open none

# 3: the suggested name replaced by an existing file's path: no question about
# replacing (the routines ask that themselves), and the file stays as it was.
await_dialog 3 save 'Dokument speichern'
shot save
xdotool key ctrl+a
xdotool type "$work/docs/Brief.txt"
xdotool key Return
expect_answer 3 save "$work/docs/Brief.txt"
[ "$(cat "$work/docs/Brief.txt")" = "Inhalt" ] || fail "der Speicherdialog hat die Datei verändert"
# 4: the window's close request cancels.
await_dialog 4 save 'Dokument speichern'
close_window "$dialog"
expect_answer 4 save none

# 5, 6: Enter is OK, Escape is Cancel.
await_dialog 5 confirm 'Datei ersetzen'
shot confirm
xdotool key Return
expect_answer 5 confirm yes
await_dialog 6 confirm 'Datei ersetzen'
xdotool key Escape
expect_answer 6 confirm no

# 7: Enter chooses "Speichern". The window title names the document.
await_dialog 7 unsaved '^brief\.txt .+ Ungespeicherte .nderungen$'
shot unsaved
xdotool key Return
expect_answer 7 unsaved save
# 8: Escape is "Abbrechen".
await_dialog 8 unsaved 'Ungespeicherte .nderungen'
xdotool key Escape
expect_answer 8 unsaved cancel
# 9: a click on the middle one of the three buttons along the bottom: "Verwerfen".
await_dialog 9 unsaved 'Ungespeicherte .nderungen'
eval "$(xdotool getwindowgeometry --shell "$dialog")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT - 12))
xdotool click 1
expect_answer 9 unsaved discard
# 10: the close request is "Abbrechen" too.
await_dialog 10 unsaved 'Ungespeicherte .nderungen'
close_window "$dialog"
expect_answer 10 unsaved cancel

# 11: the error message is dismissed with Enter.
await_dialog 11 error 'Datei konnte nicht gespeichert werden'
shot error
xdotool key Return
expect_answer 11 error yes

# 12: the restore question at the start: Enter is "Wiederherstellen".
await_dialog 12 restore 'Nicht gespeicherte .nderungen wiederherstellen'
shot restore
xdotool key Return
expect_answer 12 restore restore
# 13: Escape keeps the snapshots for later.
await_dialog 13 restore 'Nicht gespeicherte .nderungen wiederherstellen'
xdotool key Escape
expect_answer 13 restore later
# 14: Alt+V is "Verwerfen".
await_dialog 14 restore 'Nicht gespeicherte .nderungen wiederherstellen'
xdotool key alt+v
expect_answer 14 restore discard

wait_line '^done$' || fail "die Probe endet nicht"
# Each dialog brought its window forward right before it was shown.
[ "$(awk '/^asked / && prev != "present" {bad++} {prev = $0} END {print bad + 0}' "$work/out")" = 0 ] ||
  fail "ein Dialog erschien, ohne sein Fenster nach vorn zu holen"
# The last dialog gave the keyboard back to the main window.
wait_focus "$main" || fail "das Hauptfenster hat die Tastatur nicht zurück"
close_window "$main"
end=$((SECONDS + 60))
while ((SECONDS < end)); do kill -0 $app 2>/dev/null || break; sleep 0.1; done
kill -0 $app 2>/dev/null && fail "die Probe endet nicht"
wait $app || fail "die Probe endet mit Status $?"

# Without GTK (no X11 back end allowed for it), every dialog is answered at once as
# cancelled and the reason is on standard error; the error message is not lost.
# GDK's failed Wayland start leaves allocations of a display library it unloads again;
# the leak checker cannot name (or suppress) frames of an unloaded library.
GDK_BACKEND=wayland ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
  "$probe" open save confirm unsaved error restore >"$work/out" 2>"$work/err" & app=$!
wait_line '^done$' || fail "ohne GTK endet die Probe nicht"
main=$(find_window '^Dialogprobe$') || fail "kein Fenster der Probe ohne GTK"
close_window "$main"
wait $app || fail "ohne GTK endet die Probe mit Status $?"
expected="answer 1 open none frames=0
answer 2 save none frames=0
answer 3 confirm no frames=0
answer 4 unsaved cancel frames=0
answer 5 error yes frames=0
answer 6 restore later frames=0"
[ "$(grep '^answer' "$work/out")" = "$expected" ] || fail "ohne GTK: andere Antworten"
grep -q 'GTK) stehen nicht zur Verfügung' "$work/err" || fail "ohne GTK: keine Meldung"
grep -q 'Keine Berechtigung zum Schreiben' "$work/err" || fail "ohne GTK: die Fehlermeldung fehlt"
echo "OK"
INNER
xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp -noreset" bash "$work/inner.sh" "$probe" "$work"
