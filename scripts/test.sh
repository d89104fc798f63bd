#!/usr/bin/env bash
# Sets up, builds and runs every test. Extra arguments go to cmake's configure step
# (for example -DORVEK_SANITIZE=ON with ORVEK_BUILD_DIR=build-asan).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${ORVEK_BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
export GSETTINGS_BACKEND=memory
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
