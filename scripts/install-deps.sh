#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running mfcc39 need; the one list of
# them. As root it installs what is missing; otherwise it prints the command to run.
#
#   scripts/install-deps.sh            everything: the build, every test and the example
#   scripts/install-deps.sh --run      only what the main job (scripts/run.sh) needs
#   scripts/install-deps.sh --sample   everything, and what remaking the bundled sample needs
#   scripts/install-deps.sh --bench    everything, and what the corpus benchmark compares with
set -euo pipefail

# What the main job needs: the build, the Octave module, the corpus engine and the command, and
# the example's picture.
run_packages=(
    # build
    cmake ninja-build g++ pkg-config
    # the corpus engine and the command mfcc39: decoding, MAT-files, digests, names folded as
    # file systems fold them, options
    libsndfile1-dev libmatio-dev libssl-dev libutf8proc-dev libcli11-dev
    # the Octave module (octave-cli; mkoctfile and mex.h)
    octave octave-dev
    # the example's picture, drawn without a display
    gnuplot-nox fonts-freefont-otf
)
# What the tests need besides.
test_packages=(
    # unit tests, benchmarks, the format check
    googletest libgtest-dev libbenchmark-dev clang-format
    # the 32-bit Windows module: the cross toolchain, and wine to run it
    g++-mingw-w64-i686-win32 binutils-mingw-w64-i686 wine wine32:i386
    # the 64-bit Windows module: the cross toolchain, and 64-bit wine beside the 32-bit one
    g++-mingw-w64-x86-64-win32 binutils-mingw-w64-x86-64 wine64
    # the aarch64 build: the cross toolchain, and qemu-user to run its tests (googletest is built
    # from the sources that the googletest package installs)
    g++-aarch64-linux-gnu qemu-user
    # the multiple-precision reference for the tables' cos, sin and log
    libmpfr-dev
    # fuzzing (libFuzzer with the sanitizers) and memory checking of the module
    clang libclang-rt-14-dev valgrind python3
    # reading audio files: sox writes the test files, scipy reads back the floats stored in them
    sox python3-scipy python3-numpy
    # a file system that folds names, for the engine's tests: FAT through FUSE, on an image
    fusefat dosfstools
    # the Octave package: pkg install builds the module with make (and octave-dev's mkoctfile)
    make
    # whole corpora: a one-node Slurm cluster for job arrays
    slurm-wlm munge
    # the Python package: its build (pybind11, Python's headers), pip and a virtual environment
    # for installing it, pytest; soundfile writes the test files that sox cannot (Opus, MP3,
    # RF64), which the package itself never needs; tqdm, the bar mfcc39.corpus shows its progress
    # with where it is installed (otherwise the engine's line)
    python3-dev python3-pybind11 pybind11-dev python3-pip python3-setuptools python3-wheel
    python3-venv python3-soundfile python3-pytest python3-tqdm
    # installing: manual pages (man-db), the Debian package (cpack runs dpkg-shlibdeps and file;
    # lintian) and its test in a fresh Debian 12 root (debootstrap)
    man-db dpkg-dev file lintian debootstrap
    # scripts/bench-octave.sh: GNU time, for a session's peak memory
    time
    # a shared output folder tried by a group and a second user (groupadd, useradd)
    passwd
    # the wheel, sdist and build tests copy the checkout's files as git lists them
    git
    # the benchmarks' float floor: FFTW's single-precision real transform (never the module's)
    libfftw3-dev
)
# examples/make_sample.sh: a speech synthesiser (its resampler, sox, is among the test packages)
sample_packages=(espeak-ng)
# the benchmarks' comparisons: torchaudio (scripts/bench-corpus.sh, scripts/bench-python.sh), the
# parallel package that the host's mfcc39_corpus of the release before the engine ran on, strace,
# which times a run's wait for stable storage, and the speech that bench/quiet_audio.py measures
# the quiet-audio threshold on
bench_packages=(python3-torchaudio octave-parallel strace espeak-ng)

case "${1:-}" in
    --run) packages=("${run_packages[@]}") ;;
    --sample) packages=("${run_packages[@]}" "${test_packages[@]}" "${sample_packages[@]}") ;;
    --bench) packages=("${run_packages[@]}" "${test_packages[@]}" "${bench_packages[@]}") ;;
    "") packages=("${run_packages[@]}" "${test_packages[@]}") ;;
    *)
        echo "usage: scripts/install-deps.sh [--run | --sample | --bench]" >&2
        exit 2
        ;;
esac

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi
# wine32 is an i386 package: the architecture must be known before the package lists are fetched.
add_architecture=""
if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    add_architecture="dpkg --add-architecture i386"
fi
command="apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
if [ -n "$add_architecture" ]; then
    command="$add_architecture && $command"
fi
if [ "$(id -u)" -ne 0 ]; then
    echo "mfcc39 needs these Debian packages; as root, run:" >&2
    echo "  $command" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
if [ -n "$add_architecture" ]; then
    $add_architecture
fi
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
