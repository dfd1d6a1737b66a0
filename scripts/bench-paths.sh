#!/usr/bin/env bash
# Times the extraction end to end on every arithmetic path this machine runs, at 8, 16, 44.1 and
# 48 kHz, next to the float floor (bench/float_floor.h, where FFTW is installed) in the same run,
# the repetitions of all of them interleaved at random so that the machine's drift falls on each
# alike; reports the median ns per frame of each and its ratio to the floor's. Then counts the
# instructions per frame of one extraction on each path (and of the floor) under callgrind, whose
# counts do not drift with the machine's load. Environment: REPETITIONS (default 9) and
# CALLGRIND_SECONDS, the audio of each count (default 10).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
repetitions=${REPETITIONS:-9}
seconds=${CALLGRIND_SECONDS:-10}
cmake --preset release >/dev/null
cmake --build --preset release -j 2 --target mfcc39_bench mfcc39_count_once
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
echo "cores: $(nproc); $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')"
build/release/bench/mfcc39_bench --benchmark_filter='^(EndToEnd/path:|FloatFloor/)' \
    --benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null >"$scratch/times.csv"
# name,...,ns_per_frame: "EndToEnd/path:P/rate:R_median" or "FloatFloor/rate:R_median".
awk -F, '
    NR == 1 { for (i = 1; i <= NF; i++) { gsub(/"/, "", $i); if ($i == "ns_per_frame") column = i }; next }
    /_median"/ {
        name = $1; gsub(/"/, "", name); sub(/_median$/, "", name)
        rate = name; sub(/.*rate:/, "", rate)
        path = name ~ /^FloatFloor/ ? "floor" : name
        sub(/^EndToEnd\/path:/, "", path); sub(/\/rate:.*/, "", path)
        ns[path, rate] = $column
    }
    END {
        split("pairs wide lanes2 lanes4 lanes8 floor", known, " ")
        for (p = 1; p in known; p++) if ((known[p], "16000") in ns) order[++paths] = known[p]
        printf "%-8s", "rate"
        for (p = 1; p <= paths; p++) printf "  %18s", order[p]
        printf "\n"
        n = split("8000 16000 44100 48000", sorted, " ")
        for (r = 1; r <= n; r++) {
            rate = sorted[r]; printf "%-8s", rate
            for (p = 1; p <= paths; p++) {
                path = order[p]
                if (("floor", rate) in ns && path != "floor")
                    printf "  %8.0f ns %5.2fx", ns[path, rate], ns[path, rate] / ns["floor", rate]
                else
                    printf "  %8.0f ns       ", ns[path, rate]
            }
            printf "\n"
        }
        print "ns per frame, median of the repetitions; x: to the floor in the same run"
    }' "$scratch/times.csv"
if ! command -v valgrind >/dev/null; then
    echo "no valgrind: no instruction counts"
    exit 0
fi
# Valgrind's processor has no AVX-512: the paths that need it cannot be counted.
echo "instructions per frame under callgrind ($seconds s of audio, one call each):"
paths=$(build/release/bench/mfcc39_bench --benchmark_list_tests=true |
    sed -n 's|^EndToEnd/path:\([a-z0-9]*\)/rate:16000$|\1|p')
build/release/bench/mfcc39_count_once floor 16000 1 >/dev/null 2>&1 && paths+=" floor"
for rate in 8000 16000 44100 48000; do
    line="$rate:"
    for path in $paths; do
        function='*extractOnce*'
        [ "$path" = floor ] && function='*floorOnce*'
        out="$scratch/callgrind.$path.$rate"
        if ! frames=$(valgrind --tool=callgrind --callgrind-out-file="$out" \
            --toggle-collect="$function" build/release/bench/mfcc39_count_once "$path" "$rate" \
            "$seconds" 2>/dev/null | sed -n 's/^\([0-9]*\) frames$/\1/p'); then
            line+="  $path (not under valgrind)"
            continue
        fi
        total=$(sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$out")
        line+=$(printf '  %s %.0f' "$path" "$(awk "BEGIN {print $total / $frames}")")
    done
    echo "$line"
done
