"""The fixtures of the tests of the command mfcc39."""

import os

import pytest

from feature_dump import extraction_features


@pytest.fixture
def extraction(tmp_path):
    """extraction(samples, rate): the (T, 39) float32 block that the extraction itself gives for
    these 8-bit samples, through the dump program that the host tests use."""

    def compute(samples, rate):
        return extraction_features(os.environ["MFCC39_FEATURE_DUMP"], samples, rate, tmp_path)

    return compute
