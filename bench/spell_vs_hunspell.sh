#!/usr/bin/env bash
# `orvek-editor spell` against `hunspell -l` on the same German prose: CPU (user +
# system, median of RUNS runs, taking turns) and the misspelled words each reports.
# The prose is made deterministically from the stems of the de_DE dictionary that hunspell
# accepts alone (a fixed linear congruential generator): sentences of 5 to 16 words,
# commas, a number now and then, and one word in TYPO_EVERY (default 400) misspelled by
# doubling or dropping a letter. spell runs twice: as is (five suggestions per distinct
# misspelled word) and with --no-suggestions, which does what hunspell -l does.
#   spell_vs_hunspell.sh EDITOR [MEGABYTES] [RUNS]
# Goal: the spell tool's CPU within 2x of hunspell's.
set -eu
editor=$1 megabytes=${2:-10} runs=${3:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prose=$work/prosa.txt

# The stems that are words by themselves (many are only parts of compounds or need an
# ending).
sed '1d; s|/.*||' /usr/share/hunspell/de_DE.dic | grep -E '^[[:alpha:]]{2,}$' | hunspell -d de_DE -G >"$work/stems.txt"

python3 - "$prose" "$megabytes" "$work/stems.txt" "${TYPO_EVERY:-400}" <<'PY'
import sys
out, megabytes, stems, typo_every = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
state = 20261214
def rand(n):
    global state
    state = (state * 6364136223846793005 + 1442695040888963407) % (1 << 64)
    return (state >> 33) % n
with open(stems, encoding="utf-8") as f:
    words = sorted(set(line.strip() for line in f if line.strip()))
target = megabytes * 1000 * 1000
parts, size = [], 0
while size < target:
    n = 5 + rand(12)
    sentence = []
    for i in range(n):
        w = words[rand(len(words))]
        roll = rand(typo_every)
        if roll == 0 and len(w) > 3:  # a typo: a letter doubled or dropped
            k = 1 + rand(len(w) - 2)
            w = w[:k] + w[k] + w[k:] if rand(2) else w[:k] + w[k + 1:]
        elif roll == 1:
            w = str(rand(2100))
        if i == 0:
            w = w[:1].upper() + w[1:]
        sentence.append(w)
        if i + 1 < n and rand(9) == 0:
            sentence[-1] += ","
    text = " ".join(sentence) + (". " if rand(6) else ".\n\n")
    parts.append(text)
    size += len(text.encode("utf-8"))
with open(out, "w", encoding="utf-8") as f:
    f.write("".join(parts))
PY

printf "%s: %s bytes, %s stems, %s runs each, load: %s\n" "$prose" "$(stat -c %s "$prose")" "$(wc -l <"$work/stems.txt")" "$runs" "$(cut -d' ' -f1-3 /proc/loadavg)"
cat "$prose" >/dev/null
TIMEFORMAT='%3R %3U %3S'
export HOME=$work/home XDG_CONFIG_HOME=$work/home/config  # no personal word list
for _ in $(seq 1 "$runs"); do
  { time hunspell -l -d de_DE "$prose" >"$work/hunspell.txt"; } 2>>"$work/times.hunspell"
  { time "$editor" spell --lang de_DE --no-suggestions "$prose" >"$work/spell.jsonl" || true; } 2>>"$work/times.spell"
  { time "$editor" spell --lang de_DE "$prose" >"$work/suggest.jsonl" || true; } 2>>"$work/times.suggest"
done
median() { sort -n | awk '{ a[NR] = $1 } END { printf "%8.0f ms", a[int((NR + 1) / 2)] }'; }
for tool in hunspell spell suggest; do
  wall=$(awk '{ print $1 * 1000 }' "$work/times.$tool" | median)
  cpu=$(awk '{ print ($2 + $3) * 1000 }' "$work/times.$tool" | median)
  printf "%-9s wall median %s   CPU median %s\n" "$tool" "$wall" "$cpu"
done

# The words: occurrences and distinct words, and where the two differ ("suggest" is spell
# with suggestions).
sed -n 's/.*"word": "\([^"]*\)".*/\1/p' "$work/spell.jsonl" >"$work/spell.txt"
# hunspell takes a full stop after a word into it (the German dictionary counts "." as a
# word character, for abbreviations); spell reports the word without it.
sed 's/\.$//' "$work/hunspell.txt" | sort -u >"$work/hunspell.set"
sort -u "$work/spell.txt" >"$work/spell.set"
printf "hunspell: %d words reported, %d distinct\n" "$(wc -l <"$work/hunspell.txt")" "$(wc -l <"$work/hunspell.set")"
printf "spell:    %d words reported, %d distinct\n" "$(wc -l <"$work/spell.txt")" "$(wc -l <"$work/spell.set")"
printf "only hunspell: %d, e.g. %s\n" "$(comm -23 "$work/hunspell.set" "$work/spell.set" | wc -l)" \
  "$(comm -23 "$work/hunspell.set" "$work/spell.set" | head -8 | tr '\n' ' ')"
printf "only spell:    %d, e.g. %s\n" "$(comm -13 "$work/hunspell.set" "$work/spell.set" | wc -l)" \
  "$(comm -13 "$work/hunspell.set" "$work/spell.set" | head -8 | tr '\n' ' ')"
