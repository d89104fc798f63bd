#!/usr/bin/env bash
# kill -9 at random moments while recovery_kill edits and snapshots a 1 MB document
# (typing, deleting, undo, redo, large replacements, saves; frequent compactions): each
# restore must equal a state the document had within the last 2 s (+0.5 s for the sync).
#   bench/recovery_kill.sh BUILD_DIR [TRIALS=200]
set -u
tool=$1/bench/recovery_kill trials=${2:-200}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0 compacted=0 restored=0 oldest=0
for trial in $(seq 1 "$trials"); do
  rm -rf "$work/recovery" "$work/log"
  "$tool" run "$work/recovery" "$work/log" "$trial" & pid=$!
  # 0.3 to 10 s: before, during and after first copies, appends and compactions.
  sleep "$(awk -v s="$trial$RANDOM" 'BEGIN { srand(s); printf "%.3f", 0.3 + rand() * 9.7 }')"
  killed=$(date +%s.%N)
  kill -9 $pid; wait $pid 2>/dev/null
  result=$("$tool" check "$work/recovery" "$work/log" "$killed")
  case $result in
    ok*) case $result in *" 0 compactions"*) ;; *) compacted=$((compacted + 1)) ;; esac
         case $result in *restored*) restored=$((restored + 1))
           # How long before the kill the restored state had been replaced.
           age=$(printf '%s\n' "$result" | sed -n 's/.*held \([0-9.]*\) s before.*/\1/p')
           oldest=$(awk -v a="$age" -v b="$oldest" 'BEGIN { print (a > b ? a : b) }') ;;
         esac ;;
    *) failed=$((failed + 1)); echo "trial $trial: $result" ;;
  esac
done
echo "$trials trials, $failed failed; $restored restored a document, $compacted after at least one compaction;" \
  "the oldest restored state had been replaced $oldest s before the kill"
[ "$failed" = 0 ]
