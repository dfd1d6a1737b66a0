"""The package as users install it: pip builds a wheel offline from a copy of the sources (so that
the checkout stays clean), installs it into a virtual environment that sees the system's numpy, and
the environment's Python, run from an empty folder, imports it and gives the extraction's bits."""

import os
import pathlib
import shutil
import subprocess
import sys

import numpy

from waves import spread_wave

TOP = pathlib.Path(__file__).resolve().parents[2]

CHECK = """
import importlib.metadata, pathlib, sys, numpy, mfcc39
assert mfcc39.__version__ == importlib.metadata.version("mfcc39") == sys.argv[3], mfcc39.__version__
assert pathlib.Path(mfcc39.__file__).is_relative_to(sys.prefix), mfcc39.__file__
assert (pathlib.Path(mfcc39.__file__).parent / "__init__.pyi").is_file()
assert "Raises" in mfcc39.features.__doc__
wave = numpy.fromfile(sys.argv[1], dtype=numpy.int32)
mfcc39.features(wave.astype(numpy.int8), 16000).tofile(sys.argv[2])
"""


def _run(*command, cwd):
    # The variables that would point Python at the build tree or the sources are left out.
    environment = {k: v for k, v in os.environ.items() if not k.startswith("PYTHON")}
    subprocess.run([str(part) for part in command], cwd=cwd, env=environment, check=True)


def test_installed_wheel_imported_from_outside_the_sources(tmp_path, extraction):
    sources = tmp_path / "sources"
    for folder in ("python", "features", "samples", "cmake"):
        shutil.copytree(TOP / folder, sources / folder,
                        ignore=shutil.ignore_patterns("build", "*.egg-info"))
    shutil.copy(TOP / "VERSION", sources / "VERSION")
    _run(sys.executable, "-m", "pip", "wheel", "--no-build-isolation", "--no-deps", "--no-index",
         "--wheel-dir", tmp_path / "wheels", "./python", cwd=sources)
    (wheel,) = (tmp_path / "wheels").glob("mfcc39-*.whl")
    _run(sys.executable, "-m", "venv", "--system-site-packages", tmp_path / "venv", cwd=tmp_path)
    python = tmp_path / "venv" / "bin" / "python"
    _run(python, "-m", "pip", "install", "--no-index", "--no-deps", wheel, cwd=tmp_path)

    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    samples = spread_wave(48000, seed=5)
    samples.astype(numpy.int32).tofile(tmp_path / "wave.i32")
    version = (TOP / "VERSION").read_text().strip()
    _run(python, "-c", CHECK, tmp_path / "wave.i32", tmp_path / "features.f32", version,
         cwd=elsewhere)
    got = numpy.fromfile(tmp_path / "features.f32", dtype=numpy.float32)
    assert got.tobytes() == extraction(samples, 16000).tobytes()
