#!/usr/bin/env bash
# Whole-process cost of reading hostile files: `orvek-editor dump` of each must take
# less than 2 s of processor time (user and system; on a shared machine the wall clock
# mostly measures the others, it is shown beside) and 512 MB (maximum resident set
# size), and end with the document or a message, never by a signal. The files come from bench/hostile_inputs (built beside the editor);
# besides them: a device and a FIFO read as text and HTML, and a sparse file larger than
# the memory the process may take (ulimit -v), which must give a message, not an abort.
#   hostile_dump.sh EDITOR HOSTILE_INPUTS
# Build both with -DCMAKE_BUILD_TYPE=Release for figures.
set -u
editor=$1 generator=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$generator" "$dir" || exit 1
ln -s /dev/zero "$dir/zero.txt"
ln -s /dev/zero "$dir/zero.html"
mkfifo "$dir/fifo.txt" "$dir/fifo.html"
truncate -s 8G "$dir/sparse_8g.txt"

failed=0
printf '%-28s %10s %7s %7s %6s  %s\n' file bytes cpu_s wall_s MB outcome
run() {  # run FILE [ULIMIT_KB]
    local file=$1 limit=${2:-} report
    report=$dir/time.txt
    if [ -n "$limit" ]; then
        ( ulimit -v "$limit"; /usr/bin/time -v -o "$report" timeout 60 "$editor" dump "$file" ) >/dev/null 2>"$dir/err.txt"
    else
        /usr/bin/time -v -o "$report" timeout 60 "$editor" dump "$file" >/dev/null 2>"$dir/err.txt"
    fi
    local status=$?
    local wall kb seconds mb outcome user system
    wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$report")
    wall=$(echo "$wall" | awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }')
    user=$(sed -n 's/.*User time (seconds): //p' "$report")
    system=$(sed -n 's/.*System time (seconds): //p' "$report")
    seconds=$(awk -v u="${user:-0}" -v s="${system:-0}" 'BEGIN { printf "%.2f", u + s }')
    kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$report")
    mb=$(( ${kb:-0} / 1024 ))
    if grep -q 'Command terminated by signal' "$report" || [ "$status" -gt 1 ]; then
        outcome="FEHLER: exit $status $(head -c 100 "$dir/err.txt")"
        failed=1
    elif [ "$status" -eq 1 ]; then
        outcome="abgelehnt: $(head -c 90 "$dir/err.txt" | tr '\n' ' ')"
    else
        outcome=gelesen
    fi
    if awk -v s="$seconds" 'BEGIN { exit !(s >= 2) }' || [ "$mb" -ge 512 ]; then
        outcome="ZU TEUER; $outcome"
        failed=1
    fi
    printf '%-28s %10s %7s %7s %6s  %s\n' "$(basename "$file")" "$(stat -Lc %s "$file" 2>/dev/null || echo -)" \
        "$seconds" "$wall" "$mb" "$outcome"
}
for file in "$dir"/*.docx "$dir"/*.html "$dir"/zero.txt "$dir"/fifo.txt; do
    case $file in *sparse*) continue ;; esac
    run "$file"
done
run "$dir/sparse_8g.txt" 1048576
[ "$failed" -eq 0 ] && echo "alle unter 2 s und 512 MB" || echo "Grenze überschritten" >&2
exit "$failed"
