#!/usr/bin/env bash
# Runs out_of_memory.m under an address-space limit of what Octave takes at start-up plus 460 MB:
# room for the 100 MB wave and its 195 MB result, but not for all that the call needs.
#   out_of_memory.sh OCTAVE_CLI MODULE_DIR
set -euo pipefail
octave=$1
module_dir=$2
here=$(cd "$(dirname "$0")" && pwd)
options=(--norc --no-history --no-gui --quiet)
start_kib=$("$octave" "${options[@]}" --eval \
    "disp(regexp(fileread('/proc/self/status'), 'VmSize:\s*(\d+)', 'tokens', 'once'){1})")
ulimit -v $((start_kib + 460000))
exec "$octave" "${options[@]}" --eval "addpath('$here'); out_of_memory('$module_dir')"
