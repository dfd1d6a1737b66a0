"""Audio files of every format the engine decodes, made from samples the tests chose: with sox from
raw integers or floats, or with soundfile (python3-soundfile, a test tool only) for the formats
sox cannot write. Each file comes with the int8 samples that mfcc39.read must give of each of its
channels, worked out independently of the engine: the top byte of the integers written; for
floating-point files the rule applied to the floats the file holds (read back by scipy); for
A-law and mu-law the bytes of the file's data expanded by the G.711 rules written here; for the
lossy formats the rule applied to the floats soundfile decodes."""

import subprocess
from typing import NamedTuple

import numpy
import scipy.io.wavfile

from waves import unit_rule


def integers(bits, count, rng):
    """count b-bit signed integers over the whole range, with both ends and the values around the
    top byte's steps."""
    low, high = -(2 ** (bits - 1)), 2 ** (bits - 1) - 1
    step = 2 ** max(bits - 8, 0)
    edges = numpy.array([low, low + 1, -step - 1, -step, -1, 0, 1, step - 1, step, high - 1, high])
    edges = numpy.clip(edges, low, high)
    return numpy.r_[edges, rng.integers(low, high, count - len(edges), endpoint=True)]


def _raw_bytes(values, bits):
    """Little-endian `bits`-bit samples, as sox reads raw input."""
    return values.astype("<i4").view(numpy.uint8).reshape(-1, 4)[:, :bits // 8].tobytes()


def _riff_data(path):
    """The bytes of a RIFF WAVE file's data chunk."""
    data = path.read_bytes()
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE"
    at = 12
    while at + 8 <= len(data):
        name, size = data[at:at + 4], int.from_bytes(data[at + 4:at + 8], "little")
        if name == b"data":
            return numpy.frombuffer(data[at + 8:at + 8 + size], numpy.uint8)
        at += 8 + size + size % 2
    raise AssertionError(f"{path} has no data chunk")


def alaw_values(codes):
    """G.711 A-law codes as 16-bit linear values: even bits inverted, then sign, 3-bit exponent
    and 4-bit mantissa, each step's value at its middle."""
    c = codes.astype(numpy.int64) ^ 0x55
    exponent, mantissa = (c >> 4) & 7, c & 0x0F
    magnitude = numpy.where(exponent == 0, (mantissa << 4) + 8,
                            ((mantissa << 4) + 0x108) << numpy.maximum(exponent - 1, 0))
    return numpy.where(c & 0x80, magnitude, -magnitude)


def mulaw_values(codes):
    """G.711 mu-law codes as 16-bit linear values: all bits inverted, then sign, 3-bit exponent and
    4-bit mantissa, with the bias of 0x84 taken off."""
    c = ~codes.astype(numpy.int64) & 0xFF
    exponent, mantissa = (c >> 4) & 7, c & 0x0F
    magnitude = (((mantissa << 3) + 0x84) << exponent) - 0x84
    return numpy.where(c & 0x80, -magnitude, magnitude)


class Case(NamedTuple):
    maker: str        # "sox" or "soundfile"
    encoding: str     # sox's encoding of the raw input (or "float" for soundfile)
    bits: int         # bits of the samples written
    options: tuple    # sox's output options, or soundfile's (format, subtype)
    suffix: str
    rate: int
    channels: int
    expect: str       # "integers", "floats", "alaw", "mulaw" or "decoded" (lossy)


WAV, FLOAT = ("-t", "wav"), ("-t", "wav", "-e", "floating-point")
CASES = {
    "WAV 8-bit": Case("sox", "unsigned", 8, WAV, "wav", 8000, 2, "integers"),
    "WAV 16-bit": Case("sox", "signed", 16, WAV, "wav", 16000, 2, "integers"),
    "WAV 16-bit mono": Case("sox", "signed", 16, WAV, "wav", 44100, 1, "integers"),
    "WAV 24-bit extensible": Case("sox", "signed", 24, WAV, "wav", 44100, 2, "integers"),
    "WAV 24-bit": Case("sox", "signed", 24, ("-t", "wavpcm"), "wav", 16000, 2, "integers"),
    "WAV 32-bit extensible": Case("sox", "signed", 32, WAV, "wav", 8000, 2, "integers"),
    "WAV 32-bit": Case("sox", "signed", 32, ("-t", "wavpcm"), "wav", 16000, 2, "integers"),
    "WAV 32-bit float": Case("sox", "floating-point", 32, FLOAT, "wav", 16000, 2, "floats"),
    "WAV 64-bit float": Case("sox", "floating-point", 64, FLOAT, "wav", 44100, 2, "floats"),
    "WAV A-law": Case("sox", "signed", 16, ("-t", "wav", "-e", "a-law"), "wav", 8000, 2, "alaw"),
    "WAV mu-law": Case("sox", "signed", 16, ("-t", "wav", "-e", "u-law"), "wav", 8000, 2,
                       "mulaw"),
    "W64 24-bit": Case("sox", "signed", 24, ("-t", "w64"), "w64", 16000, 2, "integers"),
    "RF64 16-bit": Case("soundfile", "signed", 16, ("RF64", "PCM_16"), "rf64", 16000, 2,
                        "integers"),
    "AIFF 8-bit": Case("sox", "signed", 8, ("-t", "aiff"), "aiff", 8000, 2, "integers"),
    "AIFF 16-bit": Case("sox", "signed", 16, ("-t", "aiff"), "aiff", 22050, 2, "integers"),
    "AIFF 24-bit": Case("sox", "signed", 24, ("-t", "aiff"), "aiff", 16000, 1, "integers"),
    "CAF 16-bit": Case("sox", "signed", 16, ("-t", "caf"), "caf", 16000, 2, "integers"),
    "CAF 24-bit": Case("sox", "signed", 24, ("-t", "caf"), "caf", 48000, 2, "integers"),
    "FLAC 16-bit": Case("sox", "signed", 16, ("-t", "flac"), "flac", 16000, 2, "integers"),
    "FLAC 24-bit": Case("sox", "signed", 24, ("-t", "flac"), "flac", 8000, 2, "integers"),
    "NIST SPHERE 16-bit": Case("sox", "signed", 16, ("-t", "sph"), "sph", 16000, 2, "integers"),
    "Ogg Vorbis": Case("sox", "signed", 16, ("-t", "vorbis"), "ogg", 16000, 2, "decoded"),
    "Ogg Opus": Case("soundfile", "float", 32, ("OGG", "OPUS"), "opus", 48000, 2, "decoded"),
    "MP3": Case("soundfile", "float", 32, ("MP3", "MPEG_LAYER_III"), "mp3", 16000, 2,
                "decoded"),
}
COUNT = 4000  # samples per channel: frames at every rate above


def _decoded(path, channels):
    import soundfile
    data, _ = soundfile.read(path, dtype="float64", always_2d=True)
    assert data.shape[1] == channels
    return unit_rule(data)


def make(case, path, rng):
    """Writes the case's file at `path`; returns the (samples, channels) int array read must give."""
    count = COUNT * case.channels
    if case.maker == "soundfile":
        import soundfile
        if case.encoding == "float":
            # Speech-like levels: a codec's output may exceed full scale, which the rule clips.
            values = rng.uniform(-0.7, 0.7, count) * numpy.sin(numpy.arange(count) * 0.01)
            stored = values.reshape(COUNT, case.channels)
        else:
            values = integers(case.bits, count, rng)
            stored = values.reshape(COUNT, case.channels).astype(f"<i{case.bits // 8}")
        soundfile.write(path, stored, case.rate, format=case.options[0], subtype=case.options[1])
    else:
        raw = path.with_suffix(".raw")
        if case.encoding == "floating-point":
            values = numpy.r_[-1.0, -0.5, 0.0, 0.999, rng.uniform(-1, 1, count - 4)]
            values.astype(f"<f{case.bits // 8}").tofile(raw)
        else:
            values = integers(case.bits, count, rng)
            if case.expect == "decoded":  # quieter, so that the codec has nothing to clip
                values = values // 4
            written = values + 128 if case.encoding == "unsigned" else values
            raw.write_bytes(_raw_bytes(written, case.bits))
        subprocess.run(["sox", "-t", "raw", "-r", str(case.rate), "-e", case.encoding,
                        "-b", str(case.bits), "-c", str(case.channels), str(raw),
                        *case.options, str(path)], check=True)
        raw.unlink()
    if case.expect == "integers":
        expected = values >> (case.bits - 8)  # floor(v / 2**(b - 8))
    elif case.expect == "floats":
        # sox passes floats through an integer form of its own: expect what the file holds.
        _, stored = scipy.io.wavfile.read(path)
        expected = unit_rule(stored)
    elif case.expect in ("alaw", "mulaw"):
        expand = alaw_values if case.expect == "alaw" else mulaw_values
        expected = expand(_riff_data(path)) >> 8
    else:
        return _decoded(path, case.channels).astype(numpy.int64)
    return numpy.asarray(expected, numpy.int64).reshape(-1, case.channels)
