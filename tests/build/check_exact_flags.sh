#!/usr/bin/env bash
# Holds every reader of cmake/exact_arithmetic.txt to CMake's reading of it, for each compiler
# family and processor: the Octave package's Makefile and the Python build. (build_mfcc39.m is
# held to it by the build_script test, which compiles with it.)
#
#   check_exact_flags.sh SOURCE_DIR CMAKE_TABLE PYTHON
set -euo pipefail
source_dir=$1 table=$2 interpreter=$3
list=$source_dir/cmake/exact_arithmetic.txt
status=0
while read -r family processor expected; do
    made=$(make -s -C "$source_dir/package/octave" -f Makefile print-exact-flags \
        EXACT_FLAGS_FILE="$list" COMPILER_FAMILY="$family" PROCESSOR="$processor")
    python=$("$interpreter" -c '
import runpy, sys
flags = runpy.run_path(sys.argv[1], run_name="flags")["exact_flags"]
print(" ".join(flags(sys.argv[2], sys.argv[3])))' "$source_dir/python/setup.py" "$family" "$processor")
    for reader in made python; do
        if [ "$(echo ${!reader})" != "$expected" ]; then
            echo "$family on $processor: $reader gives '${!reader}', CMake '$expected'" >&2
            status=1
        fi
    done
    echo "$family $processor: $expected"
done <"$table"
if [ "$(wc -l <"$table")" -ne 4 ]; then
    echo "CMake's table does not hold the four rules of each family and processor" >&2
    status=1
fi
exit "$status"
