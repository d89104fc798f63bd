#!/usr/bin/env bash
# GUI test under a window manager (openbox): quitting with two modified documents asks
# about each in turn, and each question says which document it is about. Before its
# question a window comes to the front, above the other editor window; the question is
# transient for that window, has the keyboard and carries the document's name in its
# title. "Verwerfen" on the first and "Abbrechen" on the second keep the program running
# with both files as they were.
#   gui_quit_question.sh EDITOR
# Exit status 77 (skipped) when xvfb-run, xdotool, xprop or openbox are missing
# (with CI=true: fails).
set -u
editor=$1
. "$(dirname "$0")/gui_lib.sh"
gui_prepare xprop openbox
here=$(cd "$(dirname "$0")" && pwd)

cat >"$work/inner.sh" <<'INNER'
set -u
editor=$1 work=$2 here=$3
. "$here/gui_lib.sh"
export XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state" GSETTINGS_BACKEND=memory LIBGL_ALWAYS_SOFTWARE=1
fail() { echo "FAIL: $*"; cat "$work/stderr"; kill -9 "${app:-}" "$wm" 2>/dev/null; exit 1; }
start_wm || fail "kein Fenstermanager"
printf 'Anna\n' >"$work/anna.txt"
printf 'Bert\n' >"$work/bert.txt"

# The window manager's stacking order, bottom to top, as decimal window ids.
stacking() {
  xprop -root _NET_CLIENT_LIST_STACKING | grep -o '0x[0-9a-f]*' | while read -r w; do echo $((w)); done
}
# True when window $1 is stacked above window $2.
above() {
  local order top=-1 bottom=-1 i=0 w
  order=$(stacking)
  for w in $order; do
    [ "$w" = "$1" ] && top=$i
    [ "$w" = "$2" ] && bottom=$i
    i=$((i + 1))
  done
  [ "$top" -ge 0 ] && [ "$bottom" -ge 0 ] && [ "$top" -gt "$bottom" ]
}
# Window $1 is the question about document $2, belongs to window $3 (transient for
# it), has the keyboard, and window $3 stands above window $4.
check_question() {
  local question=$1 name=$2 owner=$3 other=$4 transient
  transient=$(xprop -id "$question" WM_TRANSIENT_FOR | grep -o '0x[0-9a-f]*')
  [ -n "$transient" ] && [ $((transient)) -eq $((owner)) ] ||
    fail "die Frage zu $name gehört nicht zu ihrem Fenster ($transient statt $owner)"
  wait_focus "$question" || fail "die Frage zu $name hat die Tastatur nicht"
  wait_for above "$owner" "$other" || fail "das Fenster von $name liegt nicht über dem anderen ($(stacking | tr '\n' ' '))"
}

# Activates window $1 until it has the keyboard: right after the start the program may
# still hand the focus to its main window once.
activated() { xdotool windowactivate "$1" 2>/dev/null; sleep 0.2; has_focus "$1"; }

"$editor" "$work/anna.txt" "$work/bert.txt" 2>"$work/stderr" & app=$!
anna=$(wait_window $app "anna.txt – Orvek-Editor") || fail "kein Fenster für anna.txt"
bert=$(wait_window $app "bert.txt – Orvek-Editor") || fail "kein Fenster für bert.txt"
wait_for activated "$anna" || fail "anna.txt bekommt den Fokus nicht"
xdotool type "1"
wait_title "$anna" "anna.txt * – Orvek-Editor" || fail "Tippen in anna.txt kommt nicht an"
wait_for activated "$bert" || fail "bert.txt bekommt den Fokus nicht"
xdotool type "2"
wait_title "$bert" "bert.txt * – Orvek-Editor" || fail "Tippen in bert.txt kommt nicht an"
wait_for above "$bert" "$anna" || fail "bert.txt liegt nach dem Aktivieren nicht oben"

# Quit from bert.txt's window: documents are asked about in window order, so the first
# question is about anna.txt, whose window lies below and must come up first.
xdotool key ctrl+q
question=$(wait_window $app "anna.txt – Ungespeicherte Änderungen") ||
  fail "keine Frage, deren Titel anna.txt nennt"
check_question "$question" anna.txt "$anna" "$bert"
xdotool key alt+v
question=$(wait_window $app "bert.txt – Ungespeicherte Änderungen") ||
  fail "keine zweite Frage, deren Titel bert.txt nennt"
check_question "$question" bert.txt "$bert" "$anna"
xdotool key Escape
wait_no_window $app "bert.txt – Ungespeicherte Änderungen" || fail "Escape schließt die zweite Frage nicht"
wait_focus "$bert" || fail "nach der Frage hat bert.txt die Tastatur nicht zurück"
kill -0 $app 2>/dev/null || fail "Abbrechen hat das Programm beendet"
[ "$(cat "$work/anna.txt")" = "Anna" ] || fail "anna.txt wurde verändert"
[ "$(cat "$work/bert.txt")" = "Bert" ] || fail "bert.txt wurde verändert"
[ "$(xdotool getwindowname "$bert")" = "bert.txt * – Orvek-Editor" ] || fail "die Änderung in bert.txt ist weg"
kill -9 $app 2>/dev/null
kill $wm 2>/dev/null
echo OK
INNER
xvfb-run -a -s "-screen 0 1920x1000x24 -nolisten tcp -noreset" bash "$work/inner.sh" "$editor" "$work" "$here"
