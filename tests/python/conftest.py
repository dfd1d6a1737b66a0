"""What the tests of the Python package share: the extraction's features and the command."""

import os
import subprocess

import numpy
import pytest

# The build tree passes the command where it built the engine, and with it mfcc39._engine.
COMMAND = os.environ.get("MFCC39_COMMAND")
requires_engine = pytest.mark.skipif(COMMAND is None, reason="the corpus engine is not built")


@pytest.fixture
def extraction(tmp_path):
    """extraction(samples, rate): the (T, 39) float32 block of the extraction's own features for
    these 32-bit samples, read from the feature dump that the host tests use: one case, its
    header line, then the bits of each widened value, frame after frame."""
    dump = os.environ["MFCC39_FEATURE_DUMP"]
    calls = iter(range(1 << 30))

    def run(samples, rate):
        samples_file = tmp_path / f"samples{next(calls)}.i32"
        numpy.asarray(samples, dtype=numpy.int32).tofile(samples_file)
        lines = subprocess.run([dump, str(rate), str(samples_file)], check=True,
                               capture_output=True, text=True).stdout.split("\n")[:-1]
        header = lines[0].split()
        assert header[:4] == ["case", "samples", "rate", str(rate)] and header[4] == "frames"
        assert len(lines) == 1 + 39 * int(header[5])
        bits = numpy.array([int(line, 16) for line in lines[1:]], dtype=numpy.uint64)
        return bits.view(numpy.float64).astype(numpy.float32).reshape(-1, 39)

    return run


@pytest.fixture(scope="session")
def command():
    """The command mfcc39 of the build tree."""
    if COMMAND is None:
        pytest.skip("the corpus engine is not built")
    return COMMAND
