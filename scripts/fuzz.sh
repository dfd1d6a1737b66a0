#!/usr/bin/env bash
# Builds the fuzz targets with clang under AddressSanitizer and UndefinedBehaviorSanitizer,
# replays the committed seeds and regression inputs, then fuzzes each target for a bounded time
# starting from the committed seed corpus. Fails on the first crash, leak or broken property and
# leaves the input that caused it in build/fuzz/artifacts/.
#
#   MFCC39_FUZZ_SECONDS  seconds of fuzzing per target (default 180; 0 replays only)
#   MFCC39_FUZZ_TARGETS  the targets to run (default: all of them)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

seconds=${MFCC39_FUZZ_SECONDS:-180}
read -r -a targets <<<"${MFCC39_FUZZ_TARGETS:-fuzz_extraction fuzz_gateway}"
build=build/fuzz

# The g++ builds hold the code to warnings as errors; clang's extra warnings are shown here, not
# fatal.
cmake --preset fuzz
# Only the targets: the host's module cannot be loaded once instrumented.
cmake --build --preset fuzz -j "$(nproc)" --target "${targets[@]}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" --output-on-failure -L fuzz
if [ "$seconds" -eq 0 ]; then
    exit 0
fi

mkdir -p "$build/artifacts"
for target in "${targets[@]}"; do
    # New inputs go to the build's corpus, which outlives the run; the committed seeds stay as
    # they are.
    corpus="$build/corpus/$target"
    log="$build/$target.log"
    mkdir -p "$corpus"
    echo "fuzzing $target for $seconds s (log: $log)"
    status=0
    # Fast inputs get more of the time: the extraction's cost grows with the frames and the rate.
    "$build/tests/fuzz/$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 \
        -entropic_scale_per_exec_time=1 \
        -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
        "$corpus" "tests/fuzz/corpus/$target" >"$log" 2>&1 || status=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    coverage=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 || true)
    if [ "$status" -ne 0 ]; then
        tail -n 60 "$log" >&2
        echo "$target FAILED (exit $status); the input is in $build/artifacts/" >&2
        exit 1
    fi
    echo "$target: ${runs:-?} runs in $seconds s, ${rate:-?} exec/s, $coverage," \
        "corpus $(find "$corpus" -type f | wc -l) inputs"
done
