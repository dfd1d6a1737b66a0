#!/usr/bin/env bash
# The Debian package on a clean Debian 12 machine, as a new user meets it: a minimal root made by
# debootstrap from Debian's archive, in which
#   1. `apt-get install ./mfcc39_*.deb` brings the package and what it depends on (without what
#      those only recommend, which apt would keep after, as some of the base system recommends it
#      too), and an ordinary user runs `mfcc39 corpus` on a small folder (the features those of this build's command, to
#      the byte), `man mfcc39` and the completion;
#   2. purging it (and what it brought) leaves the root as it was before, file for file;
#   3. with Octave, g++, cmake and pkg-config installed, the package again: the functions in
#      Octave after one addpath (no MFCC39_COMMAND, no command on PATH), a C++ program built with
#      find_package(mfcc39) and a C program built through pkg-config give the same bytes; purged
#      once more, nothing of it is left.
# Every command in the root runs in mount and process namespaces of its own, so that whatever it
# mounts or starts ends with it, even when the test is killed. The root is removed when the test
# passes, and kept for a look when it fails, until the next run.
#
#   check_fresh_root.sh SOURCE_DIR PACKAGE_DIR WORK_DIR COMMAND PYTHON
#
# COMMAND is this build's command, and PYTHON one with numpy, which give the bytes to compare.
#
# MFCC39_DEBIAN_MIRROR and MFCC39_DEBIAN_SECURITY name other mirrors of Debian's archive.
set -euo pipefail
top=$1 packages=$2 work=$3 command=$4 python=$5
mirror=${MFCC39_DEBIAN_MIRROR:-http://deb.debian.org/debian}
security=${MFCC39_DEBIAN_SECURITY:-http://deb.debian.org/debian-security}
suite=bookworm
user=researcher
root=$work/root
inside=/tmp/mfcc39-test  # the test's files in the root, outside what the snapshots compare

fail() {
    echo "fresh_root: $*" >&2
    exit 1
}
stage() {
    echo "fresh_root: $* (at ${SECONDS} s)"
}

shopt -s nullglob
debs=("$packages"/mfcc39_*.deb)
[ "${#debs[@]}" -eq 1 ] || fail "no single package in $packages: ${debs[*]:-none}"
deb=${debs[0]}

# An earlier run whose processes outlived it (one interrupted while debootstrap or apt-get worked
# in the root) still holds this lock, which every process of a run inherits: this run waits for
# them to end rather than removing the root while they write into it.
mkdir -p "$(dirname "$work")"
exec 9>"$work.lock"
flock --wait 900 9 || fail "processes of an earlier run of this test still hold $work.lock"

# A root of an earlier run goes first; none of its mounts can be left (they were in namespaces
# of their own), and the removal never crosses into another file system whatever happens.
if grep -q " $work/" /proc/self/mounts; then
    fail "something is mounted under $work: $(grep " $work/" /proc/self/mounts)"
fi
rm -rf --one-file-system "$work"
mkdir -p "$work"

stage "making a minimal Debian 12 root from $mirror"
if ! unshare --mount --fork debootstrap --variant=minbase --include=man-db "$suite" "$root" \
        "$mirror" >"$work/debootstrap.log" 2>&1; then
    tail -n 20 "$work/debootstrap.log" >&2
    fail "the root cannot be made: debootstrap of $suite from $mirror failed (log above and in" \
        "$work/debootstrap.log); this test needs Debian's archive"
fi
cat >"$root/etc/apt/sources.list" <<EOF
deb $mirror $suite main
deb $mirror $suite-updates main
deb $security $suite-security main
EOF
# Services that a package would start stay stopped.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod +x "$root/usr/sbin/policy-rc.d"
cp /etc/resolv.conf "$root/etc/resolv.conf"
# As on a machine that booted: shared memory open to every user (Python's pools take it).
chmod 1777 "$root/dev/shm"

# in_root COMMAND...: as root in the root; as_user COMMAND...: as the ordinary user there.
in_root() {
    unshare --mount --pid --fork --kill-child --mount-proc="$root/proc" chroot "$root" \
        /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
        DEBIAN_FRONTEND=noninteractive "$@"
}
as_user() {
    in_root setpriv --reuid="$user" --regid="$user" --init-groups \
        /usr/bin/env HOME="/home/$user" "$@"
}
apt() {
    in_root apt-get -q -y -o Dpkg::Use-Pty=0 "$@" >>"$work/apt.log" 2>&1 ||
        { tail -n 30 "$work/apt.log" >&2; fail "apt-get $* failed in the root"; }
}
apt update
in_root useradd --create-home --shell /bin/bash "$user"

# What the test compares with: this build's command on the same folder, on this machine.
mkdir -p "$root$inside/corpus/more" "$work/expected"
cp "$top/examples/speech16k.wav" "$root$inside/corpus/speech.wav"
cp "$top/examples/speech16k.wav" "$root$inside/corpus/more/again.wav"
"$command" corpus "$root$inside/corpus" "$work/expected" --format npy --quiet >/dev/null
"$command" features "$root$inside/corpus/speech.wav" -o "$work/speech.npy" >/dev/null
"$command" samples "$root$inside/corpus/speech.wav" -o "$work/samples.npy"
"$python" - "$work" <<'EOF'
import sys, numpy
work = sys.argv[1]
numpy.load(f"{work}/speech.npy").astype("<f4").tofile(f"{work}/speech.f32")
numpy.load(f"{work}/samples.npy").astype("=i4").tofile(f"{work}/samples.i32")
EOF
cp "$work/samples.i32" "$root$inside/"
cp "$deb" "$root$inside/"
cp -r "$top/tests/install/consumer" "$root$inside/"
chmod -R a+rwX "$root$inside"

# same_bytes FILE: whether FILE of the root holds the speech's features, float32 frame by frame
# (an .npy file's last bytes, after its header).
same_bytes() {
    local size
    size=$(stat -c %s "$work/speech.f32")
    cmp -s <(tail -c "$size" "$root$1") "$work/speech.f32"
}

# A listing of the root that a package's removal must restore: every path, but those of the
# package manager's own state, logs and caches, and of the kernel's file systems.
snapshot() {
    (cd "$root" && find . -xdev \( -path ./proc -o -path ./sys -o -path ./dev -o -path ./run \
        -o -path ./tmp -o -path ./var/lib/apt -o -path ./var/lib/dpkg -o -path ./var/cache \
        -o -path ./var/log \) -prune -o -print | sort)
}
snapshot >"$work/before.txt"

stage "installing the package with apt"
apt install --no-install-recommends "$inside/$(basename "$deb")"
as_user mfcc39 --version
as_user sh -c "mfcc39 corpus $inside/corpus $inside/out --format npy --quiet" ||
    fail "mfcc39 corpus failed in the root"
for made in speech.npy more/again.npy; do
    cmp -s "$root$inside/out/$made" "$work/expected/$made" ||
        fail "mfcc39 corpus in the root wrote $made unlike this build's command"
done
[ "$(grep -c $'\tok\t' "$root$inside/out/mfcc39_corpus.tsv")" -eq 2 ] ||
    fail "the report in the root does not show both files ok"
as_user sh -c 'MANPAGER=cat MANWIDTH=80 man --warnings mfcc39 >/tmp/mfcc39-test/man.txt 2>&1' ||
    fail "man mfcc39 failed in the root"
grep -q "EXIT STATUS" "$root$inside/man.txt" && ! grep -q "warning" "$root$inside/man.txt" ||
    fail "man mfcc39 in the root: $(head -n 5 "$root$inside/man.txt")"
offered=$(as_user bash -c 'source /usr/share/bash-completion/completions/mfcc39
    COMP_WORDS=(mfcc39 cor); COMP_CWORD=1; _mfcc39; echo "${COMPREPLY[*]}"')
[ "$offered" = corpus ] || fail "the completion offers '$offered' for 'mfcc39 cor'"

stage "purging the package and what it brought"
apt purge --autoremove mfcc39
snapshot >"$work/after.txt"
if ! diff "$work/before.txt" "$work/after.txt" >"$work/left.txt"; then
    cat "$work/left.txt" >&2
    fail "purging the package did not leave the root as it was (< before, > after)"
fi

stage "installing Octave, g++, cmake and pkg-config, and the package again"
apt install --no-install-recommends octave g++ make cmake pkg-config "$inside/$(basename "$deb")"
in_root dpkg -L mfcc39 >"$work/files.txt"
# Neither MFCC39_COMMAND nor PATH leads to the command: only the link beside the functions.
as_user /usr/bin/env PATH=/nonexistent /usr/bin/octave-cli --no-gui --no-history --norc --eval "
    addpath('/usr/lib/mfcc39/matlab');
    [wave, fs] = mfcc39_read('$inside/corpus/speech.wav');
    fid = fopen('$inside/octave.f32', 'w'); fwrite(fid, mfcc39(wave, fs), 'float32'); fclose(fid);
    report = mfcc39_corpus('$inside/corpus', '$inside/octave-out', 'quiet', true);
    assert(all(strcmp({report.status}, 'ok')), 'mfcc39_corpus: %s', strjoin({report.status}));" ||
    fail "the functions failed in Octave in the root"
same_bytes "$inside/octave.f32" || fail "mfcc39 in Octave in the root gave other features"
as_user sh -c "cd $inside && cmake -S consumer -B build >build.log 2>&1 &&
    cmake --build build >>build.log 2>&1" ||
    fail "the C++ program did not build with find_package(mfcc39): $(tail -n 20 "$root$inside/build.log")"
as_user "$inside/build/corpus_consumer" "$inside/corpus/speech.wav" "$inside/cpp.f32"
same_bytes "$inside/cpp.f32" || fail "the C++ program in the root gave other features"
as_user sh -c "cd $inside && cc -std=c99 consumer/c_consumer.c \$(pkg-config --cflags --libs mfcc39) -o c_consumer" ||
    fail "the C program did not build through pkg-config"
as_user "$inside/c_consumer" "$inside/samples.i32" 16000 "$inside/c.f32"
same_bytes "$inside/c.f32" || fail "the C program in the root gave other features"

stage "purging the package once more"
apt purge mfcc39
while read -r path; do
    if [ -e "$root$path" ] && ! [ -d "$root$path" ]; then
        fail "$path is left after the package was purged"
    fi
done <"$work/files.txt"
for folder in /usr/lib/mfcc39 /usr/include/mfcc39 /usr/lib/cmake/mfcc39 /usr/share/doc/mfcc39; do
    [ ! -e "$root$folder" ] || fail "$folder is left after the package was purged"
done

rm -rf --one-file-system "$root"
stage "the package installs, works and leaves nothing behind"
