"""A file's channel in the module's sample convention, through the corpus engine's decoder."""

import os
import warnings

from . import _arguments
from ._core import TruncatedFileWarning


class BadFileError(OSError):
    """A file that read cannot read: missing, unreadable, not a regular file, not audio the
    decoder knows, holding NaN samples, failing to read (mfcc39:readFailed) or damaged
    (mfcc39:corruptAudio). The message names the file and the cause."""


# The engine's failures that are not the file's: each as Python names it.
_FAILURES = {"mfcc39:badChannel": ValueError, "mfcc39:outOfMemory": MemoryError}


def read(path, channel=0, *, normalise="none"):
    """Read one channel of an audio file as the 8-bit samples that `features` takes.

    Parameters
    ----------
    path : str, bytes, os.PathLike, binary file object, bytearray or memoryview
        The file, or the audio itself. Its format is told by its contents,
        not its name: WAV (extensible too; 8/16/24/32-bit PCM, float, A-law,
        mu-law), W64, RF64, AIFF, CAF, FLAC, Ogg Vorbis and Opus, MP3, NIST
        SPHERE, and the other formats the corpus engine's decoder
        (libsndfile) reads. A str with a name that is not valid UTF-8, as
        os.listdir gives it, names that same file. A path names a regular
        file; a pipe is read as a binary file object (sys.stdin.buffer, a
        subprocess's stdout, an open FIFO), whose ``read()`` gives the audio
        from its position to its end, and audio already in memory as an
        io.BytesIO, a bytearray or a memoryview (a bytes object is a path).
    channel : int or 'mean', default 0
        Which channel, counted from 0; 'mean' takes the mean of every
        channel, for corpora of mono and stereo files alike (Notes).
    normalise : {'none', 'peak'}, default 'none'
        'peak' scales the channel so that its largest sample reaches full
        scale before the conversion, at the cost of a second decoding pass;
        'none' keeps the samples as they are.

    Returns
    -------
    wave : numpy.ndarray
        int8, one value per sample: b-bit PCM v becomes
        floor(v / 2**(b - 8)), its top byte; floating point and decoded
        formats x become min(max(floor(x * 128), -128), 127).
    fs : int
        The file's sampling rate in hertz.

    Raises
    ------
    BadFileError
        The file is missing, unreadable, not a regular file, not audio the
        decoder knows, or holds NaN samples; a read of it failed; or its
        stream is damaged. An OSError; the message names the file and the
        cause.
    ValueError
        The file has no such channel; channel negative, or a str other
        than 'mean'; normalise not 'none' or 'peak'; path holding a NUL
        byte.
    TypeError
        channel neither an integer (a bool is none) nor a str; path none of
        its kinds, or a file object opened in text mode; normalise not a
        str.
    MemoryError
        No memory for the samples.
    ImportError
        This installation of mfcc39 has no corpus engine (mfcc39._engine);
        the message says what to install.

    Warns
    -----
    TruncatedFileWarning
        The file is shorter than its header declares; it was read to its
        end, and the message says how much of it was there.

    See Also
    --------
    features : The features of the samples.
    convert : The same rule for audio in memory.
    corpus : Every file of a folder or a list to feature files.

    Notes
    -----
    The samples are those that the command ``mfcc39 features FILE
    --channel C`` (C counted from 1) and `corpus` compute features of, bit
    for bit. With channel='mean', each sample is the mean of the channels'
    samples at that instant: each as floating point (b-bit PCM v as
    v / 2**(b - 1), exactly), added in the channels' order in double
    precision and divided by their count, before the rule above (and
    before the peak normalisation's division); a mono file's mean is its
    channel. The file is decoded with the GIL released. A file whose size
    proves it shorter than its header declares is read to its end, with a
    TruncatedFileWarning; a read that fails or a damaged stream raises
    BadFileError.

    Examples
    --------
    >>> wave, fs = mfcc39.read("speech.wav")      # doctest: +SKIP
    >>> feature = mfcc39.features(wave, fs)       # doctest: +SKIP

    Audio from another program's standard output, resampled by sox:

    >>> sox = subprocess.Popen(["sox", "speech.mp3", "-r", "16000", "-t", "wav", "-"],
    ...                        stdout=subprocess.PIPE)  # doctest: +SKIP
    >>> wave, fs = mfcc39.read(sox.stdout)         # doctest: +SKIP
    """
    engine = _arguments.engine()
    memory = _audio_in_memory(path)
    data = _arguments.fs_path(path, "path") if memory is None else None
    number = _arguments.channel(channel)
    scaling = _arguments.normalise(engine, normalise)
    if memory is None:
        wave, fs, identifier, message = engine.read_channel(data, number, scaling)
    else:
        wave, fs, identifier, message = engine.read_bytes(*memory, number, scaling)
    if wave is None:
        raise _FAILURES.get(identifier, BadFileError)(message)
    if identifier:  # read all the same: a note of a file cut short
        name = os.fsdecode(data) if memory is None else memory[1]
        warnings.warn(f"{name}: {message}", TruncatedFileWarning, stacklevel=2)
    return wave, fs


def _audio_in_memory(path):
    """The bytes and the name in messages of audio given as a binary file object or a buffer
    (bytearray, memoryview); None for a path. A bytes object is a path, as os functions take it."""
    if isinstance(path, (str, bytes, os.PathLike)):
        return None
    if isinstance(path, (bytearray, memoryview)):
        return bytes(path), "<bytes>"
    if not callable(getattr(path, "read", None)):
        raise TypeError(f"path must be a path (str, bytes or os.PathLike), a binary file object, "
                        f"a bytearray or a memoryview, not {type(path).__name__}")
    data = path.read()
    if isinstance(data, (bytearray, memoryview)):
        data = bytes(data)
    if not isinstance(data, bytes):
        raise TypeError(f"path is a file object whose read() gives {type(data).__name__}, not "
                        f"bytes: open it in binary mode ('rb')")
    name = getattr(path, "name", None)
    return data, name if isinstance(name, str) else "<stream>"
