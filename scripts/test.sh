#!/usr/bin/env bash
# The whole test suite on a fresh machine: installs what is missing, builds with warnings as
# errors (with the Windows and aarch64 cross-builds) and runs every test, builds and runs it again
# with clang, then builds under AddressSanitizer and UndefinedBehaviorSanitizer and runs the unit
# tests there, and last fuzzes each fuzz target for MFCC39_FUZZ_SECONDS (default 60).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
"$top/scripts/install-deps.sh"

jobs=$(nproc)
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DMFCC39_WERROR=ON -DMFCC39_WINDOWS=ON \
    -DMFCC39_AARCH64=ON
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs"

# The same suite built with clang, whose defaults are not g++'s (Apple Clang's contract a * b + c
# unless told not to), its features bit for bit those of the g++ build. The cross-builds, made by
# their own compilers, ran above.
cmake -S . -B build/clang -G Ninja -DCMAKE_BUILD_TYPE=Release -DMFCC39_WERROR=ON \
    -DCMAKE_CXX_COMPILER=clang++ -DMFCC39_WINDOWS=OFF -DMFCC39_AARCH64=OFF \
    -DMFCC39_REFERENCE_FEATURES="$top/build/release/tests/feature_values"
cmake --build build/clang -j "$jobs"
ctest --test-dir build/clang --output-on-failure -j "$jobs"

cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMFCC39_WERROR=ON -DMFCC39_SANITIZE=ON \
    -DMFCC39_PORTABLE_PAIRS=ON
cmake --build build/sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build/sanitize --output-on-failure -j "$jobs" -L unit

MFCC39_FUZZ_SECONDS=${MFCC39_FUZZ_SECONDS:-60} "$top/scripts/fuzz.sh"
