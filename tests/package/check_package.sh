#!/usr/bin/env bash
# check_package.sh OCTAVE_CLI TOP CMAKE_MODULE_DIR WORKDIR WITH_ENGINE: builds the package tarball
# into WORKDIR and runs check_package.m on it, in an Octave whose home folder is an empty one of
# the test's own, which must stay empty: the package goes into the test's prefix and list only.
# WITH_ENGINE (1 or 0) says whether the engine's libraries are installed, for the command.
set -euo pipefail
octave=$1
top=$2
module_dir=$3
work=$4
with_engine=$5

rm -rf "$work"
mkdir -p "$work/home"
tarball=$("$top/scripts/package.sh" "$work/dist" | tail -n 1)
expected=$work/dist/mfcc39-$(head -n 1 "$top/VERSION").tar.gz
if [ "$tarball" != "$expected" ]; then
    echo "package.sh printed '$tarball' last, not '$expected'" >&2
    exit 1
fi

# pkg test writes its log, fntests.log, into the current folder.
cd "$work"
HOME=$work/home "$octave" --no-gui --no-history --norc --eval \
    "addpath('$top/tests/package'); check_package('$tarball', '$work/prefix', '$work/packages', '$module_dir', '$top/examples/speech16k.wav', $with_engine)"

left=$(find "$work/home" -mindepth 1)
if [ -n "$left" ]; then
    echo "the package test wrote into the home folder:" >&2
    echo "$left" >&2
    exit 1
fi
