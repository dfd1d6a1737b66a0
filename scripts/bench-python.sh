#!/usr/bin/env bash
# Builds the release configuration's Python extensions and the benchmarks' audio writer, and runs
# bench/bench_python.py: mfcc39.features against torchaudio and a numpy/scipy chain on ten minutes
# of 16 kHz audio, one thread, then read + features on a list of files on 1, 2, 4 and 8 threads
# (read runs on the engine's decoder, mfcc39._engine).
# OPENBLAS_CORETYPE and OPENBLAS_L2_SIZE, where the machine sets them, are left out for numpy.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
cmake --preset release >/dev/null
cmake --build --preset release -j 2 --target mfcc39_python mfcc39_python_engine mfcc39_write_audio
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
build/release/bench/mfcc39_write_audio 16000 600 "$scratch/audio.s8"
echo "cores: $(nproc)"
env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE PYTHONPATH="$top/build/release/python" \
    /usr/bin/python3 bench/bench_python.py "$scratch/audio.s8" "$scratch/files"
