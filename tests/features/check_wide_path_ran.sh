#!/usr/bin/env bash
# Fails when the processor has AVX and a test of the wide path did not run: every such test
# (its name holds "WidePath") skips where the wide path is unavailable, which on an AVX machine
# means the build or the processor check is wrong. The processor is judged from /proc/cpuinfo,
# not by the code under test. Without AVX it exits 77, which ctest reports as skipped.
#
#   check_wide_path_ran.sh TEST_PROGRAM OUTPUT_DIR
set -euo pipefail
program=$1 out=$2
if ! grep -qw avx /proc/cpuinfo; then
    echo "the processor has no AVX: the wide path's tests may skip"
    exit 77
fi
report="$out/wide_path_ran.xml"
"$program" --gtest_filter='*WidePath*' --gtest_output="xml:$report"
ran=$(grep -c '<testcase ' "$report" || true)
skipped=$(grep '<testcase ' "$report" | grep -c 'result="skipped"' || true)
echo "wide-path tests: $ran, skipped: $skipped"
if [ "$ran" -eq 0 ] || [ "$skipped" -ne 0 ]; then
    echo "FAILED: the processor has AVX, but the wide path's tests did not all run" >&2
    exit 1
fi
