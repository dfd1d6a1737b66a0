#!/usr/bin/env bash
# Soak test, not part of the default run: MFCC39_SOAK_CALLS (default 10 000) calls of the Octave
# module on random valid and invalid inputs in one session, failing when the session's resident
# memory grows after the warm-up. Builds the release configuration first when needed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

calls=${MFCC39_SOAK_CALLS:-10000}
build=build/release
if [ ! -f "$build/build.ninja" ]; then
    cmake --preset release
fi
cmake --build --preset release -j "$(nproc)" --target mfcc39
# shellcheck source=scripts/octave_string.sh
source "$top/scripts/octave_string.sh"
octave-cli --norc --no-history --no-gui --quiet --eval \
    "addpath($(octave_string "$top/tests/memcheck")); module_calls($(octave_string "$top/$build/gateway"), $calls, true)"
