#!/usr/bin/env bash
# Times the whole module through octave-cli on the benchmarks' ten minutes of speech-like audio
# at 16 kHz, next to computeFeatures alone in the same session, and reports the peak memory of
# a call against the input's own size (peak of a session that calls the module, less that of
# one that only loads the same input and makes a result-sized matrix).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
rate=16000
seconds=600
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j 2 --target mfcc39 mfcc39_bench mfcc39_write_audio
audio=build/release/bench/speech_${rate}.raw
build/release/bench/mfcc39_write_audio "$rate" "$seconds" "$audio"
echo "cores: $(nproc)"
peak() {  # the peak resident size in kB of a session making $1 calls
    local calls=$1
    /usr/bin/time -f '%M' -o build/release/bench/peak.txt octave-cli --no-gui --norc --eval \
        "addpath('$top/bench'); time_module('$top/build/release/gateway', '$audio', $rate, $calls)" \
        >/dev/null
    cat build/release/bench/peak.txt
}
build/release/bench/mfcc39_bench --benchmark_filter="EndToEnd/rate:$rate\$" \
    --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_counters_tabular=true | grep -E 'Benchmark|median'
octave-cli --no-gui --norc --eval \
    "addpath('$top/bench'); time_module('$top/build/release/gateway', '$audio', $rate, 5)"
base=$(peak 0)
call=$(peak 1)
input=$(( $(stat -c %s "$audio") * 8 / 1024 ))
echo "peak memory: baseline ${base} kB, with the call ${call} kB: the call adds $((call - base)) kB" \
    "against the input's ${input} kB (double samples), $(awk "BEGIN {printf \"%.2f\", ($call - $base) * 8 / $input}") bytes per sample"
