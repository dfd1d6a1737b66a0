#!/usr/bin/env bash
# Runs a program of another build, platform or host (under wine or qemu) and compares the dump it
# writes with the reference program's dump.
#
#   run_and_compare.sh OUTPUT_PREFIX REFERENCE COMPARE MAX_DIFFERING COMMAND...
#
# The two outputs are kept as OUTPUT_PREFIX.native.txt and OUTPUT_PREFIX.other.txt.
set -euo pipefail
prefix=$1 reference=$2 compare=$3 bound=$4
shift 4
"$reference" >"$prefix.native.txt"
"$@" >"$prefix.other.txt"
"$compare" "$prefix.native.txt" "$prefix.other.txt" "$bound"
