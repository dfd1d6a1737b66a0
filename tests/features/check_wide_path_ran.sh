#!/usr/bin/env bash
# Fails when the processor has the instructions of a path and a test of that path did not run:
# every such test skips where its path is unavailable, which on a processor that has the
# instructions means the build or the processor check is wrong. The tests of each path are
# found by name (see path_tests.h): with AVX, the wide path's ("/Wide") and the four lanes'
# ("/Lanes4"); with AVX-512F, the eight lanes' ("/Lanes8"). The processor is judged from
# /proc/cpuinfo, not by the code under test. Without AVX it exits 77, which ctest reports as
# skipped.
#
#   check_wide_path_ran.sh TEST_PROGRAM OUTPUT_DIR
set -euo pipefail
program=$1 out=$2
if ! grep -qw avx /proc/cpuinfo; then
    echo "the processor has no AVX: the wide paths' tests may skip"
    exit 77
fi
# One line a processor flag: the flag, then the filter of its paths' tests.
checks="avx */Wide:*/Lanes4"
if grep -qw avx512f /proc/cpuinfo; then
    checks+=$'\n'"avx512f */Lanes8"
fi
while read -r flag filter; do
    report="$out/wide_path_ran_$flag.xml"
    "$program" --gtest_filter="$filter" --gtest_output="xml:$report"
    ran=$(grep -c '<testcase ' "$report" || true)
    skipped=$(grep '<testcase ' "$report" | grep -c 'result="skipped"' || true)
    echo "$flag: tests $filter: $ran, skipped: $skipped"
    if [ "$ran" -eq 0 ] || [ "$skipped" -ne 0 ]; then
        echo "FAILED: the processor has $flag, but the tests of its paths did not all run" >&2
        exit 1
    fi
done <<<"$checks"
