#!/usr/bin/env bash
# CPU (user + system) of `orvek-editor find` against grep on the same 50 MB of German
# text: a literal against `grep -F -o -b`, regular expressions against `grep -P -o -b`.
# Prints per pair the median CPU of RUNS runs, the match counts and the ratio.
#   find_vs_grep.sh EDITOR [FILE] [RUNS]
# Without FILE, 50 MB of German-like prose are generated (deterministic).
# Note: grep 3.8 (Debian 12) runs -P without Unicode word classes, so for \w it does
# less than the editor, whose \w takes letters such as ü (grep -P finds "fung" in
# "Prüfung", the editor "Prüfung"); the character-class pattern compares like for like.
set -eu
editor=$1 file=${2:-} runs=${3:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -z "$file" ]; then
  file=$work/text.txt
  python3 - "$file" <<'PY'
import random, sys
random.seed(7)
words = ("der die das und nicht mit über für Straße Prüfung Öffnung Bahnhof schön grüne "
         "Zeitung Freiheit Ordnung Möglichkeit Wiese Ufer kommt läuft Jahr Änne Søren 1.234,56 € "
         "Wohnung Richtung Gewässer Kirche Fenster bleibt zieht Abend ziemlich dunkle").split()
out, size = [], 0
while size < 50_000_000:
    sentence = " ".join(random.choice(words) for _ in range(random.randint(6, 18)))
    line = sentence[0].upper() + sentence[1:] + (".\n\n" if random.random() < 0.2 else ". ")
    out.append(line)
    size += len(line.encode())
open(sys.argv[1], "w", encoding="utf-8").write("".join(out))
PY
fi
printf "%s: %d bytes, median of %d runs\n" "$file" "$(stat -c %s "$file")" "$runs"

cpu_ms() { # command... ; median CPU in ms, output kept in $work/out
  TIMEFORMAT='%3U %3S'
  for _ in $(seq 1 "$runs"); do
    { time "$@" >"$work/out"; } 2>&1
  done | awk '{ print ($1 + $2) * 1000 }' | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'
}
pair() { # name, pattern, grep option, editor options...
  local name=$1 pattern=$2 grep_option=$3; shift 3
  local ours theirs n_ours n_theirs
  theirs=$(cpu_ms grep "$grep_option" -o -b -- "$pattern" "$file"); n_theirs=$(wc -l <"$work/out")
  ours=$(cpu_ms "$editor" find "$@" -- "$pattern" "$file"); n_ours=$(wc -l <"$work/out")
  NAME=$name awk -v a="$ours" -v b="$theirs" -v na="$n_ours" -v nb="$n_theirs" 'BEGIN {
    n = ENVIRON["NAME"]
    printf "%-44s orvek %6.0f ms (%d matches)   grep %6.0f ms (%d matches)   %.2fx grep\n", n, a, na, b, nb, a / b }'
}
pair "literal 'der'" der -F
pair "literal 'Prüfung'" Prüfung -F
pair "regex '[A-ZÄÖÜ][a-zäöüß]+(ung|heit|keit)'" '[A-ZÄÖÜ][a-zäöüß]+(ung|heit|keit)' -P --regex
pair 'regex \w+ung\b' '\w+ung\b' -P --regex
