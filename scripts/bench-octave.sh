#!/usr/bin/env bash
# Times the whole module through octave-cli on the benchmarks' ten minutes of speech-like audio
# at 16 kHz, next to computeFeatures alone and the benchmarks' float floor in the same session,
# and reports the peak memory of a call against the input's own size (peak of a session that
# calls the module, less that of one that only loads the same input and makes a result-sized
# matrix). Needs GNU time (/usr/bin/time, Debian's package time), which scripts/install-deps.sh
# installs.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
# shellcheck source=scripts/octave_string.sh
source "$top/scripts/octave_string.sh"
rate=16000
seconds=600
cmake --preset release >/dev/null
cmake --build --preset release -j 2 --target mfcc39 mfcc39_bench mfcc39_write_audio
audio=build/release/bench/speech_${rate}.raw
build/release/bench/mfcc39_write_audio "$rate" "$seconds" "$audio"
echo "cores: $(nproc)"
# The host's own share of a call, a module that only returns a result of the same size, built
# against the host's mex.h where the session finds it.
returns=build/release/bench/host_return
mkdir -p "$returns"
mkoctfile --mex -O2 -o "$returns/host_return.mex" bench/host_return.cpp >/dev/null
# The module timed in a session of its own: time_module(module folder, audio, rate, calls).
time_module="addpath($(octave_string "$top/bench")); addpath($(octave_string "$top/$returns")); time_module($(octave_string "$top/build/release/gateway"), $(octave_string "$top/$audio"), $rate"
peak() {  # the peak resident size in kB of a session making $1 calls
    local calls=$1
    /usr/bin/time -f '%M' -o build/release/bench/peak.txt octave-cli --no-gui --norc --eval \
        "$time_module, $calls)" >/dev/null
    cat build/release/bench/peak.txt
}
# The machine's speed drifts, so they are timed in turn, round after round, and each round
# gives a ratio of the module's time per frame to computeFeatures' and, where the benchmarks
# have the float floor (FFTW installed), to the floor's.
median_ns() {  # the median ns per frame of the benchmarks matching $1
    build/release/bench/mfcc39_bench --benchmark_filter="$1" \
        --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
        --benchmark_format=csv 2>/dev/null | awk -F, '
            NR == 1 { for (i = 1; i <= NF; i++) { gsub(/"/, "", $i); if ($i == "ns_per_frame") column = i } }
            /_median/ { print $column }'
}
median() { sort -n | sed -n "$(( (rounds + 1) / 2 ))p"; }
rounds=5
ratios=()
host_ratios=()
floor_ratios=()
for round in $(seq "$rounds"); do
    extraction=$(median_ns "^EndToEnd/rate:$rate\$")
    floor=$(median_ns "^FloatFloor/rate:$rate\$")
    module=$(octave-cli --no-gui --norc --eval "$time_module, 5)")
    module_ns=$(echo "$module" | sed -n 's/^module: .* \([0-9.]*\) ns per frame.*/\1/p')
    host_ns=$(echo "$module" | sed -n 's/^host return: \([0-9.]*\) ns per frame/\1/p')
    module=$(echo "$module" | tr '\n' ' ')
    ratio=$(awk "BEGIN {printf \"%.3f\", $module_ns / $extraction}")
    ratios+=("$ratio")
    host_ratios+=("$(awk "BEGIN {printf \"%.3f\", ($module_ns - $host_ns) / $extraction}")")
    line="round $round: computeFeatures $(printf '%.0f' "$extraction") ns per frame"
    line+=" ($(awk "BEGIN {printf \"%.0f\", 1e7 / $extraction}")x real time); $module; ratio $ratio"
    if [ -n "$floor" ]; then
        floor_ratios+=("$(awk "BEGIN {printf \"%.3f\", $module_ns / $floor}")")
        line+="; float floor $(printf '%.0f' "$floor") ns per frame, module / floor ${floor_ratios[-1]}"
    fi
    echo "$line"
done
echo "module / computeFeatures per frame, median of $rounds rounds:" \
    "$(printf '%s\n' "${ratios[@]}" | median)"
echo "the same less the host's own return of the result, median of $rounds rounds:" \
    "$(printf '%s\n' "${host_ratios[@]}" | median)"
if [ "${#floor_ratios[@]}" -gt 0 ]; then
    echo "module / float floor per frame, median of $rounds rounds:" \
        "$(printf '%s\n' "${floor_ratios[@]}" | median)"
fi
base=$(peak 0)
call=$(peak 1)
input=$(( $(stat -c %s "$audio") * 8 / 1024 ))
echo "peak memory: baseline ${base} kB, with the call ${call} kB: the call adds $((call - base)) kB" \
    "against the input's ${input} kB (double samples), $(awk "BEGIN {printf \"%.2f\", ($call - $base) * 8 / $input}") bytes per sample"
