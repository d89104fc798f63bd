#!/usr/bin/env bash
# Sets up, builds and runs every test. Extra arguments go to cmake's configure step.
#   scripts/test.sh              the ordinary build in build/
#   scripts/test.sh --sanitize   AddressSanitizer + UndefinedBehaviorSanitizer in
#                                build-asan/: optimised with -O1 (asserts on), without
#                                the benchmarks, every test
# ORVEK_BUILD_DIR chooses another build directory.
set -euo pipefail
cd "$(dirname "$0")/.."
sanitize=0
if [[ "${1:-}" == "--sanitize" ]]; then
  sanitize=1
  shift
fi
bash scripts/setup.sh
if ((sanitize)); then
  build=${ORVEK_BUILD_DIR:-build-asan}
  configure=(-DORVEK_SANITIZE=ON -DORVEK_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Sanitize
             "-DCMAKE_CXX_FLAGS_SANITIZE=-O1 -g" "-DCMAKE_C_FLAGS_SANITIZE=-O1 -g")
  # Leaks are errors; a sanitizer report stops the program with a failing status.
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
  # The shell-script tests get the leak suppressions of the test programs too; GTK's
  # accessibility bridge (a D-Bus client that never frees its buffers) stays off.
  export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp}
  export NO_AT_BRIDGE=1
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
else
  build=${ORVEK_BUILD_DIR:-build}
  configure=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
fi
cmake -S . -B "$build" "${configure[@]}" "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
export GSETTINGS_BACKEND=memory
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
