"""The extraction's own features of 32-bit samples, through the feature dump that every
comparison uses (tests/feature_dumps): one case, its header line, then the bits of each value as
the host receives it (a float widened to double), frame after frame."""

import subprocess

import numpy

VALUES_PER_FRAME = 39


def extraction_features(dump, samples, rate, folder):
    """The (T, 39) float32 block of the extraction for `samples` at `rate`, by the dump program
    `dump`; `folder` holds the samples' file meanwhile."""
    samples_file = folder / "dumped_samples.i32"
    numpy.asarray(samples, dtype=numpy.int32).tofile(samples_file)
    lines = subprocess.run([str(dump), str(rate), str(samples_file)], check=True,
                           capture_output=True, text=True).stdout.split("\n")[:-1]
    header = lines[0].split()
    assert header[:4] == ["case", "samples", "rate", str(rate)] and header[4] == "frames"
    assert len(lines) == 1 + VALUES_PER_FRAME * int(header[5])
    bits = numpy.array([int(line, 16) for line in lines[1:]], dtype=numpy.uint64)
    return bits.view(numpy.float64).astype(numpy.float32).reshape(-1, VALUES_PER_FRAME)
