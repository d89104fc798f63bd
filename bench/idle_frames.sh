#!/usr/bin/env bash
# Whole-process idle cost under Xvfb: frames per second while nobody touches the editor.
# Each case starts the editor afresh, lets it settle, sets the focus, then counts the
# frames of SECONDS idle seconds from the frame times the editor writes at exit
# (ORVEK_FRAME_LOG) and the process's CPU time over them (/proc). A frame under Xvfb with software GL costs 10-13 ms per window, so
# every frame here is CPU spent for nothing but the caret.
#   idle_frames.sh EDITOR [SECONDS]
set -u
editor=$1 seconds=${2:-10}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'Ein kurzer Text.\n' >"$work/eins.txt"
printf 'Noch ein Text.\n' >"$work/zwei.txt"
cat >"$work/inner.sh" <<'INNER'
editor=$1 work=$2 seconds=$3 case=$4
export XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state" GSETTINGS_BACKEND=memory LIBGL_ALWAYS_SOFTWARE=1
export ORVEK_FRAME_LOG="$work/frames"
rm -f "$ORVEK_FRAME_LOG"
case $case in
  two) "$editor" "$work/eins.txt" "$work/zwei.txt" 2>/dev/null & ;;
  *) "$editor" "$work/eins.txt" 2>/dev/null & ;;
esac
app=$!
for i in $(seq 1 80); do
  for w in $(xdotool search --pid $app 2>/dev/null); do
    [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "eins.txt – Orvek-Editor" ] && main=$w
  done
  [ -n "${main:-}" ] && break
  sleep 0.25
done
sleep 1.5
case $case in
  unfocused) xdotool windowfocus "$(xwininfo -root | awk '/Window id/ { print $4 }')" ;;
  *) xdotool windowfocus "$main" ;;
esac
# CPU time of the whole process (user + system), in clock ticks.
cpu() { awk '{ print $14 + $15 }' /proc/$app/stat; }
sleep 0.5
cpu0=$(cpu)
sleep "$seconds"
cpu1=$(cpu)
kill -TERM $app
wait $app
awk -v s="$seconds" -v ticks=$((cpu1 - cpu0)) -v hz="$(getconf CLK_TCK)" '
  /^exit/ { exit_time = $2; next } { t[n++] = $1 }
  END { c = 0; for (i = 0; i < n; ++i) if (t[i] > exit_time - 0.1 - s && t[i] <= exit_time - 0.1) ++c;
        printf "%.2f frames/s, CPU %.1f ms/s\n", c / s, ticks * 1000 / hz / s }' "$ORVEK_FRAME_LOG"
INNER
for case in focused unfocused two; do
  # -noreset: a short-lived xdotool leaving as the last client would otherwise reset the
  # server just while the program connects.
  fps=$(xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp -noreset" bash "$work/inner.sh" "$editor" "$work" "$seconds" "$case")
  case $case in
    focused) label="one window, focused (caret blinking)" ;;
    unfocused) label="one window, focus on another window" ;;
    two) label="two windows, one focused" ;;
  esac
  printf '%-40s %s over %s s\n' "$label:" "$fps" "$seconds"
done
