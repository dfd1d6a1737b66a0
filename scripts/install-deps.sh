#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running mfcc39 need; the one list of
# them. As root it installs what is missing; otherwise it prints the command to run.
set -euo pipefail

packages=(
    # build and unit tests
    cmake ninja-build g++ googletest libgtest-dev libbenchmark-dev clang-format
    # the Octave module and its tests in a real host (octave-cli; mkoctfile and mex.h)
    octave octave-dev
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi
command="apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
    echo "mfcc39 needs these Debian packages; as root, run:" >&2
    echo "  $command" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
