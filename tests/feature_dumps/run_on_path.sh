#!/usr/bin/env bash
# Runs COMMAND with the arithmetic path NAME forced (MFCC39_ARITHMETIC), or exits 77, which ctest
# reports as skipped, when the processor lacks FLAG, the instructions that the path needs ("-"
# for none), as /proc/cpuinfo tells.
#
#   run_on_path.sh NAME FLAG COMMAND...
set -euo pipefail
name=$1 flag=$2
shift 2
if [ "$flag" != - ] && ! grep -qw "$flag" /proc/cpuinfo; then
    echo "the processor has no $flag: the $name path cannot run"
    exit 77
fi
MFCC39_ARITHMETIC=$name exec "$@"
