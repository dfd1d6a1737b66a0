"""The fixtures of the tests of the command mfcc39."""

import os
import subprocess

import numpy
import pytest

from engine_files import FEATURES


@pytest.fixture
def extraction(tmp_path):
    """extraction(samples, rate): the (T, 39) float32 block that the extraction itself gives for
    these 8-bit samples, through the dump program that the host tests use."""
    dump = os.environ["MFCC39_FEATURES_DUMP"]
    calls = iter(range(1 << 30))

    def compute(samples, rate):
        call = next(calls)
        samples_file = tmp_path / f"samples{call}.i32"
        features_file = tmp_path / f"features{call}.f32"
        numpy.asarray(samples, dtype=numpy.int32).tofile(samples_file)
        subprocess.run([dump, str(rate), str(samples_file), str(features_file)], check=True)
        return numpy.fromfile(features_file, dtype=numpy.float32).reshape(-1, FEATURES)

    return compute
