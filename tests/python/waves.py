"""Test waves for the tests of the Python package, and the rule for floating-point audio."""

import numpy


def spread_wave(count, seed=0):
    """Deterministic values spread over -128 ... 127, as int64."""
    k = numpy.arange(count, dtype=numpy.int64) + seed
    return (k * 7919 + numpy.floor(k ** 1.5).astype(numpy.int64)) % 256 - 128


def unit_rule(x):
    """The rule for floating-point samples: min(max(floor(x * 128), -128), 127)."""
    return numpy.clip(numpy.floor(numpy.asarray(x, numpy.float64) * 128), -128, 127)
