#!/usr/bin/env bash
# What a user does all day, side by side with mousepad: under one Xvfb with openbox, the
# same text file open in a 1200x800 window of each program, the processor time of the
# program plus the X server (software GL, as on remote desktops and virtual machines)
#   - per typed key (KEYS keys after a first one, one every 0.15 s, counted until 0.45 s
#     after the last),
#   - per Page Down (PAGES presses, the same way),
#   - and while idle: over 10 s starting 15 s after the last input, in % of one core;
# for Orvek-Editor also the frames it ran and presented per keystroke (ORVEK_FRAME_LOG).
# It installs nothing: without mousepad (or openbox) it says so and measures the rest.
#   [ORVEK_SPELLING=off] [MOUSEPAD=off] typing_vs_mousepad.sh EDITOR [SIZE_MB] [KEYS] [PAGES]
# (MOUSEPAD=off: Orvek-Editor alone, for sizes mousepad takes minutes to open)
set -u
editor=$1 size_mb=${2:-1} keys=${3:-30} pages=${4:-20}
for tool in Xvfb xdotool; do
  command -v $tool >/dev/null || { echo "$tool is missing" >&2; exit 1; }
done
work=$(mktemp -d)
xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  [ -n "${wm:-}" ] && kill "$wm" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# SIZE_MB of German prose in lines of about 70 characters, paragraphs of eight lines.
awk -v bytes=$((size_mb * 1024 * 1024)) -f "$(dirname "$0")/prose.awk" >"$work/text.txt"

# -noreset: a short-lived xdotool leaving as the last client would otherwise reset the
# server just while a program connects.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 2>/dev/null &
xvfb=$!
exec 3>&-
for i in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display")
if command -v openbox >/dev/null; then
  openbox >/dev/null 2>&1 &
  wm=$!
  sleep 1
else
  echo "openbox is missing: no window manager" >&2
fi
hz=$(getconf CLK_TCK)
ticks() { awk '{ print $14 + $15 }' /proc/$1/stat; }
both() { echo $(( $(ticks $app) + $(ticks $xvfb) )); }
now() { date +%s.%N; }

# Presses KEY COUNT times into the focused window, one every 0.15 s, and prints the
# milliseconds of program + X server time per press, then the first and last press time.
press() {
  local key=$1 count=$2 c0 c1 first last
  c0=$(both)
  first=$(now)
  for i in $(seq 1 "$count"); do
    xdotool key "$key"
    last=$(now)
    sleep 0.15
  done
  sleep 0.3
  c1=$(both)
  awk -v t=$((c1 - c0)) -v hz=$hz -v n=$count 'BEGIN { printf "%.1f", t * 1000 / hz / n }'
  echo " $first $last"
}

# measure NAME: the program $app with its window $win; prints one line of figures.
measure() {
  local name=$1 typed paged c0 c1
  xdotool windowsize "$win" 1200 800
  xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus "$win"
  sleep 3
  xdotool key ctrl+End
  # The first change of a document costs once what no later key costs (Orvek-Editor's
  # recovery writes its base then; bench/recovery_cost measures that): one key and a
  # pause keep it out of the per-key figure, for both programs alike (FIRST_PAUSE
  # seconds; by default 4 plus one per 10 MB: with only 4 s, the end of a 200 MB base
  # written beside another CI run counted 5 ms more per key).
  xdotool key a
  sleep "${FIRST_PAUSE:-$((4 + size_mb / 10))}"
  typed=$(press a "$keys")
  xdotool key ctrl+Home
  sleep 1
  paged=$(press Next "$pages")
  sleep 15
  c0=$(both)
  sleep 10
  c1=$(both)
  local idle
  idle=$(awk -v t=$((c1 - c0)) -v hz=$hz 'BEGIN { printf "%.2f", t * 100 / hz / 10 }')
  echo "$name ${typed%% *} ${paged%% *} $idle"
  echo "$typed" >"$work/typed.$name"
  echo "$paged" >"$work/paged.$name"
}

# Waits for a window of process $app; sets win.
find_window() {
  win=
  for i in $(seq 1 200); do
    for w in $(xdotool search --pid "$app" --onlyvisible 2>/dev/null); do win=$w; done
    [ -n "$win" ] && return 0
    sleep 0.1
  done
  echo "no window of $1" >&2
  return 1
}

(
  export XDG_DATA_HOME="$work/orvek-data" XDG_STATE_HOME="$work/orvek-state" XDG_CONFIG_HOME="$work/orvek-config"
  export GSETTINGS_BACKEND=memory LIBGL_ALWAYS_SOFTWARE=1 ORVEK_FRAME_LOG="$work/frames"
  # ORVEK_SPELLING=off: the spelling check switched off, as "Während der Eingabe prüfen" does.
  if [ "${ORVEK_SPELLING:-on}" = off ]; then
    mkdir -p "$XDG_DATA_HOME/orvek-editor"
    printf 'orvek-editor store 1\nspelling-while-typing\tfalse\n' >"$XDG_DATA_HOME/orvek-editor/store.txt"
  fi
  "$editor" "$work/text.txt" 2>/dev/null &
  app=$!
  find_window orvek-editor || exit 1
  measure orvek-editor >"$work/orvek.line"
  # The typing undone, so that it ends without asking (the frame log is written as it ends).
  for i in 1 2 3; do xdotool key ctrl+z; sleep 0.3; done
  sleep 1
  stop=$(now)
  kill -TERM $app
  for i in $(seq 1 100); do kill -0 $app 2>/dev/null || break; sleep 0.1; done
  kill -KILL $app 2>/dev/null
  wait $app 2>/dev/null
  echo "$stop" >"$work/stopped"
)
if [ "${MOUSEPAD:-on}" != off ] && command -v mousepad >/dev/null; then
  (
    export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data"
    export XDG_CACHE_HOME="$work/home/cache" GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
    mkdir -p "$HOME"
    mousepad --disable-server "$work/text.txt" >/dev/null 2>&1 &
    app=$!
    find_window mousepad || exit 1
    measure mousepad >"$work/mousepad.line"
    kill -TERM $app
    wait $app 2>/dev/null
  )
else
  echo "mousepad is missing or MOUSEPAD=off: only Orvek-Editor is measured" >&2
fi

echo "${size_mb} MB text, 1200x800 windows, program + X server CPU:"
printf '%-14s %12s %14s %18s\n' program "ms/key" "ms/Page Down" "idle % of a core"
for f in "$work/orvek.line" "$work/mousepad.line"; do
  [ -s "$f" ] && awk '{ printf "%-14s %12s %14s %18s\n", $1, $2, $3, $4 }' "$f"
done

# Frames per keystroke: the frame log's times count from the frame's start; its exit
# line, written as the program ends, ties them to the clock of this script.
if [ ! -s "$work/frames" ]; then
  echo "orvek-editor wrote no frame log (it did not end by itself within 10 s)"
elif [ -s "$work/typed.orvek-editor" ]; then
  for what in typed paged; do
    read -r _ first last <"$work/$what.orvek-editor"
    n=$keys; [ $what = paged ] && n=$pages
    awk -v stop="$(cat "$work/stopped")" -v first="$first" -v last="$last" -v n=$n -v what=$what '
      /^exit/ { offset = stop - $2; next }
      { t[NR] = $1; cpu[NR] = $2; p[NR] = (NF >= 3 ? $3 : 1) }
      END {
        for (i in t) if (t[i] + offset >= first - 0.02 && t[i] + offset <= last + 0.45) { ++ran; drawn += p[i]; ms += cpu[i] }
        printf "orvek-editor frames per %s: %.2f run, %.2f drawn; main thread %.1f ms\n",
               (what == "typed" ? "typed key" : "Page Down"), ran / n, drawn / n, ms / n
      }' "$work/frames"
  done
fi
