"""Test waves for the tests of the Python package."""

import numpy


def spread_wave(count, seed=0):
    """Deterministic values spread over -128 ... 127, as int64."""
    k = numpy.arange(count, dtype=numpy.int64) + seed
    return (k * 7919 + numpy.floor(k ** 1.5).astype(numpy.int64)) % 256 - 128
