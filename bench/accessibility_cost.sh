#!/usr/bin/env bash
# What a screen reader costs the editor, under Xvfb with a session bus of its own:
#   - processor time of the editor (all threads) per typed key at the end of a SIZE_MB
#     document, without an assistive technology (org.a11y.Status off: the editor never
#     connects) and with one (Status on, a pyatspi client listening to text changes and
#     caret moves, as Orca does), KEYS keys one every 0.15 s, after a first key whose
#     recovery snapshot (the whole document, once) is left out;
#   - how long the whole text of that document takes to arrive in a pyatspi client
#     (Text.getText(0, -1)), and how many characters it has.
#   accessibility_cost.sh EDITOR [SIZE_MB] [KEYS]
# Needs xvfb-run, xdotool, dbus-run-session, gdbus and python3-pyatspi.
set -u
editor=$1 size_mb=${2:-50} keys=${3:-40}
for tool in xvfb-run xdotool dbus-run-session gdbus; do
  command -v $tool >/dev/null || { echo "$tool is missing" >&2; exit 1; }
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "python3-pyatspi is missing" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# SIZE_MB of German prose in lines of about 70 characters, paragraphs of eight lines.
awk -v bytes=$((size_mb * 1024 * 1024)) -f "$(dirname "$0")/prose.awk" >"$work/text.txt"

cat >"$work/listener.py" <<'PY'
# Listens as a screen reader does until its standard input closes; prints the events.
import sys, threading, pyatspi
from gi.repository import GLib
counts = {"insert": 0, "caret": 0}
def inserted(e): counts["insert"] += 1
def caret(e): counts["caret"] += 1
pyatspi.Registry.registerEventListener(inserted, "object:text-changed:insert")
pyatspi.Registry.registerEventListener(caret, "object:text-caret-moved")
loop = GLib.MainLoop()
threading.Thread(target=lambda: (sys.stdin.read(), GLib.idle_add(loop.quit)), daemon=True).start()
print("listening", flush=True)
loop.run()
print("events: %d insertions, %d caret moves" % (counts["insert"], counts["caret"]))
PY

cat >"$work/whole.py" <<'PY'
# The whole text of the editor's document, as a client asks for it.
import sys, time, pyatspi
desktop = pyatspi.Registry.getDesktop(0)
end = time.monotonic() + 120
while time.monotonic() < end:
    apps = [a for a in desktop if a is not None and a.name == "Orvek-Editor"]
    frames = [f for a in apps for f in a if f.name == sys.argv[1]]
    if frames:
        break
    time.sleep(0.2)
area = [c for c in frames[0] if c.getRole() == pyatspi.ROLE_TEXT][0].queryText()
t0 = time.monotonic()
text = area.getText(0, -1)
t1 = time.monotonic()
print("whole text: %d characters (%d bytes) in %.3f s; character count %d" %
      (len(text), len(text.encode()), t1 - t0, area.characterCount))
PY

cat >"$work/inner.sh" <<'INNER'
set -u
editor=$1 work=$2 keys=$3
export XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state" GSETTINGS_BACKEND=memory LIBGL_ALWAYS_SOFTWARE=1
hz=$(getconf CLK_TCK)
ticks() { awk '{ print $14 + $15 }' /proc/$1/stat; }
title="text.txt – Orvek-Editor"
window_of() {
  local w
  for i in $(seq 1 600); do
    for w in $(xdotool search --onlyvisible --pid "$1" 2>/dev/null); do
      [ "$(xdotool getwindowname "$w")" = "$2" ] && { echo "$w"; return 0; }
    done
    sleep 0.1
  done
  return 1
}
# run NAME: the editor on the document; KEYS keys at its end; ms of processor time per key.
run() {
  "$editor" "$work/text.txt" 2>/dev/null & app=$!
  win=$(window_of $app "$title") || { echo "no window" >&2; exit 1; }
  xdotool windowfocus --sync "$win"
  sleep 3
  xdotool key ctrl+End
  # The first change makes the recovery snapshot write the whole document once (about
  # two seconds later, on its own thread): typed and waited for before the measurement.
  xdotool key a
  sleep 6
  c0=$(ticks $app)
  for i in $(seq 1 "$keys"); do xdotool key a; sleep 0.15; done
  sleep 0.5
  c1=$(ticks $app)
  awk -v t=$((c1 - c0)) -v hz=$hz -v n=$keys -v name="$1" \
    'BEGIN { printf "%s: %.2f ms of processor time per key\n", name, t * 1000 / hz / n }'
}
stop() { kill -9 $app; wait $app 2>/dev/null; }

# Without an assistive technology.
run "no assistive technology"
stop
# With one listening.
gdbus call --session -d org.a11y.Bus -o /org/a11y/bus -m org.freedesktop.DBus.Properties.Set \
  org.a11y.Status IsEnabled "<true>" >/dev/null
exec 4> >(/usr/bin/python3 "$work/listener.py" >"$work/listened" 2>/dev/null)
sleep 2
run "a screen reader listening"
exec 4>&-
/usr/bin/python3 "$work/whole.py" "text.txt * – Orvek-Editor" 2>/dev/null
stop
sleep 1
cat "$work/listened" | grep events
INNER
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp -noreset" \
  dbus-run-session -- bash "$work/inner.sh" "$editor" "$work" "$keys" 2>&1 | grep -v "dbus-daemon\|fd limit\|SpiRegistry\|dbind"
