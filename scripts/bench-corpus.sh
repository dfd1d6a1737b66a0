#!/usr/bin/env bash
# The corpus benchmark: mfcc39_corpus on MFCC39_BENCH_FILES (default 500) WAV files of 2 to 10 s
# of speech-like audio at 16 kHz, made deterministically, at 1, 2, 4, 8 and every core's worth of
# workers, beside a one-thread Python loop of torchaudio.load + transforms.MFCC + ComputeDeltas
# over the same files in the same run, and the split of one file's time. MFCC39_BENCH_ROUNDS
# (default 5) sets the rounds. Needs python3-torchaudio: scripts/install-deps.sh --bench.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
files=${MFCC39_BENCH_FILES:-500}
rate=16000
rounds=${MFCC39_BENCH_ROUNDS:-5}
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j 2 --target mfcc39 mfcc39_write_audio
# Debian's torchaudio is for Debian's python3, which need not be the first on the path.
python=python3
if ! "$python" -c 'import torchaudio' 2>/dev/null; then
    python=/usr/bin/python3
fi
work=build/release/bench/corpus
corpus=$work/files_$files
if [ ! -d "$corpus" ]; then
    seconds=$((files * 6 + 60))  # enough audio for every file without reuse
    build/release/bench/mfcc39_write_audio "$rate" "$seconds" "$work.raw"
    mkdir -p "$corpus.tmp"
    "$python" bench/make_corpus.py "$work.raw" "$rate" "$files" "$corpus.tmp"
    rm "$work.raw"
    mv "$corpus.tmp" "$corpus"
fi
cores=$(nproc)
echo "cores: $cores; load average: $(cut -d ' ' -f 1-3 /proc/loadavg)"
# shellcheck source=scripts/octave_string.sh
source "$top/scripts/octave_string.sh"
octave_runs() {  # $1: true to split one file's time as well
    octave-cli --no-gui --no-history --norc --eval \
        "addpath($(octave_string "$top/bench")); time_corpus($(octave_string "$top/build/release/gateway"), $(octave_string "$top/$corpus"), $(octave_string "$top/$work/out"), [1 2 4 8 $cores], $1)"
}
octave_runs true | grep '^one file'
# The machine's speed drifts: each round times the Python loop and then Octave, and the ratios
# are taken within a round.
results=$work/results.txt
: > "$results"
for round in $(seq "$rounds"); do
    line=$("$python" bench/corpus_python.py "$corpus")
    echo "round $round: $line"
    echo "$round python 1 $(echo "$line" |
        sed -n 's/.*: \([0-9.]*\) files\/s.*processor \([0-9.]*\) s$/\1 \2/p')" >> "$results"
    octave_runs false | grep '^workers' | sed "s/^/round $round: /" | tee "$results.round"
    awk '{ print $2 + 0, "octave", $4 + 0, $7 + 0, $13 + 0 }' "$results.round" >> "$results"
done
rm "$results.round"
echo "load average: $(cut -d ' ' -f 1-3 /proc/loadavg)"

# Against the targets, medians over the rounds of ratios within a round: one worker at 1.5 times
# the Python loop, W workers at 0.7 W times one worker. The processor times of one worker and of
# the loop compare the two with less of the other jobs' drift.
echo "medians of $rounds rounds:"
awk '
    $2 == "python" { python[$1] = $4; pythonProcessor[$1] = $5; next }
    { rate[$1, $3] = $4; processor[$1, $3] = $5; workers[$3] = 1; rounds[$1] = 1 }
    function median(values, n,    i, j, t) {
        for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++)
            if (values[j] < values[i]) { t = values[i]; values[i] = values[j]; values[j] = t }
        return n % 2 ? values[(n + 1) / 2] : (values[n / 2] + values[n / 2 + 1]) / 2
    }
    END {
        m = 0
        for (w in workers) counts[++m] = w + 0
        median(counts, m)  # sorts them
        for (k = 1; k <= m; k++) {
            w = counts[k]
            n = 0
            for (r in rounds) {
                n++
                files[n] = rate[r, w]
                perWorker[n] = rate[r, w] / w / python[r]
                scaling[n] = rate[r, w] / rate[r, 1] / w
            }
            printf "%2d workers: %7.1f files/s; per worker %.2f x the Python loop; %.2f W x one worker\n",
                w, median(files, n), median(perWorker, n), median(scaling, n)
        }
        n = 0
        for (r in rounds) {
            n++
            ratio[n] = pythonProcessor[r] / processor[r, 1]
        }
        printf "processor time: the Python loop takes %.2f times as long as one worker\n", median(ratio, n)
    }' "$results"
