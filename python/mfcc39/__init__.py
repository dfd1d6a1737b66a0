"""mfcc39: 39 speech features per frame, bit for bit those of the MATLAB and Octave module.

    wave, fs = mfcc39.read("speech.wav")       # int8 samples in the module's convention
    feature = mfcc39.features(wave, fs)        # float32, shape (T, 39), one row per frame
    first, window, shift = mfcc39.frames(len(feature), fs)
    report = mfcc39.corpus("recordings", "features")   # every file of a folder, on every core

features   the 12 liftered mel cepstra, the normalised log energy, their deltas and accelerations
frames     where each frame starts, and the window and shift in samples
convert    audio in memory in the module's sample convention
read       a file's channel in that convention, decoded by the corpus engine
corpus     every audio file of a folder, a list, a sequence of paths or a data directory to
           feature files, with a report of every file and a SHA-256 digest of its features
read_ark   the matrices of a binary archive (the features of 'ark', CMVN statistics)
read_scp   the matrices an index (feats.scp, cmvn.scp) names

features, frames and convert need nothing beyond numpy (the module mfcc39._core); read and corpus
run on the corpus engine (mfcc39._engine), built where libsndfile, libmatio, OpenSSL's libcrypto
and libutf8proc are found, and raise ImportError saying what to install where it is missing.

features warns SampleWrapWarning when values wrap, SilentWaveWarning when a wave looks like
floating-point audio passed unscaled and QuietAudioWarning when it peaks below -20 dBFS, so that
its features describe mostly the rounding to 8 bits (read with normalise="peak"); convert warns
NarrowAudioWarning for int32 audio at 24-bit scale. warnings.filterwarnings silences them or makes
them errors. read raises BadFileError for a file it cannot read, and warns TruncatedFileWarning
for one shorter than its header declares.
"""

import os as _os

_NOT_BUILT = (
    f"mfcc39's compiled module mfcc39._core is missing from {_os.path.dirname(__file__)}: "
    "this is the package's source folder, not a built package. Install it into a virtual "
    "environment that sees the system's numpy (python3 -m pip install --no-build-isolation "
    "./python, from the checkout), or build the checkout with CMake and put the build tree's "
    "python folder on PYTHONPATH; then import mfcc39 from any folder but the checkout's python/.")

try:
    from ._core import (NarrowAudioWarning, QuietAudioWarning, SampleWrapWarning,
                        SilentWaveWarning, TruncatedFileWarning, __version__, convert, features,
                        frames)
except ModuleNotFoundError as _error:
    if _error.name != f"{__name__}._core":
        raise
    raise ModuleNotFoundError(_NOT_BUILT, name=_error.name) from None
from ._archives import read_ark, read_scp
from ._corpus import CorpusRecord, NoFilesError, corpus
from ._reading import BadFileError, read

# Where users find them, as help() and pickle name them.
for _public in (BadFileError, CorpusRecord, NoFilesError, convert, corpus, features, frames,
                read, read_ark, read_scp):
    _public.__module__ = __name__
del _public

__all__ = ["BadFileError", "CorpusRecord", "NarrowAudioWarning", "NoFilesError",
           "QuietAudioWarning", "SampleWrapWarning", "SilentWaveWarning", "TruncatedFileWarning",
           "convert", "corpus", "features", "frames", "read", "read_ark", "read_scp"]
