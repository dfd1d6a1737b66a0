#!/usr/bin/env bash
# Runs a Windows program under wine and compares what it writes with the Linux reference.
#
#   run_and_compare.sh OUTPUT_DIR REFERENCE COMPARE MAX_DIFFERING WINDOWS_PROGRAM [ARGUMENT...]
set -euo pipefail
out=$1 reference=$2 compare=$3 bound=$4
shift 4
name=$(basename "$1" .exe)
"$reference" >"$out/$name.linux.txt"
wine "$@" >"$out/$name.windows.txt"
"$compare" "$out/$name.linux.txt" "$out/$name.windows.txt" "$bound"
