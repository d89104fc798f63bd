#!/usr/bin/env bash
# Whole-process start-up of the command-line tools on a 1 KB text file: per tool the
# median wall time and CPU (user + system) over RUNS runs, and how many shared libraries
# the process maps (the dynamic loader's trace). Run on an idle machine for figures.
#   cli_startup.sh EDITOR [RUNS]
set -eu
editor=$1 runs=${2:-50}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
line="Über die Straße gehen zwölf Boxer und der Text läuft weiter bis zum Ende.\n"
for _ in $(seq 1 14); do printf "$line"; done >"$work/a.txt"
printf "input: %d bytes, %d runs per tool\n" "$(stat -c %s "$work/a.txt")" "$runs"

measure() { # name, arguments...
  local name=$1; shift
  local libraries
  libraries=$(LD_DEBUG=files "$editor" "$@" 2>&1 >/dev/null | grep -c "needed by" || true)
  "$editor" "$@" >/dev/null  # warm the page cache
  TIMEFORMAT='%3R %3U %3S'
  for _ in $(seq 1 "$runs"); do
    { time "$editor" "$@" >/dev/null; } 2>>"$work/times"
  done
  local wall cpu
  wall=$(awk '{ print $1 * 1000 }' "$work/times" | sort -n | awk '{ a[NR] = $1 } END { printf "%5.1f ms (min %5.1f)", a[int((NR + 1) / 2)], a[1] }')
  cpu=$(awk '{ print ($2 + $3) * 1000 }' "$work/times" | sort -n | awk '{ a[NR] = $1 } END { printf "%5.1f ms", a[int((NR + 1) / 2)] }')
  rm -f "$work/times"
  printf "%-16s wall median %s   CPU median %s   %3d libraries\n" "$name" "$wall" "$cpu" "$libraries"
}
measure "convert -> html" convert "$work/a.txt" "$work/b.html"
measure "convert -> docx" convert "$work/a.txt" "$work/b.docx"
measure "dump" dump "$work/a.txt"
measure "find" find --regex 'St\w+' "$work/a.txt"
measure "replace" replace Text Wort "$work/a.txt" "$work/c.txt"
