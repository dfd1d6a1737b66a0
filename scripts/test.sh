#!/usr/bin/env bash
# The tests, on a fresh machine too: installs what is missing first.
#
#   scripts/test.sh            the whole suite, which CI runs: builds with warnings as errors and
#                              every component required (the Windows and aarch64 cross-builds
#                              among them) and runs every test; builds and runs it again with
#                              clang; builds under AddressSanitizer and UndefinedBehaviorSanitizer
#                              and runs the unit tests there; and fuzzes each fuzz target for
#                              MFCC39_FUZZ_SECONDS (default 60)
#   scripts/test.sh --quick    the edit-test loop: the release build's unit tests, its tests in
#                              Octave and Python and those of the command mfcc39, without the
#                              other platforms, memcheck or fuzzing
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
case "${1:-}" in
    --quick) quick=1 ;;
    "") quick=0 ;;
    *)
        echo "usage: scripts/test.sh [--quick]" >&2
        exit 2
        ;;
esac
"$top/scripts/install-deps.sh"
jobs=$(nproc)

if [ "$quick" -eq 1 ]; then
    cmake --preset quick
    cmake --build --preset quick -j "$jobs"
    ctest --test-dir build/quick --output-on-failure -j "$jobs" -L "unit|host|python|build|engine" \
        -E "^configure_without_octave$"
    exit 0
fi

cmake --preset ci
cmake --build --preset ci -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs"

# The same suite built with clang, whose defaults are not g++'s (Apple Clang's contract a * b + c
# unless told not to), its features bit for bit those of the g++ build. The cross-builds, made by
# their own compilers, ran above.
cmake --preset clang
cmake --build --preset clang -j "$jobs"
ctest --test-dir build/clang --output-on-failure -j "$jobs"

cmake --preset sanitize
cmake --build --preset sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build/sanitize --output-on-failure -j "$jobs" -L unit

MFCC39_FUZZ_SECONDS=${MFCC39_FUZZ_SECONDS:-60} "$top/scripts/fuzz.sh"
