#!/usr/bin/env bash
# The clipboard on a real X server with contents far above the server's request size:
# copy in one window and paste in the other, copy to xclip, paste from xclip. Every
# transfer must arrive complete, and the program must live on.
#   x11_clipboard.sh PROBE [MEGABYTES]
# Exit status 77 (skipped) when xvfb-run, xdotool or xclip are missing
# (with CI=true: fails).
set -u
probe=$1 megabytes=${2:-50}
. "$(dirname "$0")/../app/gui_lib.sh"
gui_prepare xclip

cat >"$work/inner.sh" <<'INNER'
set -u
probe=$1 work=$2 bytes=$3
export GSETTINGS_BACKEND=memory LIBGL_ALWAYS_SOFTWARE=1
"$probe" "$bytes" "$work/copied" "$work/pasted" 2>"$work/stderr" & app=$!
fail() { echo "FAIL: $*"; echo "--- stderr:"; cat "$work/stderr"; kill -9 $app 2>/dev/null; exit 1; }
# The window of the probe whose title matches the pattern, waiting up to 60 s.
window_titled() {
  for i in $(seq 1 240); do
    for w in $(xdotool search --pid $app 2>/dev/null); do
      case "$(xdotool getwindowname "$w" 2>/dev/null)" in $1) echo "$w"; return 0 ;; esac
    done
    kill -0 $app 2>/dev/null || return 1
    sleep 0.25
  done
  return 1
}
press() {  # window, key; waits until the window has the focus
  xdotool windowfocus "$1" 2>/dev/null
  local end=$((SECONDS + 60))
  until [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; do
    ((SECONDS < end)) || fail "Fenster $1 bekommt den Fokus nicht"
    sleep 0.1
  done
  xdotool key --window "$1" "$2"
}
first=$(window_titled "Sonde 1") || fail "kein erstes Fenster"
second=$(window_titled "Sonde 2") || fail "kein zweites Fenster"

# Copy in the first window, paste in the second.
press "$first" ctrl+c
window_titled "Kopiert *" >/dev/null || fail "Kopieren kam nicht an"
size=$(stat -c %s "$work/copied")
[ "$size" -gt $((bytes - 100)) ] || fail "nur $size Bytes erzeugt"
press "$second" ctrl+v
window_titled "Eingefügt *" >/dev/null || fail "Einfügen im zweiten Fenster endete nicht"
cmp -s "$work/copied" "$work/pasted" || fail "im zweiten Fenster eingefügt: $(stat -c %s "$work/pasted") statt $size Bytes"
echo "zwischen den Fenstern: $size Bytes"

# Another program reads our clipboard (incremental transfer while our loop sleeps).
timeout 60 xclip -o -selection clipboard >"$work/xclip_out" || fail "xclip konnte die Zwischenablage nicht lesen"
cmp -s "$work/copied" "$work/xclip_out" || fail "xclip las $(stat -c %s "$work/xclip_out") statt $size Bytes"
echo "an xclip: $size Bytes"

# Another program owns the clipboard; we paste its contents.
tr 'a-z' 'A-Z' <"$work/copied" >"$work/foreign"
xclip -i -selection clipboard -loops 1 <"$work/foreign" &
clip=$!
sleep 0.5
rm -f "$work/pasted"
press "$first" ctrl+v
for i in $(seq 1 240); do [ -f "$work/pasted" ] && break; sleep 0.25; done
cmp -s "$work/foreign" "$work/pasted" || fail "von xclip eingefügt: $(stat -c %s "$work/pasted" 2>/dev/null) statt $(stat -c %s "$work/foreign") Bytes"
echo "von xclip: $(stat -c %s "$work/foreign") Bytes"
wait $clip 2>/dev/null
kill -0 $app 2>/dev/null || fail "das Programm lebt nicht mehr"
kill -TERM $app
end=$((SECONDS + 60))
while ((SECONDS < end)); do kill -0 $app 2>/dev/null || break; sleep 0.1; done
kill -0 $app 2>/dev/null && fail "das Programm endet nicht"
echo "OK"
INNER
# -noreset: a short-lived xdotool leaving as the last client would otherwise reset the
# server just while the program connects.
xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp -noreset" bash "$work/inner.sh" "$probe" "$work" $((megabytes * 1000000))
