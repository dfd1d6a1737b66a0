"""mfcc39: 39 speech features per frame, bit for bit those of the MATLAB and Octave module.

    wave, fs = mfcc39.read("speech.wav")       # int8 samples in the module's convention
    feature = mfcc39.features(wave, fs)        # float32, shape (T, 39), one row per frame
    first, window, shift = mfcc39.frames(len(feature), fs)

features   the 12 liftered mel cepstra, the normalised log energy, their deltas and accelerations
read       a file's channel in the module's sample convention
frames     where each frame starts, and the window and shift in samples

features warns SampleWrapWarning when values wrap, and SilentWaveWarning when a wave looks like
floating-point audio passed unscaled; warnings.filterwarnings silences them or makes them errors.
read raises BadFileError for a file it cannot read.
"""

from ._core import SampleWrapWarning, SilentWaveWarning, __version__, features
from ._frames import frames
from ._reading import BadFileError, read

__all__ = ["BadFileError", "SampleWrapWarning", "SilentWaveWarning", "features", "frames", "read"]
