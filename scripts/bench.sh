#!/usr/bin/env bash
# Builds the release configuration (the project's default flags) and runs the extraction
# benchmarks: the median of five repetitions of each, on one core. Extra arguments go to the
# benchmark binary, e.g. --benchmark_filter=EndToEnd.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
cmake --preset release >/dev/null
cmake --build --preset release -j 2 --target mfcc39_bench
echo "cores: $(nproc)"
exec build/release/bench/mfcc39_bench --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true --benchmark_counters_tabular=true "$@"
