#!/usr/bin/env bash
# GUI test of what a screen reader finds, through the desktop's accessibility bus: under
# a private X server and a session bus of its own with the AT-SPI registry, pyatspi (what
# Orca is built on) finds the application "Orvek-Editor" and the window's frame by its
# title, reads the text and the caret, types a word and gets the text-changed and
# caret-moved events with the right offsets, reads the attributes of a bold and a
# superscript run, walks "Datei" by its items' names and opens "Öffnen…" by its action
# (Escape closes the file dialog), finds the search dialog's fields by their labels and
# the save dialog's formats and buttons, and the focus on the item of an open menu.
#   gui_accessibility.sh EDITOR
# Exit status 77 (skipped) when xvfb-run, xdotool, dbus-run-session, gdbus, the AT-SPI
# bus launcher or python3-pyatspi are missing (with CI=true: fails).
set -u
editor=$1
. "$(dirname "$0")/gui_lib.sh"
gui_prepare dbus-run-session gdbus /usr/libexec/at-spi-bus-launcher
# python3-pyatspi is for Debian's own Python.
if ! /usr/bin/python3 -c 'import pyatspi' 2>/dev/null; then
  [ "${CI:-}" = true ] && { echo "FAIL: python3-pyatspi fehlt (CI=true: scripts/setup.sh installiert es)"; exit 1; }
  echo "SKIP: python3-pyatspi fehlt"
  exit 77
fi
here=$(cd "$(dirname "$0")" && pwd)

cat >"$work/inner.sh" <<'INNER'
set -u
editor=$1 work=$2 here=$3
. "$here/gui_lib.sh"
export XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state" GSETTINGS_BACKEND=memory LIBGL_ALWAYS_SOFTWARE=1
export GUI_WAIT
app=
fail() { echo "FAIL: $*"; cat "$work/stderr"; [ -n "$app" ] && kill -9 "$app" 2>/dev/null; exit 1; }
probe() { timeout $((GUI_WAIT * 3)) /usr/bin/python3 "$here/gui_accessibility_probe.py" "$@"; }

# An assistive technology is in use: what Orca's start sets on the desktop. Asking the
# bus starts it (the session bus activates at-spi-bus-launcher).
gdbus call --session -d org.a11y.Bus -o /org/a11y/bus -m org.freedesktop.DBus.Properties.Set \
  org.a11y.Status IsEnabled "<true>" >/dev/null || fail "org.a11y.Status lässt sich nicht setzen"

printf '<p>Hallo <b>fett</b> und x<sup>2</sup></p>\n' >"$work/text.html"
title="text.html – Orvek-Editor"
"$editor" "$work/text.html" 2>"$work/stderr" & app=$!
main=$(wait_window $app "$title") || fail "Hauptfenster"
focus_window "$main" || fail "Fokus"

# The tree, the text, typing, the attributes and the menu; ends with "Öffnen…" chosen
# through its action.
probe tree "$title" "$main" || fail "was ein Bildschirmleser sieht"
dialog=$(wait_window $app "Dokument öffnen") || fail "die Aktion von »Öffnen…« öffnet keinen Dateidialog"
focus_window "$dialog" || fail "Fokus im Dateidialog"
xdotool key Escape
wait_no_window $app "Dokument öffnen" || fail "Escape schließt den Dateidialog nicht"

# The search dialog's fields by their labels.
focus_window "$main" || fail "Fokus nach dem Dateidialog"
xdotool key alt+s
probe search "text.html * – Orvek-Editor" || fail "der Suchdialog"
xdotool key Escape

# The save dialog's formats (one chosen) and buttons; Escape closes it.
xdotool key ctrl+s
wait_save_modal "$main" || fail "Strg+S zeigt keinen Speichern-Dialog"
probe save "text.html * – Orvek-Editor" || fail "der Speichern-Dialog"
xdotool key Escape

# The keyboard in a menu: the item it is on has the focus.
open_menu "$main" o || fail "Menü »Orvek-Editor«"
xdotool key Down
probe menu "text.html * – Orvek-Editor" || fail "der Fokus im Menü"
xdotool key Escape

# The typing undone, the editor ends without a question.
for i in 1 2 3 4 5 6; do
  xdotool key ctrl+z
  GUI_WAIT=3 wait_for title_is "$main" "$title" && break
done
wait_title "$main" "$title" || fail "Rückgängig nimmt das Tippen nicht zurück"

kill -TERM $app
wait_exit $app || { kill -9 $app; fail "das Programm endet nicht"; }
# A clean end (in the sanitizer build: nothing leaked, nothing reported).
wait $app
status=$?
app=
[ $status -eq 0 ] || fail "das Programm endet mit Status $status"
echo "OK"
INNER
xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp -noreset" \
  dbus-run-session -- bash "$work/inner.sh" "$editor" "$work" "$here"
