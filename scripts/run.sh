#!/usr/bin/env bash
# The main job: installs what is missing, builds the mfcc39 modules for GNU Octave and the command
# mfcc39 in build/run, runs the example on a speech recording, printing a summary of its features
# and drawing them, and has the command describe the same file, its digest included.
#
#   scripts/run.sh [AUDIOFILE [PNGFILE]]
#
# AUDIOFILE, any audio file that mfcc39_read reads, defaults to the bundled sample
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
(cd "$top" && cmake --preset run >/dev/null && cmake --build --preset run -j "$(nproc)")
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
if [ "$status" -eq 0 ] && [ -x "$build/command/mfcc39" ]; then
    "$build/command/mfcc39" features "$wav"
fi
exit "$status"
