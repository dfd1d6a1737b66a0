"""Where each frame starts: the extraction's own geometry."""

import operator

import numpy

from ._core import frame_geometry


def frames(count, fs):
    """frames(count, fs) -> (first, window, shift)

    Where the frames of a features(wave, fs) result of `count` rows start.

    first: int64 array of `count` values, the 0-based index of each frame's
        first sample (frame t starts at first[t] / fs seconds).
    window: samples per frame (20 ms, whole samples).
    shift: samples from one frame start to the next (10 ms, whole samples).

    The sizes derive from the sample period 10 000 000 / fs in 100 ns units,
    truncated: at 16 000 Hz window = 320 and shift = 160; at 44 100 Hz 884
    and 442, so frames there start 10.02 ms apart. fs is truncated toward zero.

    Raises ValueError for a negative count or a bad fs, TypeError for a count
    that is not an integer or an fs that is not a real number.

    Example:
        >>> first, window, shift = mfcc39.frames(3, 44100)
        >>> first.tolist(), window, shift
        ([0, 442, 884], 884, 442)
    """
    count = operator.index(count)
    window, shift = frame_geometry(fs)
    if count < 0:
        raise ValueError(f"count is {count}: it must be a number of frames, 0 or more")
    return numpy.arange(count, dtype=numpy.int64) * shift, window, shift
