"""A file's channel in the module's sample convention, through the corpus engine's decoder."""

from . import _arguments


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
    path : str, bytes or os.PathLike
        The file. Its format is told by its contents, not its name: WAV
        (extensible too; 8/16/24/32-bit PCM, float, A-law, mu-law), W64,
        RF64, AIFF, CAF, FLAC, Ogg Vorbis and Opus, MP3, NIST SPHERE, and
        the other formats the corpus engine's decoder (libsndfile) reads.
        A str with a name that is not valid UTF-8, as os.listdir gives it,
        names that same file.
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
        channel neither an integer (a bool is none) nor a str; path not a
        str, bytes or os.PathLike; normalise not a str.
    MemoryError
        No memory for the samples.
    ImportError
        This installation of mfcc39 has no corpus engine (mfcc39._engine);
        the message says what to install.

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
    proves it shorter than its header declares is read to its end; a read
    that fails or a damaged stream raises BadFileError.

    Examples
    --------
    >>> wave, fs = mfcc39.read("speech.wav")      # doctest: +SKIP
    >>> feature = mfcc39.features(wave, fs)       # doctest: +SKIP
    """
    engine = _arguments.engine()
    data = _arguments.fs_path(path, "path")
    number = _arguments.channel(channel)
    scaling = _arguments.normalise(engine, normalise)
    wave, fs, identifier, message = engine.read_channel(data, number, scaling)
    if wave is None:
        raise _FAILURES.get(identifier, BadFileError)(message)
    return wave, fs
