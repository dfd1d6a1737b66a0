#!/usr/bin/env bash
# Makes the Octave package mfcc39-X.Y.Z.tar.gz (X.Y.Z from VERSION), which `pkg install` builds
# on the user's machine, and prints its path as the last line.
#
#   scripts/package.sh [OUTDIR]        OUTDIR defaults to build/package
#
# The tarball holds DESCRIPTION, COPYING, INDEX, inst/ (the host-language functions, with their
# private helpers) and src/ (the C++ sources of the modules and of the command, the folders that
# cmake/components.txt names for them, with the Makefile that builds them, the list it reads and
# the module's help file).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
outdir=${1:-$top/build/package}

version=$(head -n 1 "$top/VERSION")
if ! [[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]]; then
    echo "package.sh: VERSION holds '$version', not X.Y.Z" >&2
    exit 1
fi
# The date of the commit packaged, so that the same commit gives the same package.
date=$(git -C "$top" log -1 --format=%cs 2>/dev/null || date -u +%F)
name=mfcc39-$version

mkdir -p "$outdir"
outdir=$(cd "$outdir" && pwd)
staging=$(mktemp -d "$outdir/.staging.XXXXXX")
trap 'rm -rf "$staging"' EXIT
package=$staging/$name
mkdir -p "$package/inst/private" "$package/src"

octave=$top/package/octave
sed -e "s/@VERSION@/$version/" -e "s/@DATE@/$date/" "$octave/DESCRIPTION.in" \
    >"$package/DESCRIPTION"
cp "$top/LICENSE" "$package/COPYING"
cp "$octave/INDEX" "$package/INDEX"
cp "$top"/functions/*.m "$package/inst/"
cp "$top"/functions/private/*.m "$package/inst/private/"
cp "$octave/Makefile" "$octave/components.awk" "$top/cmake/components.txt" \
    "$top/gateway/mfcc39.map" "$top/cmake/exact_arithmetic.txt" "$package/src/"
folders() {
    awk -v name="$1" -v want=folders -f "$octave/components.awk" "$top/cmake/components.txt"
}
read -r -a parts <<<"$(folders mfcc39) $(folders mfcc39_rules) $(folders command)"
for folder in $(printf '%s\n' "${parts[@]}" | sort -u); do
    mkdir -p "$package/src/$folder"
    for file in "$top/$folder"/*.cpp "$top/$folder"/*.h; do
        if [ -f "$file" ]; then
            cp "$file" "$package/src/$folder/"
        fi
    done
done
cp "$top/gateway/mfcc39.m" "$package/src/gateway/"

tarball=$outdir/$name.tar.gz
tar -C "$staging" --sort=name --owner=0 --group=0 --numeric-owner --mtime="$date 00:00Z" \
    -cf - "$name" | gzip -n >"$tarball.part"
mv "$tarball.part" "$tarball"
echo "$tarball"
