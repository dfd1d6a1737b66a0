#!/usr/bin/env bash
# The corpus benchmark: MFCC39_BENCH_FILES (default 1000) WAV files of 2 to 10 s of speech-like
# audio at 16 kHz, made deterministically, through
#   - the command mfcc39 at W = 1, 2, 4, 8 and every processor this process may use,
#   - a one-thread Python loop of torchaudio.load + transforms.MFCC + ComputeDeltas,
#   - the host-language mfcc39_corpus of the release before the engine (taken from git, on the
#     parallel package's workers) at 1 and every worker,
# each round timing all of them in turn (MFCC39_BENCH_ROUNDS, default 3), wall and processor time,
# the ratios taken within a round, and beside each W the machine's own yardstick: W processes of
# one thread each, every one a shard of the corpus, at once; then the split of one file's time in
# the engine, and the peak memory of one 10-hour file (MFCC39_BENCH_LONG=0 leaves that out).
# Then the engine on one thread against the bare extraction of the same samples, in one run
# (bench/bench_engine.cpp), the time a run waits for its outputs to reach stable storage (strace's
# account of its syncfs), its instructions per file under callgrind, and the scaling of W
# threads against W one-thread processes on MFCC39_BENCH_SCALING_FILES (default 10000) files,
# whose outputs go to a tmpfs (MFCC39_BENCH_TMPFS, default /dev/shm) so that the disk's writeback
# does not time the engine.
# Needs python3-torchaudio and octave-parallel: scripts/install-deps.sh --bench.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
files=${MFCC39_BENCH_FILES:-1000}
rounds=${MFCC39_BENCH_ROUNDS:-3}
long=${MFCC39_BENCH_LONG:-1}
scaling_files=${MFCC39_BENCH_SCALING_FILES:-10000}
tmpfs=${MFCC39_BENCH_TMPFS:-/dev/shm}
rate=16000
long_seconds=36000
# The release before the engine: its mfcc39_corpus and the functions it called.
before_engine=711e54e

cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target mfcc39 mfcc39_command mfcc39_write_audio \
    mfcc39_bench_corpus mfcc39_bench_engine
command=$top/build/release/command/mfcc39
# Debian's torchaudio is for Debian's python3, which need not be the first on the path.
python=python3
if ! "$python" -c 'import torchaudio' 2>/dev/null; then
    python=/usr/bin/python3
fi
work=$top/build/release/bench/corpus
# A corpus of $1 files, made once.
make_corpus() {
    local count=$1 folder=$work/files_$1
    if [ ! -d "$folder" ]; then
        mkdir -p "$work"
        seconds=$((count * 6 + 60))  # enough audio for every file without reuse
        build/release/bench/mfcc39_write_audio "$rate" "$seconds" "$work.raw"
        mkdir -p "$folder.tmp"
        "$python" bench/make_corpus.py "$work.raw" "$rate" "$count" "$folder.tmp"
        rm "$work.raw"
        mv "$folder.tmp" "$folder"
    fi
}
make_corpus "$files"
corpus=$work/files_$files
old=$work/functions_$before_engine
if [ ! -d "$old" ] && git cat-file -e "$before_engine" 2>/dev/null; then
    mkdir -p "$old.tmp"
    for name in mfcc39_corpus mfcc39_read mfcc39_convert mfcc39_frames; do
        git show "$before_engine:functions/$name.m" >"$old.tmp/$name.m"
    done
    mv "$old.tmp" "$old"
fi
cores=$("$python" -c 'import os; print(len(os.sched_getaffinity(0)))')
echo "processors this process may use: $cores; load average: $(cut -d ' ' -f 1-3 /proc/loadavg)"
# shellcheck source=scripts/octave_string.sh
source "$top/scripts/octave_string.sh"

# Arithmetic on decimals.
calc() {
    awk "BEGIN { print $1 }"
}

# "wall user system" of a command, its output thrown away.
timed() {
    /usr/bin/time -f '%e %U %S' -o "$work/time.txt" "$@" >/dev/null 2>&1
    cat "$work/time.txt"
}

results=$work/results.txt
: >"$results"
for round in $(seq "$rounds"); do
    line=$("$python" bench/corpus_python.py "$corpus")
    echo "round $round: $line"
    echo "$round python 1 $(echo "$line" |
        sed -n 's/.*: \([0-9.]*\) files\/s.*processor \([0-9.]*\) s$/\1 \2/p')" >>"$results"
    for workers in 1 2 4 8 "$cores"; do
        rm -rf "$work/out"
        read -r wall user system < <(timed "$command" corpus "$corpus" "$work/out" --format npy \
            --workers "$workers" --quiet)
        echo "round $round: command, $workers threads: $wall s, processor $user + $system s"
        echo "$round command $workers $(calc "$files / $wall") $(calc "$user + $system")" \
            >>"$results"
        # The machine's own yardstick: W processes of one thread each, every one a shard.
        rm -rf "$work/out"
        read -r wall user system < <(timed bash -c 'n=$1; shift
            for k in $(seq "$n"); do "$@" --workers 1 --shard "$k/$n" & done; wait' \
            shards "$workers" "$command" corpus "$corpus" "$work/out" --format npy --quiet)
        echo "round $round: $workers processes of one thread: $wall s, processor $user + $system s"
        echo "$round shards $workers $(calc "$files / $wall") $(calc "$user + $system")" \
            >>"$results"
    done
    if [ -d "$old" ]; then
        for workers in 1 "$cores"; do
            rm -rf "$work/out"
            read -r wall user system < <(timed octave-cli --no-gui --no-history --norc --eval \
                "addpath($(octave_string "$top/build/release/gateway")); addpath($(octave_string "$old")); mfcc39_corpus($(octave_string "$corpus"), $(octave_string "$work/out"), 'format', 'npy', 'workers', $workers, 'quiet', true);")
            echo "round $round: mfcc39_corpus before the engine, $workers workers: $wall s"
            echo "$round before $workers $(calc "$files / $wall") $(calc "$user + $system")" \
                >>"$results"
        done
    fi
done
rm -rf "$work/out"
echo "load average: $(cut -d ' ' -f 1-3 /proc/loadavg)"

# Medians over the rounds of ratios within a round: per thread against the Python loop, and
# W threads against W times one thread; processor times beside.
echo "medians of $rounds rounds (files/s; per thread x the Python loop; x one thread's, per thread):"
awk -v cores="$cores" '
    $2 == "python" { python[$1] = $4; pythonProcessor[$1] = $5; next }
    { rate[$1, $2, $3] = $4; processor[$1, $2, $3] = $5; kinds[$2, $3] = 1; rounds[$1] = 1 }
    function median(values, n,    i, j, t) {
        for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++)
            if (values[j] < values[i]) { t = values[i]; values[i] = values[j]; values[j] = t }
        return n % 2 ? values[(n + 1) / 2] : (values[n / 2] + values[n / 2 + 1]) / 2
    }
    END {
        n = 0
        for (r in rounds) { n++; list[n] = python[r] }
        printf "python loop, 1 thread: %7.1f files/s\n", median(list, n)
        split("1 2 4 8 " cores, counts, " ")
        split("command shards before", names, " ")
        for (kind = 1; kind <= 3; kind++) {
            name = names[kind]
            for (k = 1; k <= 5; k++) {
                w = counts[k]
                if (!((name, w) in kinds)) continue
                n = 0
                for (r in rounds) {
                    n++
                    files[n] = rate[r, name, w]
                    perThread[n] = rate[r, name, w] / w / python[r]
                    scaling[n] = rate[r, name, w] / rate[r, name, 1] / w
                    cpu[n] = processor[r, name, w]
                }
                printf "%-8s %2d: %7.1f files/s; per thread %5.2f x the Python loop; %4.2f W x one; processor %.1f s\n",
                    name, w, median(files, n), median(perThread, n), median(scaling, n),
                    median(cpu, n)
            }
        }
        n = 0
        for (r in rounds) { n++; ratio[n] = pythonProcessor[r] / processor[r, "command", 1] }
        printf "processor time: the Python loop takes %.2f times as long as one thread of the command\n",
            median(ratio, n)
        for (k = 2; k <= 5; k++) {
            w = counts[k]
            n = 0
            for (r in rounds) { n++; ratio[n] = rate[r, "command", w] / rate[r, "shards", w] }
            printf "W = %2d: the command'"'"'s threads give %.2f x the throughput of W processes\n", w,
                median(ratio, n)
        }
    }' "$results"

# The engine against the bare extraction of the same samples, one thread, in one run: its outputs
# on the disk, then on the tmpfs.
for place in "$work" "$tmpfs"; do
    echo "the engine on one thread against the bare extraction, outputs in $place:"
    build/release/bench/mfcc39_bench_engine "$corpus" "$place/mfcc39_bench_engine_out" "$rounds" |
        tail -n 1
done
# The cost of stable storage: the one sync of OUTDIR's file system before the report, outputs on the
# disk, timed by strace alone (the run's other system calls pass untraced), against the run's wall
# time.
for format in npy ark; do
    rm -rf "$work/synced"
    started=$(date +%s.%N)
    strace -f --seccomp-bpf -T -e trace=syncfs -o "$work/syncfs.txt" \
        "$command" corpus "$corpus" "$work/synced" --format "$format" --quiet >/dev/null 2>&1
    wall=$(calc "$(date +%s.%N) - $started")
    synced=$(awk -F '<' '/syncfs/ { sub(">.*", "", $NF); total += $NF } END { print total + 0 }' \
        "$work/syncfs.txt")
    printf "stable storage, %s files to %s on the disk: syncfs %.3f s of the run's %.2f s (%.1f%%)\n" \
        "$files" "$format" "$synced" "$wall" "$(calc "100 * $synced / $wall")"
    rm -rf "$work/synced" "$work/syncfs.txt"
done
if command -v valgrind >/dev/null; then
    # Instructions per file: runs of 100 files less runs of 50, so that what a run does once
    # drops out. Valgrind's processor has no AVX-512 (the extraction takes its AVX path there) and
    # no SHA instructions (the digest takes OpenSSL's plain path, some ten times the real one's).
    declare -A counts
    for n in 50 100; do
        out=$work/callgrind.$n.out
        valgrind --tool=callgrind --callgrind-out-file="$out" build/release/bench/mfcc39_bench_engine \
            "$corpus" "$tmpfs/mfcc39_bench_engine_out" 0 "$n" >/dev/null 2>&1
        callgrind_annotate --inclusive=yes --threshold=100 "$out" >"$out.txt"
        for name in extractAll extractAllKept; do
            counts[$name.$n]=$(awk -v name="::$name(" 'index($0, name) && !found {
                gsub(",", "", $1); print $1; found = 1 }' "$out.txt")
        done
        # The engine alone: the command on a list of the same files.
        ls "$corpus" | awk -v n="$n" -v folder="$corpus" 'NR <= n { print folder "/" $0 }' \
            >"$work/list_$n.txt"
        rm -rf "$tmpfs/mfcc39_bench_count"
        valgrind --tool=callgrind --callgrind-out-file="$out" "$command" corpus "$work/list_$n.txt" \
            "$tmpfs/mfcc39_bench_count" --format npy --workers 1 --quiet >/dev/null 2>&1
        callgrind_annotate "$out" >"$out.txt"
        counts[engine.$n]=$(awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1 }' "$out.txt")
        rm -rf "$tmpfs/mfcc39_bench_count" "$out" "$out.txt" "$work/list_$n.txt"
    done
    for name in engine extractAll extractAllKept; do
        echo "instructions per file under callgrind, $name: $(((${counts[$name.100]} - ${counts[$name.50]}) / 50))"
    done
fi

# Scaling: W threads against W processes of one thread, each a shard, on a large corpus.
make_corpus "$scaling_files"
scaling=$work/files_$scaling_files
echo "scaling on $scaling_files files, outputs in $tmpfs (load average $(cut -d ' ' -f 1-3 /proc/loadavg)):"
: >"$work/scaling.txt"
for round in $(seq "$rounds"); do
    for workers in 1 2 4 8 "$cores"; do
        rm -rf "$tmpfs/mfcc39_bench_out"
        read -r wall user system < <(timed "$command" corpus "$scaling" "$tmpfs/mfcc39_bench_out" \
            --format npy --workers "$workers" --quiet)
        echo "$round threads $workers $(calc "$scaling_files / $wall")" >>"$work/scaling.txt"
        rm -rf "$tmpfs/mfcc39_bench_out"
        read -r wall user system < <(timed bash -c 'n=$1; shift
            for k in $(seq "$n"); do "$@" --workers 1 --shard "$k/$n" & done; wait' \
            shards "$workers" "$command" corpus "$scaling" "$tmpfs/mfcc39_bench_out" --format npy \
            --quiet)
        echo "$round processes $workers $(calc "$scaling_files / $wall")" >>"$work/scaling.txt"
    done
done
rm -rf "$tmpfs/mfcc39_bench_out"
awk -v cores="$cores" '
    { rate[$1, $2, $3] = $4; rounds[$1] = 1 }
    function median(values, n,    i, j, t) {
        for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++)
            if (values[j] < values[i]) { t = values[i]; values[i] = values[j]; values[j] = t }
        return n % 2 ? values[(n + 1) / 2] : (values[n / 2] + values[n / 2 + 1]) / 2
    }
    END {
        split("1 2 4 8 " cores, counts, " ")
        for (k = 1; k <= 5; k++) {
            w = counts[k]
            n = 0
            for (r in rounds) {
                n++
                threads[n] = rate[r, "threads", w]
                versus[n] = rate[r, "threads", w] / rate[r, "processes", w]
                perThread[n] = rate[r, "threads", w] / rate[r, "threads", 1] / w
                perProcess[n] = rate[r, "processes", w] / rate[r, "processes", 1] / w
            }
            printf "W = %2d: %7.0f files/s; threads %.2f x W processes; threads %.2f W x one thread; processes %.2f W x one\n",
                w, median(threads, n), median(versus, n), median(perThread, n), median(perProcess, n)
        }
    }' "$work/scaling.txt"
echo "load average: $(cut -d ' ' -f 1-3 /proc/loadavg)"

echo "one file of 6 s (16-bit WAV at 16 kHz) in the engine, microseconds:"
build/release/bench/mfcc39_bench_corpus --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true 2>/dev/null | grep median

if [ "$long" = "1" ]; then
    # One 10-hour file: the features' size against the peak memory of the command, per format.
    wav=$work/long_10h.wav
    if [ ! -f "$wav" ]; then
        build/release/bench/mfcc39_write_audio "$rate" "$long_seconds" "$work/long.raw"
        sox -t s8 -r "$rate" -c 1 "$work/long.raw" -b 16 "$wav.tmp.wav"
        rm "$work/long.raw"
        mv "$wav.tmp.wav" "$wav"
    fi
    # What the process takes whatever the file: its code and libraries, on a file of 0.1 s.
    sox -n -r "$rate" -b 16 "$work/short.wav" synth 0.1 sine 300
    /usr/bin/time -f '%M' -o "$work/memory.txt" "$command" features "$work/short.wav" >/dev/null
    printf "the command on a file of 0.1 s: peak %.1f MB\n" "$(calc "$(cat "$work/memory.txt") / 1024")"
    frames=$("$command" features "$wav" | cut -f 2 | cut -d ' ' -f 1)
    features_mb=$(calc "$frames * 39 * 4 / 1048576")
    printf "10 h at 16 kHz: %d frames, %.1f MB of features\n" "$frames" "$features_mb"
    for format in npy mat; do
        /usr/bin/time -f '%M' -o "$work/memory.txt" "$command" features "$wav" \
            -o "$work/long.$format" >/dev/null
        peak_mb=$(calc "$(cat "$work/memory.txt") / 1024")
        printf "  features -o .%s: peak %.1f MB, %.1f MB above the features\n" "$format" \
            "$peak_mb" "$(calc "$peak_mb - $features_mb")"
        rm -f "$work/long.$format"
    done
    mkdir -p "$work/long_corpus"
    ln -f "$wav" "$work/long_corpus/long.wav"
    rm -rf "$work/out"
    /usr/bin/time -f '%M' -o "$work/memory.txt" "$command" corpus "$work/long_corpus" \
        "$work/out" --format ark --quiet >/dev/null 2>&1
    peak_mb=$(calc "$(cat "$work/memory.txt") / 1024")
    printf "  corpus --format ark: peak %.1f MB, %.1f MB above the features\n" "$peak_mb" \
        "$(calc "$peak_mb - $features_mb")"
    rm -rf "$work/out"
fi
