"""The package as users install it, built offline by pip with Debian's tools from a copy of the
checkout (a git repository of its own, whose status proves that the build wrote nothing into it):
a wheel, installed in a virtual environment that sees the system's numpy and imported from an
empty folder; an sdist, complete without the checkout, built and installed by pip; and a wheel
built where pkg-config finds none of the engine's libraries, whose features still work."""

import os
import pathlib
import shutil
import subprocess
import sys
import zipfile

import numpy
import pytest
import scipy.io.wavfile

from waves import spread_wave

TOP = pathlib.Path(__file__).resolve().parents[2]
VERSION = (TOP / "VERSION").read_text().strip()
# Compilers each build runs at once: ctest builds the three in parallel.
BUILD_JOBS = "3"

CHECK = """
import hashlib, importlib.metadata, pathlib, sys, numpy, mfcc39
assert mfcc39.__version__ == importlib.metadata.version("mfcc39") == sys.argv[3], mfcc39.__version__
assert pathlib.Path(mfcc39.__file__).is_relative_to(sys.prefix), mfcc39.__file__
assert (pathlib.Path(mfcc39.__file__).parent / "__init__.pyi").is_file()
assert "Raises" in mfcc39.features.__doc__
wave = numpy.fromfile(sys.argv[1], dtype=numpy.int32)
mfcc39.features(wave.astype(numpy.int8), 16000).tofile(sys.argv[2])
"""
# With the engine: a file read, and a corpus of it, whose digest is the features'.
CHECK_ENGINE = CHECK + """
wave, fs = mfcc39.read(sys.argv[4])
assert fs == 16000 and numpy.array_equal(wave, numpy.fromfile(sys.argv[1], numpy.int32))
(record,) = mfcc39.corpus([sys.argv[4]], "out", progress=False)
digest = hashlib.sha256(numpy.ascontiguousarray(mfcc39.features(wave, fs), "<f4")).hexdigest()
assert record.status == "ok" and record.sha256 == digest, record
"""
# Without it: what needs only numpy works, and read says what to install.
CHECK_NO_ENGINE = CHECK + """
assert mfcc39.convert(numpy.array([256, -32768], numpy.int16)).tolist() == [1, -128]
assert mfcc39.frames(2, 16000)[0].tolist() == [0, 160]
try:
    mfcc39.read(sys.argv[4])
except ImportError as error:
    assert "libsndfile1-dev libmatio-dev libssl-dev" in str(error), error
else:
    raise AssertionError("read without the engine")
"""


def _environment(**changes):
    # The variables that would point Python at the build tree or the sources are left out.
    environment = {k: v for k, v in os.environ.items() if not k.startswith("PYTHON")}
    environment["MFCC39_BUILD_JOBS"] = BUILD_JOBS
    return {**environment, **changes}


def _run(*command, cwd, **changes):
    result = subprocess.run([str(part) for part in command], cwd=cwd, env=_environment(**changes),
                            capture_output=True, text=True)
    assert result.returncode == 0, f"{command[:3]} failed:\n{result.stdout}{result.stderr}"
    return result


@pytest.fixture
def checkout(tmp_path):
    """A copy of the checkout's files (tracked, and new ones not ignored), committed to a git
    repository of its own."""
    listed = subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                            cwd=TOP, check=True, capture_output=True).stdout
    copy = tmp_path / "checkout"
    for name in filter(None, listed.decode().split("\0")):
        if (TOP / name).is_file():  # a tracked file deleted in the working tree is not there
            (copy / name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(TOP / name, copy / name)
    identity = {"GIT_AUTHOR_NAME": "test", "GIT_AUTHOR_EMAIL": "test@localhost",
                "GIT_COMMITTER_NAME": "test", "GIT_COMMITTER_EMAIL": "test@localhost"}
    for command in (["init", "-q"], ["add", "-A"], ["commit", "-q", "-m", "copy"]):
        _run("git", *command, cwd=copy, **identity)
    return copy


def _unchanged(checkout):
    """Whether the build left the copy as it was: no file changed, added or ignored."""
    return _run("git", "status", "--porcelain", "--ignored", cwd=checkout).stdout == ""


def _installed(tmp_path, *install):
    """The Python of a new virtual environment into which pip installed `install`."""
    _run(sys.executable, "-m", "venv", "--system-site-packages", tmp_path / "venv", cwd=tmp_path)
    python = tmp_path / "venv" / "bin" / "python"
    _run(python, "-m", "pip", "install", "--no-build-isolation", "--no-index", "--no-deps",
         *install, cwd=tmp_path)
    return python


def _check(python, tmp_path, extraction, script):
    """Runs `script` in the environment from an empty folder; its features of a wave, and of the
    same wave as a file, are the extraction's."""
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    samples = spread_wave(48000, seed=5)
    samples.astype(numpy.int32).tofile(tmp_path / "wave.i32")
    scipy.io.wavfile.write(tmp_path / "wave.wav", 16000, (samples * 256).astype(numpy.int16))
    _run(python, "-c", script, tmp_path / "wave.i32", tmp_path / "features.f32", VERSION,
         tmp_path / "wave.wav", cwd=elsewhere)
    got = numpy.fromfile(tmp_path / "features.f32", dtype=numpy.float32)
    assert got.tobytes() == extraction(samples, 16000).tobytes()


def _wheel(checkout, tmp_path, **changes):
    built = _run(sys.executable, "-m", "pip", "wheel", "--no-build-isolation", "--no-deps",
                 "--no-index", "--verbose", "--wheel-dir", tmp_path / "wheels", "./python",
                 cwd=checkout, **changes)
    (wheel,) = (tmp_path / "wheels").glob("mfcc39-*.whl")
    return wheel, built.stdout + built.stderr


def test_installed_wheel_from_a_copy_left_unchanged(checkout, tmp_path, extraction):
    wheel, log = _wheel(checkout, tmp_path)
    assert _unchanged(checkout)
    assert "-ffp-contract=off" in log  # the exact flags, on every compile
    names = zipfile.ZipFile(wheel).namelist()
    assert any(n.startswith("mfcc39/_engine.") for n in names), names
    _check(_installed(tmp_path, wheel), tmp_path, extraction, CHECK_ENGINE)


def test_sdist_complete_without_the_checkout(checkout, tmp_path, extraction):
    _run(sys.executable, "-c", "import setuptools.build_meta as backend, sys; "
                               "backend.build_sdist(sys.argv[1])", tmp_path / "dist",
         cwd=checkout / "python")
    assert _unchanged(checkout)
    shutil.rmtree(checkout)  # the sdist alone, then
    (sdist,) = (tmp_path / "dist").glob("mfcc39-*.tar.gz")
    _check(_installed(tmp_path, sdist), tmp_path, extraction, CHECK_ENGINE)


def test_without_engine_libraries_the_features_still_build(checkout, tmp_path, extraction):
    nowhere = tmp_path / "no-pkg-config-files"
    nowhere.mkdir()
    wheel, log = _wheel(checkout, tmp_path, PKG_CONFIG_LIBDIR=nowhere, PKG_CONFIG_PATH="")
    assert _unchanged(checkout)
    assert "building without mfcc39._engine (mfcc39.read, mfcc39.corpus): pkg-config finds no " \
           "sndfile, matio, libcrypto" in log
    assert not any("_engine" in n for n in zipfile.ZipFile(wheel).namelist())
    _check(_installed(tmp_path, wheel), tmp_path, extraction, CHECK_NO_ENGINE)
