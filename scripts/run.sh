#!/usr/bin/env bash
# The main job: installs what is missing, builds the mfcc39 module for GNU Octave, and runs the
# example on a speech recording, printing a summary of its features and drawing them.
#
#   scripts/run.sh [WAVFILE [PNGFILE]]
#
# WAVFILE, any audio file that Octave's audioread reads, defaults to the bundled sample
# examples/speech16k.wav; the picture goes to PNGFILE, by default out/<name of the file>.png.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

wav=${1:-$top/examples/speech16k.wav}
if [ ! -f "$wav" ]; then
    echo "run.sh: no such audio file: $wav" >&2
    exit 1
fi
png=${2:-$top/out/$(basename "${wav%.*}").png}
wav=$(cd "$(dirname "$wav")" && pwd)/$(basename "$wav")
mkdir -p "$(dirname "$png")"
png=$(cd "$(dirname "$png")" && pwd)/$(basename "$png")

"$top/scripts/install-deps.sh" --run

build=$top/build/run
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
module=$build/gateway

# shellcheck source=scripts/octave_string.sh
source "$top/scripts/octave_string.sh"
script="addpath($(octave_string "$module")); addpath($(octave_string "$top/examples"));"
script+=" mfcc39_demo($(octave_string "$wav"), $(octave_string "$png"));"

# Octave 7 reports, on leaving, any error that was raised and caught during the session (drawing
# through gnuplot raises some); the line says nothing about this run, so it is dropped.
set +e
octave-cli --no-gui --no-history --norc --eval "$script" 2>&1 |
    grep -v -x "error: ignoring const execution_exception& while preparing to exit"
status=${PIPESTATUS[0]}
set -e
exit "$status"
