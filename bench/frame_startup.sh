#!/usr/bin/env bash
# Whole-process start to first frame under Xvfb: the time from starting the editor until
# its main window carries the title that the first frame sets.
#   frame_startup.sh EDITOR [RUNS] [FILE]
set -u
editor=$1 runs=${2:-5} file=${3:-}
expected="Unbenannt – Orvek-Editor"
[ -n "$file" ] && expected="$(basename "$file") – Orvek-Editor"
inner=$(mktemp)
trap 'rm -f "$inner"' EXIT
cat >"$inner" <<'INNER'
editor=$1 expected=$2 file=$3
export LIBGL_ALWAYS_SOFTWARE=1 XDG_DATA_HOME=$(mktemp -d)
export XDG_STATE_HOME="$XDG_DATA_HOME/state"  # no snapshots of the run in the real state folder
start=$(date +%s%N)
if [ -n "$file" ]; then "$editor" "$file" & else "$editor" & fi
app=$!
while :; do
  for w in $(xdotool search --pid $app 2>/dev/null); do
    [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "$expected" ] && break 2
  done
  sleep 0.005
done
end=$(date +%s%N)
echo $(( (end - start) / 1000000 ))
kill $app; wait $app 2>/dev/null; rm -rf "$XDG_DATA_HOME"
INNER
for i in $(seq 1 "$runs"); do
  # -noreset: a short-lived xdotool leaving as the last client would otherwise reset the
  # server just while the program connects.
  xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp -noreset" bash "$inner" "$editor" "$expected" "$file"
done | sort -n | awk '{ a[NR] = $1 } END { printf "start to first frame: median %d ms (min %d, max %d, %d runs)\n", a[int((NR + 1) / 2)], a[1], a[NR], NR }'
