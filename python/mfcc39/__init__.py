"""mfcc39: 39 speech features per frame, bit for bit those of the MATLAB and Octave module.

    wave, fs = mfcc39.read("speech.wav")       # int8 samples in the module's convention
    feature = mfcc39.features(wave, fs)        # float32, shape (T, 39), one row per frame
    first, window, shift = mfcc39.frames(len(feature), fs)

features   the 12 liftered mel cepstra, the normalised log energy, their deltas and accelerations
frames     where each frame starts, and the window and shift in samples
convert    audio in memory in the module's sample convention
read       a file's channel in that convention

features warns SampleWrapWarning when values wrap and SilentWaveWarning when a wave looks like
floating-point audio passed unscaled; convert warns NarrowAudioWarning for int32 audio at 24-bit
scale. warnings.filterwarnings silences them or makes them errors. read raises BadFileError for a
file it cannot read.
"""

from ._core import (NarrowAudioWarning, SampleWrapWarning, SilentWaveWarning, __version__,
                    convert, features, frames)
from ._reading import BadFileError, read

__all__ = ["BadFileError", "NarrowAudioWarning", "SampleWrapWarning", "SilentWaveWarning",
           "convert", "features", "frames", "read"]
