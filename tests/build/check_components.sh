#!/usr/bin/env bash
# Holds every reader of cmake/components.txt to what CMake built of each component, read off its
# targets: the Octave package's Makefile and the Python build give the same sources, folders and
# libraries for what they build. (build_mfcc39.m is held to it by the build_script test, which
# compiles with it.) Every C++ source under the list's folders belongs to some component.
#
#   check_components.sh SOURCE_DIR CMAKE_TABLE PYTHON
set -euo pipefail
source_dir=$1 table=$2 interpreter=$3
status=0

make_table=$(make -s -C "$source_dir" -f package/octave/Makefile print-components \
    COMPONENTS_FILE=cmake/components.txt COMPONENTS_AWK=package/octave/components.awk \
    EXACT_FLAGS_FILE=cmake/exact_arithmetic.txt)
python_table=$("$interpreter" -c '
import runpy, sys
component = runpy.run_path(sys.argv[1], run_name="components")["component"]
for name in ("python_core", "python_engine"):
    for kind, words in zip(("sources", "folders", "libraries"), component(name, sys.argv[2])):
        print(name, kind, " ".join(sorted(words)))' "$source_dir/python/setup.py" "$source_dir")

for reader in make python; do
    lines=${reader}_table
    while read -r name kind words; do
        expected=$(grep -E "^$name $kind( |$)" "$table" || true)
        if [ -z "$expected" ]; then
            echo "$reader builds $name, which CMake did not build here" >&2
            status=1
        elif [ "$(echo $expected)" != "$(echo $name $kind $words)" ]; then
            cmake_words=$(cut -d ' ' -f 3- <<<"$expected" | tr ' ' '\n' | sort)
            reader_words=$(tr ' ' '\n' <<<"$words" | sort)
            echo "$name: the $kind that $reader takes differ from CMake's:" \
                "$reader alone takes '$(comm -13 <(echo "$cmake_words") <(echo "$reader_words") | xargs)'," \
                "CMake alone '$(comm -23 <(echo "$cmake_words") <(echo "$reader_words") | xargs)'." \
                "Each reads cmake/components.txt: mend the reader that disagrees" >&2
            status=1
        fi
    done <<<"${!lines}"
    echo "$reader compared with CMake on $(cut -d ' ' -f 1 <<<"${!lines}" | sort -u | tr '\n' ' ')"
done

# Each source of a listed folder, or below one, is part of some component.
read -r -a folders <<<"$(awk '!/^#/ { for (w = 2; w <= NF; w++) if ($w ~ /\//) {
    sub(/\/[^\/]*$/, "", $w); print $w } }' "$source_dir/cmake/components.txt" | sort -u | xargs)"
taken=$(cut -d ' ' -f 3- <<<"$(grep -E '^[a-z0-9_]+ sources ' "$table")" | tr ' ' '\n' | sort -u)
for folder in "${folders[@]}"; do
    while read -r source; do
        if ! grep -qx "$source" <<<"$taken"; then
            echo "$source is part of no component: name it or its folder in cmake/components.txt" >&2
            status=1
        fi
    done < <(cd "$source_dir" && find "$folder" -name '*.cpp' | sort)
done
exit "$status"
