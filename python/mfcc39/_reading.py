"""A file's channel in the module's sample convention, through soundfile or the standard library."""

import operator
import os
import wave as _wave

import numpy

# Values of floating-point audio per unit, and the 8-bit range they are clamped to.
_FLOAT_SCALE = 128.0
_LOWEST, _HIGHEST = -128.0, 127.0
# libsndfile's names of the integer PCM encodings; every other one is read as floating point.
_INTEGER_PCM = {"PCM_S8", "PCM_U8", "PCM_16", "PCM_24", "PCM_32"}


class BadFileError(OSError):
    """A file that read cannot read: missing, unreadable, or not audio it knows."""


def read(path, channel=0):
    """read(path, channel=0) -> (wave, fs)

    One channel of an audio file as int8 samples in the convention that
    features expects, and the file's sampling rate in hertz (an int):

        b-bit integer PCM (16, 24, 32 bits)   floor(v / 2**(b - 8)), the top byte
        8-bit PCM (WAV stores it unsigned)    u - 128
        floating point, and decoded formats   min(max(floor(x * 128), -128), 127)

    Files are read through soundfile (libsndfile: WAV, FLAC, OGG, AIFF ...)
    where it is installed, otherwise through the standard library's wave
    module, which reads integer PCM WAV only.

    path: a str, bytes or os.PathLike.
    channel: which channel, counted from 0.

    Raises:
        BadFileError (an OSError): the file is missing, unreadable or not
            audio; the reader's own message is included.
        ValueError: the file has no such channel, or the channel holds NaN.
        TypeError: channel is not an integer.

    Example:
        >>> wave, fs = mfcc39.read("speech.wav")
        >>> feature = mfcc39.features(wave, fs)
    """
    channel = operator.index(channel)
    path = os.fspath(path)
    try:
        import soundfile
    except (ImportError, OSError):
        return _read_pcm_wav(path, channel)
    return _read_soundfile(soundfile, path, channel)


def _check_channel(path, channel, channels):
    if not 0 <= channel < channels:
        raise ValueError(
            f"channel {channel} does not exist: {path!r} has {channels} channel(s), "
            "numbered from 0")


def _bad_file(path, error):
    return BadFileError(f"cannot read {path!r} as audio: {error}")


def _read_soundfile(soundfile, path, channel):
    try:
        with soundfile.SoundFile(path) as file:
            _check_channel(path, channel, file.channels)
            if file.subtype in _INTEGER_PCM:
                # libsndfile puts b-bit PCM in the top bits of 32 (8-bit WAV after taking 128
                # off): the top byte is floor(v / 2**(b - 8)).
                data = file.read(dtype="int32", always_2d=True)
                return (data[:, channel] >> 24).astype(numpy.int8), int(file.samplerate)
            data = file.read(dtype="float64", always_2d=True)
            fs = int(file.samplerate)
    except (RuntimeError, OSError) as error:
        raise _bad_file(path, error) from error
    samples = data[:, channel]
    if numpy.isnan(samples).any():
        raise ValueError(f"{path!r} holds NaN samples, which have no 8-bit value")
    scaled = numpy.floor(samples * _FLOAT_SCALE)
    return numpy.clip(scaled, _LOWEST, _HIGHEST).astype(numpy.int8), fs


def _read_pcm_wav(path, channel):
    try:
        with _wave.open(path, "rb") as file:
            channels = file.getnchannels()
            width = file.getsampwidth()
            fs = file.getframerate()
            _check_channel(path, channel, channels)
            raw = file.readframes(file.getnframes())
    except (_wave.Error, EOFError, OSError) as error:
        raise _bad_file(path, f"{error} (the standard library reads integer PCM WAV only; "
                              "install python3-soundfile for other files)") from error
    frames = numpy.frombuffer(raw, dtype=numpy.uint8)
    frames = frames[:len(frames) - len(frames) % (channels * width)]
    # Little-endian samples: the top byte is the last one, and floor(v / 2**(b - 8)) is that byte
    # read as signed. 8-bit samples are unsigned: u - 128 is u with its top bit flipped.
    top = frames.reshape(-1, channels, width)[:, channel, width - 1]
    if width == 1:
        top = top ^ numpy.uint8(0x80)
    return top.view(numpy.int8).copy(), fs
