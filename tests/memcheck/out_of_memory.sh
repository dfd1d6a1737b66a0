#!/usr/bin/env bash
# Runs out_of_memory.m under an address-space limit of what Octave takes at start-up plus room for
# the wave (100 MB) and the result (195 MB) with 165 MB to spare, far short of the 400 MB of
# samples the module needs.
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
