#!/usr/bin/env bash
# Whole-process cost of one conversion, for one or more builds of orvek-editor side by
# side (before and after a change): per build the median wall time and CPU (user +
# system, all threads) over RUNS runs, the builds taking turns run by run so that a
# change in the machine's load hits them alike. Run on an idle machine for figures.
#   convert_compare.sh IN OUT_SUFFIX RUNS EDITOR [EDITOR...]
# Example, html -> docx on the 1 MB corpus of ../shared/bench/gen_corpus.py:
#   convert_compare.sh /tmp/orvek-corpus/prose-1m.html docx 20 old/orvek-editor build-rel/src/app/orvek-editor
set -eu
input=$1 suffix=$2 runs=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf "%s -> %s, %d runs per build, load: %s\n" "$input" "$suffix" "$runs" "$(cut -d' ' -f1-3 /proc/loadavg)"
for editor in "$@"; do "$editor" convert "$input" "$work/warm.$suffix"; done  # page cache
TIMEFORMAT='%3R %3U %3S'
for _ in $(seq 1 "$runs"); do
  i=0
  for editor in "$@"; do
    { time "$editor" convert "$input" "$work/out.$suffix"; } 2>>"$work/times.$i"
    i=$((i + 1))
  done
done
median() { sort -n | awk '{ a[NR] = $1 } END { printf "%6.1f ms", a[int((NR + 1) / 2)] }'; }
i=0
for editor in "$@"; do
  wall=$(awk '{ print $1 * 1000 }' "$work/times.$i" | median)
  cpu=$(awk '{ print ($2 + $3) * 1000 }' "$work/times.$i" | median)
  printf "wall median %s   CPU median %s   %s\n" "$wall" "$cpu" "$editor"
  i=$((i + 1))
done
