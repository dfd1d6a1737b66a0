#!/usr/bin/env bash
# A configure on a PATH without Octave's tools: the summary shows the Octave components OFF with
# the missing tool named, and the tree still builds and runs its unit tests. With
# MFCC39_REQUIRE_ALL the same configure fails and names the tool.
#
#   check_configure.sh SOURCE_DIR SCRATCH CMAKE CTEST
set -euo pipefail
source_dir=$1 scratch=$2 cmake=$3 ctest=$4
rm -rf "$scratch"
mkdir -p "$scratch/path"

# Every program on PATH but mkoctfile and octave's own, through links in one folder.
IFS=: read -r -a folders <<<"$PATH"
for folder in "${folders[@]}"; do
    for program in "$folder"/*; do
        name=${program##*/}
        case $name in
            mkoctfile* | octave*) continue ;;
        esac
        if [ -x "$program" ] && [ ! -e "$scratch/path/$name" ]; then
            ln -s "$program" "$scratch/path/$name"
        fi
    done
done
export PATH=$scratch/path

# The other platforms' builds are left out to keep this short; they are not what it checks.
if ! "$cmake" -S "$source_dir" -B "$scratch/build" -G Ninja -DMFCC39_WINDOWS=OFF \
        -DMFCC39_AARCH64=OFF >"$scratch/configure.log" 2>&1; then
    cat "$scratch/configure.log" >&2
    echo "the configure without Octave failed" >&2
    exit 1
fi
summary=$(sed -n '/mfcc39 components/,$p' "$scratch/configure.log")
echo "$summary"
for expected in "OFF  OCTAVE .*missing mkoctfile (octave-dev)" \
        "OFF  OCTAVE_TESTS .*missing the Octave module, octave-cli (octave)" \
        "OFF  MEMCHECK .*missing the tests in Octave" "ON   TESTS "; do
    if ! grep -q -- "$expected" <<<"$summary"; then
        echo "the summary lacks the line '$expected'" >&2
        exit 1
    fi
done
"$cmake" --build "$scratch/build" -j 4
"$ctest" --test-dir "$scratch/build" -L unit -j 4 --output-on-failure

if "$cmake" -S "$source_dir" -B "$scratch/fatal" -G Ninja -DMFCC39_REQUIRE_ALL=ON \
        >"$scratch/fatal.log" 2>&1; then
    echo "the configure with MFCC39_REQUIRE_ALL passed without Octave" >&2
    exit 1
fi
if ! grep -q "Octave module cannot be built: missing mkoctfile (octave-dev)" "$scratch/fatal.log"; then
    cat "$scratch/fatal.log" >&2
    echo "the failing configure does not name mkoctfile" >&2
    exit 1
fi
echo "check_configure: without Octave the configure says so, builds and tests; with" \
    "MFCC39_REQUIRE_ALL it fails and names mkoctfile"
