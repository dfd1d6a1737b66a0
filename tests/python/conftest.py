"""What the tests of the Python package share: the extraction's own block, and the command."""

import os
import subprocess

import numpy
import pytest

# The build tree passes the command where it built the engine, and with it mfcc39._engine.
COMMAND = os.environ.get("MFCC39_COMMAND")
requires_engine = pytest.mark.skipif(COMMAND is None, reason="the corpus engine is not built")


@pytest.fixture
def extraction(tmp_path):
    """extraction(samples, rate): the (T, 39) float32 block that the extraction itself writes for
    these 32-bit samples, through the dump program the host tests use."""
    dump = os.environ["MFCC39_FEATURES_DUMP"]
    calls = iter(range(1 << 30))

    def run(samples, rate):
        call = next(calls)
        samples_file = tmp_path / f"samples{call}.i32"
        features_file = tmp_path / f"features{call}.f32"
        numpy.asarray(samples, dtype=numpy.int32).tofile(samples_file)
        subprocess.run([dump, str(rate), str(samples_file), str(features_file)], check=True)
        return numpy.fromfile(features_file, dtype=numpy.float32).reshape(-1, 39)

    return run


@pytest.fixture(scope="session")
def command():
    """The command mfcc39 of the build tree."""
    if COMMAND is None:
        pytest.skip("the corpus engine is not built")
    return COMMAND
