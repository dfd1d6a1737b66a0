#!/usr/bin/env bash
# The module without the corpus engine's libraries: a configure that finds none of them
# (pkg-config, through which the build finds them all, told to look in an empty folder) leaves the engine out and says so, builds the module and its rules module, and their tests pass:
# the unit tests, the module in Octave and the functions' own tests, mfcc39_read reading through
# the host's audioread.
#
#   check_module_alone.sh SOURCE_DIR SCRATCH CMAKE CTEST
set -euo pipefail
source_dir=$1 scratch=$2 cmake=$3 ctest=$4
rm -rf "$scratch"
mkdir -p "$scratch/no-libraries"
export PKG_CONFIG_LIBDIR=$scratch/no-libraries PKG_CONFIG_PATH=

# The other platforms' builds are left out to keep this short; they are not what it checks.
if ! "$cmake" -S "$source_dir" -B "$scratch/build" -G Ninja -DMFCC39_WINDOWS=OFF \
        -DMFCC39_AARCH64=OFF >"$scratch/configure.log" 2>&1; then
    cat "$scratch/configure.log" >&2
    echo "the configure without the engine's libraries failed" >&2
    exit 1
fi
summary=$(sed -n '/mfcc39 components/,$p' "$scratch/configure.log")
echo "$summary"
if ! grep -q "OFF  ENGINE .*missing libsndfile1-dev, libmatio-dev" <<<"$summary" ||
        ! grep -q "ON   OCTAVE " <<<"$summary"; then
    echo "the summary does not show the engine off for its libraries and the module on" >&2
    exit 1
fi
"$cmake" --build "$scratch/build" -j 4
test -f "$scratch/build/gateway/mfcc39.mex"
test -f "$scratch/build/gateway/private/mfcc39_rules.mex"
test ! -e "$scratch/build/gateway/private/mfcc39"
"$ctest" --test-dir "$scratch/build" -L unit -j 4 --output-on-failure
"$ctest" --test-dir "$scratch/build" -R "^(gateway_octave|functions_builtin|functions_read)$" \
    -j 4 --output-on-failure
echo "check_module_alone: without the engine's libraries the module builds and its tests pass"
