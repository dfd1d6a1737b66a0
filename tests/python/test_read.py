"""mfcc39.read on files made here from known integers, through soundfile and through the standard
library's wave module: each value held against the integers written (or, for floating-point files,
against the floats stored, read back by scipy)."""

import subprocess
import sys

import numpy
import pytest
import scipy.io.wavfile

import mfcc39

RNG_SEED = 16


def _integers(bits, count, rng):
    """count b-bit signed integers over the whole range, with both ends and the values around the
    top byte's steps."""
    low, high = -(2 ** (bits - 1)), 2 ** (bits - 1) - 1
    step = 2 ** (bits - 8)
    edges = numpy.array([low, low + 1, -step - 1, -step, -1, 0, 1, step - 1, step, high - 1, high])
    return numpy.r_[edges, rng.integers(low, high, count - len(edges), endpoint=True)]


def _raw_bytes(values, bits):
    """Little-endian `bits`-bit samples, as sox reads raw input."""
    return values.astype("<i4").view(numpy.uint8).reshape(-1, 4)[:, :bits // 8].tobytes()


# name: (bits, encoding of the raw input, the file's sox type and options, rate, channels)
SOX_CASES = {
    "8-bit unsigned": (8, "unsigned", ["-t", "wav"], 8000, 2),
    "16-bit": (16, "signed", ["-t", "wav"], 16000, 2),
    "16-bit mono": (16, "signed", ["-t", "wav"], 44100, 1),
    "24-bit": (24, "signed", ["-t", "wav"], 44100, 2),
    "24-bit plain header": (24, "signed", ["-t", "wavpcm"], 16000, 2),
    "32-bit": (32, "signed", ["-t", "wav"], 8000, 2),
    "32-bit plain header": (32, "signed", ["-t", "wavpcm"], 16000, 2),
    "16-bit FLAC": (16, "signed", ["-t", "flac"], 16000, 2),
    "24-bit FLAC": (24, "signed", ["-t", "flac"], 8000, 2),
    "32-bit float": (32, "floating-point", ["-t", "wav", "-e", "floating-point"], 16000, 2),
    "64-bit float": (64, "floating-point", ["-t", "wav", "-e", "floating-point"], 44100, 2),
}
# What the standard library's wave module reads: integer PCM WAV with the plain header.
PLAIN_PCM = {"8-bit unsigned", "16-bit", "16-bit mono", "24-bit plain header",
             "32-bit plain header"}


def _from_floats(stored):
    return numpy.clip(numpy.floor(stored.astype(numpy.float64) * 128), -128, 127)


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    """Every case's file, and the samples read must return for each of its channels."""
    folder = tmp_path_factory.mktemp("read")
    rng = numpy.random.default_rng(RNG_SEED)
    made = {}
    for name, (bits, encoding, options, rate, channels) in SOX_CASES.items():
        count = 1000
        raw = folder / f"{len(made)}.raw"
        path = folder / f"{len(made)}.{options[1] if options[1] != 'wavpcm' else 'wav'}"
        if encoding == "floating-point":
            values = numpy.r_[-1.0, -0.5, 0.0, 0.999, rng.uniform(-1, 1, count * channels - 4)]
            values.astype(f"<f{bits // 8}").tofile(raw)
        else:
            values = _integers(bits, count * channels, rng)
            if encoding == "unsigned":
                values = values + 128
            raw.write_bytes(_raw_bytes(values, bits))
        subprocess.run(["sox", "-t", "raw", "-r", str(rate), "-e", encoding, "-b", str(bits),
                        "-c", str(channels), str(raw), *options, str(path)], check=True)
        if encoding == "floating-point":
            # sox passes floats through an integer form of its own: expect what the file holds.
            _, stored = scipy.io.wavfile.read(path)
            expected = _from_floats(stored.reshape(count, channels))
        elif encoding == "unsigned":
            expected = (values - 128).reshape(count, channels)
        else:
            expected = (values >> (bits - 8)).reshape(count, channels)  # floor(v / 2**(b - 8))
        made[name] = (path, rate, expected)
    # Floats outside -1 ... 1, which sox would clamp, written directly; NaN in channel 1 only.
    path = folder / "wide-float.wav"
    stored = numpy.array([[-3.0, 0.0], [-1.01, 1.0], [1.5, numpy.nan], [0.0078125, -0.0078126]],
                         numpy.float32)
    scipy.io.wavfile.write(path, 16000, stored)
    made["float beyond -1 ... 1"] = (path, 16000, numpy.array([[-128], [-128], [127], [1]]))
    return made


@pytest.fixture(params=["soundfile", "wave"])
def reader(request, monkeypatch):
    """Which reader read uses: soundfile, or the standard library when soundfile is missing."""
    if request.param == "wave":
        monkeypatch.setitem(sys.modules, "soundfile", None)  # its import now fails
    return request.param


@pytest.mark.parametrize("name", [*SOX_CASES, "float beyond -1 ... 1"])
def test_read_gives_the_top_byte_of_every_channel(files, reader, name):
    path, rate, expected = files[name]
    if reader == "wave" and name not in PLAIN_PCM:
        with pytest.raises(mfcc39.BadFileError, match="install python3-soundfile"):
            mfcc39.read(path)
        return
    for channel in range(expected.shape[1]):
        wave, fs = mfcc39.read(path, channel)
        assert fs == rate and isinstance(fs, int)
        assert wave.dtype == numpy.int8 and wave.ndim == 1
        assert numpy.array_equal(wave, expected[:, channel]), channel


def test_nan_has_no_sample(files):
    path, _, _ = files["float beyond -1 ... 1"]
    with pytest.raises(ValueError, match="holds NaN samples"):
        mfcc39.read(path, 1)


def test_read_then_features(files, reader, extraction):
    path, rate, expected = files["16-bit"]
    wave, fs = mfcc39.read(path, channel=1)
    assert mfcc39.features(wave, fs).tobytes() == extraction(expected[:, 1], rate).tobytes()


def test_file_without_samples(tmp_path, reader):
    path = tmp_path / "silent.wav"
    scipy.io.wavfile.write(path, 8000, numpy.zeros((0, 2), numpy.int16))
    wave, fs = mfcc39.read(path, 1)
    assert wave.dtype == numpy.int8 and wave.shape == (0,) and fs == 8000
    assert mfcc39.features(wave, fs).shape == (0, 39)


def test_bad_files(tmp_path, reader):
    empty = tmp_path / "empty.wav"
    empty.write_bytes(b"")
    text = tmp_path / "notes.wav"
    text.write_text("not audio at all\n" * 20)
    noise = tmp_path / "noise.wav"
    noise.write_bytes(numpy.random.default_rng(RNG_SEED).bytes(5000))
    for path in (tmp_path / "missing.wav", empty, text, noise, tmp_path):
        with pytest.raises(mfcc39.BadFileError, match="cannot read .* as audio: ") as raised:
            mfcc39.read(path)
        assert isinstance(raised.value, OSError)


def test_bad_channels(files, reader):
    path, _, _ = files["16-bit"]
    for channel in (2, -1):
        with pytest.raises(ValueError, match=f"channel {channel} does not exist: .* has 2 "
                                             "channel\\(s\\), numbered from 0"):
            mfcc39.read(path, channel)
    for channel in ("0", 1.0):
        with pytest.raises(TypeError):
            mfcc39.read(path, channel)
