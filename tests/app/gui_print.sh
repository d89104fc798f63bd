#!/usr/bin/env bash
# GUI test of printing: Ctrl+P opens the print dialog while the editor window keeps
# working behind it, Escape closes it and the program keeps running, and a new Ctrl+P
# after the cancelled dialog opens it again.
#   gui_print.sh EDITOR
# Exit status 77 (skipped) when xvfb-run, xdotool or ImageMagick are missing
# (with CI=true: fails).
set -u
editor=$1
. "$(dirname "$0")/gui_lib.sh"
gui_prepare import convert
here=$(cd "$(dirname "$0")" && pwd)

cat >"$work/inner.sh" <<'INNER'
set -u
editor=$1 work=$2 here=$3
. "$here/gui_lib.sh"
export XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state" GSETTINGS_BACKEND=memory LIBGL_ALWAYS_SOFTWARE=1
fail() { echo "FAIL: $*"; cat "$work/stderr"; kill -9 "$app" 2>/dev/null; exit 1; }
printf '<p>Ein <b>fettes</b> Wort</p>' >"$work/brief.html"
title="brief.html – Orvek-Editor"

# The id of a visible window of the program that is not an editor window, or nothing.
other_window() {
  local w
  for w in $(windows_of "$app"); do
    case "$(xdotool getwindowname "$w" 2>/dev/null)" in *Orvek-Editor) ;; *) echo "$w"; return ;; esac
  done
}
wait_dialog() {
  local i w
  for i in $(seq 1 100); do w=$(other_window); [ -n "$w" ] && { echo "$w"; return 0; }; sleep 0.2; done
  return 1
}
wait_no_dialog() {
  local i
  for i in $(seq 1 100); do [ -z "$(other_window)" ] && return 0; sleep 0.2; done
  return 1
}

"$editor" "$work/brief.html" 2>"$work/stderr" & app=$!
main=$(wait_window $app "$title") || fail "Hauptfenster"
for round in 1 2; do
  xdotool windowfocus "$main"
  xdotool key ctrl+p
  dialog=$(wait_dialog) || fail "Strg+P öffnet keinen Druckdialog (Runde $round)"
  [ -n "${SHOT_DIR:-}" ] && import -window root "$SHOT_DIR/print-$round.png"
  # The dialog stays in front of the editor window: it is transient for it.
  parent=$(xprop -id "$dialog" WM_TRANSIENT_FOR 2>/dev/null | sed -n 's/.*window id # //p')
  [ -n "$parent" ] && [ $((parent)) -eq $((main)) ] ||
    fail "der Druckdialog gehört nicht zum Editorfenster (WM_TRANSIENT_FOR »$parent«, Editor $main)"
  if [ $round = 1 ]; then
    # The editor window keeps drawing and taking input while the dialog is open.
    xdotool windowfocus "$main"
    xdotool type "X"
    wait_title "$main" "brief.html * – Orvek-Editor" || fail "das Editorfenster reagiert nicht neben dem Druckdialog"
    xdotool key ctrl+z
    wait_title "$main" "$title" || fail "Rückgängig neben dem Druckdialog"
  fi
  xdotool windowfocus "$dialog"
  xdotool key Escape
  wait_no_dialog || fail "Escape schließt den Druckdialog nicht (Runde $round)"
  kill -0 $app 2>/dev/null || fail "das Programm endete mit dem Druckdialog"
done
xdotool windowfocus "$main"
xdotool key ctrl+q
wait_exit $app || fail "Strg+Q beendet das Programm nicht"
echo OK
INNER
xvfb-run -a -s "-screen 0 1280x900x24 -nolisten tcp -noreset" bash "$work/inner.sh" "$editor" "$work" "$here"
