#!/usr/bin/env bash
# The whole test suite on a fresh machine: installs what is missing, builds with warnings as
# errors, runs every test, then builds again under AddressSanitizer and UndefinedBehaviorSanitizer
# and runs the unit tests there, and last fuzzes each fuzz target for MFCC39_FUZZ_SECONDS
# (default 60).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
"$top/scripts/install-deps.sh"

jobs=$(nproc)
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DMFCC39_WERROR=ON -DMFCC39_WINDOWS=ON
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs"

cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMFCC39_WERROR=ON -DMFCC39_SANITIZE=ON \
    -DMFCC39_PORTABLE_PAIRS=ON
cmake --build build/sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build/sanitize --output-on-failure -j "$jobs" -L unit

MFCC39_FUZZ_SECONDS=${MFCC39_FUZZ_SECONDS:-60} "$top/scripts/fuzz.sh"
