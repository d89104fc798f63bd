#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each in turn for a fixed time.
#
#   fuzz/run.sh [--smoke] [SECONDS] [TARGET...]
#
# SECONDS per target (default 60; --smoke: 20, the CI run). TARGET names without the
# fuzz_ prefix (default: all). Fails when any target finds a crash, a broken contract,
# a leak, an out-of-memory (2 GB) or a time-out (10 s for one input). The build goes
# to $ORVEK_FUZZ_BUILD (default build-fuzz); each target's growing corpus, log and
# crash inputs stay under it, so a later run continues from the corpus.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${ORVEK_FUZZ_BUILD:-$ROOT/build-fuzz}
ALL_TARGETS=(html html_differential word word_differential plain_text latex layout kv_store search editing)

seconds=60
targets=()
for arg in "$@"; do
    case $arg in
    --smoke) seconds=20 ;;
    [0-9]*) seconds=$arg ;;
    -h | --help)
        sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'
        exit 0 ;;
    *) targets+=("$arg") ;;
    esac
done
[ ${#targets[@]} -gt 0 ] || targets=("${ALL_TARGETS[@]}")

if ! command -v clang++ >/dev/null; then
    echo "run.sh: clang++ fehlt (Debian: clang, libclang-rt-14-dev)" >&2
    exit 2
fi

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORVEK_BUILD_FUZZ=ON -DORVEK_BUILD_GUI=OFF -DORVEK_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build "$BUILD" -j"${ORVEK_FUZZ_JOBS:-2}" --target orvek_fuzz >/dev/null

# Seeds beyond fuzz/seeds/<target>: the test fixtures each reader is tested with.
fixtures() {
    local fx=$ROOT/tests/fixtures
    case $1 in
    html | html_differential) ls "$fx"/html/*.html "$fx"/gui/*.html "$fx"/word/*.html ;;
    word) ls "$fx"/word/*.docx ;;
    plain_text) ls "$fx"/gui/*.txt "$fx"/html/*.md "$fx"/word/*.md ;;
    latex) ls "$fx"/html/*.md ;;
    esac 2>/dev/null || true
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$ROOT/tests/lsan.supp}

failed=0
summary=()
for target in "${targets[@]}"; do
    binary=$BUILD/fuzz/fuzz_$target
    if [ ! -x "$binary" ]; then
        echo "run.sh: unbekanntes Ziel $target" >&2
        exit 2
    fi
    corpus=$BUILD/fuzz-corpus/$target
    artifacts=$BUILD/fuzz-artifacts/$target
    log=$BUILD/fuzz-logs/$target.log
    mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
    cp -n "$ROOT"/fuzz/seeds/"$target"/* "$corpus"/ 2>/dev/null || true
    for file in $(fixtures "$target"); do cp -n "$file" "$corpus"/; done
    dict=()
    dict_file=$ROOT/fuzz/dict/${target%_differential}.dict  # the differential target reads HTML too
    [ -f "$dict_file" ] && dict=(-dict="$dict_file")
    echo "== fuzz_$target: ${seconds} s, corpus $(ls "$corpus" | wc -l) inputs"
    status=0
    "$binary" -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=10 \
        -print_final_stats=1 -artifact_prefix="$artifacts/" "${dict[@]}" "$corpus" \
        >"$log" 2>&1 || status=$?
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    size=$(ls "$corpus" | wc -l)
    if [ "$status" -ne 0 ]; then
        failed=1
        verdict="FEHLER (exit $status)"
        grep -E 'ERROR: |CONTRACT BROKEN|SUMMARY|Test unit written' "$log" | head -5 | sed 's/^/   /'
    else
        verdict=ok
    fi
    summary+=("$(printf '%-12s %-18s %12s exec %8s exec/s %6s corpus' "$target" "$verdict" \
        "${executions:-?}" "${speed:-?}" "$size")")
done

echo
printf '%s\n' "${summary[@]}"
[ "$failed" -eq 0 ] || echo "Logs: $BUILD/fuzz-logs, crash inputs: $BUILD/fuzz-artifacts" >&2
exit "$failed"
