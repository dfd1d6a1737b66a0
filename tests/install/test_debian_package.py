"""The Debian package that cpack makes of the build, left in MFCC39_PACKAGE_DIR for the fresh-root
test: lintian reports no error; its dependencies name the package of every library its binaries
need that it does not hold itself (as this system's dpkg knows them: found by dpkg-shlibdeps, not
written by hand); its copyright and changelog lie where Debian has them, the one with the
project's licence, the other with an entry for this version; and everything it holds lies under
/usr, owned by root."""

import gzip
import os
import pathlib
import re
import shutil
import subprocess

import pytest

TOP = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(os.environ["MFCC39_BUILD_DIR"])
OUTPUT = pathlib.Path(os.environ["MFCC39_PACKAGE_DIR"])
VERSION = (TOP / "VERSION").read_text().strip()


def run(*command, **options):
    result = subprocess.run([str(part) for part in command], capture_output=True, text=True,
                            **options)
    assert result.returncode == 0, f"{command[:4]} failed:\n{result.stdout}{result.stderr}"
    return result.stdout


@pytest.fixture(scope="module")
def package(tmp_path_factory):
    shutil.rmtree(OUTPUT, ignore_errors=True)
    run(os.environ["MFCC39_CPACK"], "--config", BUILD / "CPackConfig.cmake", "-B", OUTPUT)
    architecture = run("dpkg", "--print-architecture").strip()
    path = OUTPUT / f"mfcc39_{VERSION}_{architecture}.deb"
    assert path.is_file(), f"cpack made {sorted(p.name for p in OUTPUT.iterdir())}"
    unpacked = tmp_path_factory.mktemp("unpacked")
    run("dpkg-deb", "-x", path, unpacked)
    run("dpkg-deb", "-e", path, unpacked / "DEBIAN")
    return path, unpacked


def test_lintian_reports_no_error(package):
    result = subprocess.run([os.environ["MFCC39_LINTIAN"], "--fail-on", "error", "--info",
                             package[0]], capture_output=True, text=True)
    errors = [line for line in result.stdout.splitlines() if line.startswith("E:")]
    assert result.returncode == 0 and not errors, result.stdout + result.stderr


def test_the_dependencies_hold_every_library_the_binaries_need(package):
    path, unpacked = package
    depends = run("dpkg-deb", "-f", path, "Depends")
    named = {re.sub(r"\s*\(.*\)", "", part).strip() for part in depends.split(",")}
    shipped = {file.name for file in unpacked.rglob("*.so*")}
    needed = set()
    for file in unpacked.rglob("*"):
        if file.is_file() and not file.is_symlink() and file.read_bytes()[:4] == b"\x7fELF":
            dynamic = run("readelf", "-d", file)
            needed |= set(re.findall(r"Shared library: \[([^\]]+)\]", dynamic))
    # Each from the package of this system that holds it in this architecture's folder.
    multiarch = run("dpkg-architecture", "-qDEB_HOST_MULTIARCH").strip()
    owners = set()
    for library in sorted(needed - shipped):
        found = subprocess.run(["dpkg", "-S", f"*/{multiarch}/{library}"], capture_output=True,
                               text=True)
        assert found.returncode == 0, f"no package of this system holds {library}"
        owners.add(found.stdout.split(":")[0])
    assert owners and owners <= named, (f"the binaries need {sorted(needed - shipped)}, from "
                                        f"{sorted(owners)}; the package depends on {depends}")
    assert "libsndfile1" in named and "libc6" in named


def test_the_copyright_and_changelog_lie_where_debian_has_them(package):
    _, unpacked = package
    documents = unpacked / "usr" / "share" / "doc" / "mfcc39"
    copyright = (documents / "copyright").read_text()
    assert copyright.startswith(
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n")
    licence = (TOP / "LICENSE").read_text().split("\n\n", 2)[2].split()
    assert " ".join(licence) in " ".join(copyright.replace("\n .\n", "\n").split())
    latest = gzip.decompress((documents / "changelog.gz").read_bytes()).decode().splitlines()[0]
    assert latest.startswith(f"mfcc39 ({VERSION}) "), (
        f"package/debian/changelog's latest entry is '{latest}', but VERSION says {VERSION}: "
        "give the release an entry of its own")
    triggers = (unpacked / "DEBIAN" / "triggers").read_text()
    assert "activate-noawait ldconfig" in triggers


def test_everything_lies_under_usr_owned_by_root(package):
    listing = run("dpkg-deb", "-c", package[0]).splitlines()
    assert listing
    for line in listing:
        fields = line.split()
        assert fields[1] == "root/root", line
        assert fields[5] == "./usr/" or fields[5].startswith("./usr/"), line
