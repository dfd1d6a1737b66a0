"""mfcc39.read on files of every format the engine decodes, made here from samples the tests chose:
each channel's values held against those samples (audio_files.py says how), and the features of
what read gives held against the command's decoding of the same file, bit for bit and digest for
digest. Then read's arguments and the files it cannot read."""

import hashlib
import io
import os
import subprocess
import warnings

import numpy
import pytest
import scipy.io.wavfile

import mfcc39
from audio_files import CASES, make
from conftest import requires_engine
from waves import unit_rule

pytestmark = requires_engine
RNG_SEED = 16


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    """Every case's file, and the samples read must give for each of its channels."""
    folder = tmp_path_factory.mktemp("read")
    rng = numpy.random.default_rng(RNG_SEED)
    made = {}
    for number, (name, case) in enumerate(CASES.items()):
        path = folder / f"{number}.{case.suffix}"
        made[name] = (path, case.rate, make(case, path, rng))
    # Floats outside -1 ... 1, which sox would clamp, written directly; NaN in channel 1 only.
    path = folder / "wide-float.wav"
    stored = numpy.array([[-3.0, 0.0], [-1.01, 1.0], [1.5, numpy.nan], [0.0078125, -0.0078126]],
                         numpy.float32)
    scipy.io.wavfile.write(path, 16000, stored)
    made["float beyond -1 ... 1"] = (path, 16000, numpy.array([[-128], [-128], [127], [1]]))
    return made


@pytest.mark.parametrize("name", [*CASES, "float beyond -1 ... 1"])
def test_read_gives_the_top_byte_of_every_channel(files, name):
    path, rate, expected = files[name]
    for channel in range(expected.shape[1]):
        wave, fs = mfcc39.read(path, channel)
        assert fs == rate and type(fs) is int
        assert wave.dtype == numpy.int8 and wave.ndim == 1 and wave.flags.c_contiguous
        assert numpy.array_equal(wave, expected[:, channel]), channel


def _command_features(command, path, channel, tmp_path, *options):
    """The features and the digest that the command computes of a file's channel (from 0)."""
    output = tmp_path / "command.npy"
    result = subprocess.run([command, "features", str(path), "--channel", str(channel + 1),
                             *options, "-o", str(output)],
                            check=True, capture_output=True, text=True)
    digest = result.stdout.split("sha256 ")[1].strip()
    return numpy.load(output), digest


@pytest.mark.parametrize("name", CASES)
def test_read_gives_the_command_bits(files, command, tmp_path, name):
    path, _, expected = files[name]
    for channel in range(expected.shape[1]):
        feature = mfcc39.features(*mfcc39.read(path, channel))
        theirs, digest = _command_features(command, path, channel, tmp_path)
        assert feature.shape[0] > 0 and feature.tobytes() == theirs.tobytes(), channel
        assert hashlib.sha256(numpy.ascontiguousarray(feature, "<f4")).hexdigest() == digest


@pytest.mark.parametrize("name", ["WAV 16-bit", "WAV 32-bit float", "FLAC 24-bit", "MP3"])
def test_peak_normalise_as_the_command(files, command, tmp_path, name):
    path, _, _ = files[name]
    # A quiet copy: its samples a tenth of the file's, as floats, which the rule then scales back.
    import soundfile
    data, rate = soundfile.read(path, dtype="float64", always_2d=True)
    quiet = tmp_path / "quiet.wav"
    scipy.io.wavfile.write(quiet, rate, (data * 0.1).astype(numpy.float32))
    _, stored = scipy.io.wavfile.read(quiet)
    for channel in range(data.shape[1]):
        wave, fs = mfcc39.read(quiet, channel, normalise="peak")
        column = stored[:, channel].astype(numpy.float64)
        assert numpy.array_equal(wave, unit_rule(column / numpy.abs(column).max()))
        theirs, _ = _command_features(command, quiet, channel, tmp_path, "--normalise", "peak")
        assert mfcc39.features(wave, fs).tobytes() == theirs.tobytes()
    # Silence stays silence.
    silent = tmp_path / "silent.wav"
    scipy.io.wavfile.write(silent, 8000, numpy.zeros(400, numpy.int16))
    assert not mfcc39.read(silent, normalise="peak")[0].any()


def test_the_mean_of_the_channels(tmp_path, extraction):
    # Each channel as floating point, added in the channels' order, over their count, then the
    # rule: computed here from the values written, for a stereo 16-bit and a 3-channel float file.
    k = numpy.arange(6000)
    ints = numpy.stack([(k * 7919) % 65536 - 32768, (k * 104729) % 65536 - 32768], axis=1)
    floats = numpy.stack([numpy.sin(k * 0.01), numpy.cos(k * 0.02) * 0.5, -0.25 + 0 * k],
                         axis=1).astype(numpy.float32)
    cases = [("stereo.wav", ints.astype(numpy.int16), ints / 32768.0),
             ("three.wav", floats, floats.astype(numpy.float64))]
    for name, stored, x in cases:
        path = tmp_path / "in" / name
        path.parent.mkdir(exist_ok=True)
        scipy.io.wavfile.write(path, 16000, stored)
        total = x[:, 0].copy()
        for c in range(1, x.shape[1]):
            total += x[:, c]
        expected = unit_rule(total / x.shape[1])
        wave, fs = mfcc39.read(path, "mean")
        assert numpy.array_equal(wave, expected), name
    rows = mfcc39.corpus(tmp_path / "in", tmp_path / "out", channel="mean", progress=False)
    assert [row.status for row in rows] == ["ok", "ok"]
    for row in rows:
        wave, fs = mfcc39.read(tmp_path / "in" / row.file, "mean")
        assert numpy.load(tmp_path / "out" / row.output).tobytes() == \
            extraction(wave, fs).tobytes()


@pytest.mark.parametrize("name", ["WAV 16-bit", "FLAC 24-bit", "Ogg Vorbis", "MP3"])
def test_audio_from_file_objects_pipes_and_memory(files, name):
    path, rate, expected = files[name]
    data = path.read_bytes()
    with open(path, "rb") as opened:
        sources = [opened, io.BytesIO(data), bytearray(data), memoryview(data)]
        for source in sources:
            for channel in (expected.shape[1] - 1, "mean"):
                if not isinstance(source, (bytearray, memoryview)):
                    source.seek(0)
                wave, fs = mfcc39.read(source, channel)
                assert fs == rate and numpy.array_equal(wave, mfcc39.read(path, channel)[0]), \
                    (type(source).__name__, channel)
    # A pipe, which can be neither sought in nor read twice: another program's standard output.
    with subprocess.Popen(["cat", path], stdout=subprocess.PIPE) as cat:
        wave, fs = mfcc39.read(cat.stdout, expected.shape[1] - 1)
    assert numpy.array_equal(wave, expected[:, -1])


def test_audio_in_memory_that_is_not_audio_names_its_source(tmp_path):
    with pytest.raises(mfcc39.BadFileError, match="cannot read '<stream>' as audio: "):
        mfcc39.read(io.BytesIO(b"not audio at all"))
    with pytest.raises(mfcc39.BadFileError, match="cannot read '<bytes>' as audio: "):
        mfcc39.read(bytearray(b""))
    text = tmp_path / "notes.txt"
    text.write_text("not audio\n" * 20)
    with open(text, "rb") as opened, pytest.raises(mfcc39.BadFileError,
                                                   match=f"cannot read '{text}' as audio: "):
        mfcc39.read(opened)


def test_the_format_is_told_by_contents_not_name(files, tmp_path):
    for name in ("WAV 16-bit", "FLAC 16-bit", "Ogg Vorbis"):
        path, _, expected = files[name]
        for disguise in ("speech.raw", "speech.txt", "speech"):
            copy = tmp_path / disguise
            copy.write_bytes(path.read_bytes())
            assert numpy.array_equal(mfcc39.read(copy, 1)[0], expected[:, 1]), (name, disguise)


def test_read_then_features(files, extraction):
    path, rate, expected = files["WAV 16-bit"]
    wave, fs = mfcc39.read(path, channel=1)
    assert mfcc39.features(wave, fs).tobytes() == extraction(expected[:, 1], rate).tobytes()


def test_file_without_samples(tmp_path):
    path = tmp_path / "silent.wav"
    scipy.io.wavfile.write(path, 8000, numpy.zeros((0, 2), numpy.int16))
    wave, fs = mfcc39.read(path, 1)
    assert wave.dtype == numpy.int8 and wave.shape == (0,) and fs == 8000
    assert mfcc39.features(wave, fs).shape == (0, 39)


def test_paths_of_every_kind(files, tmp_path):
    source, _, expected = files["WAV 16-bit"]
    # A name that is not valid UTF-8, as os.listdir gives it for a str folder: a str with
    # surrogates, which os.fsencode turns back into the name's bytes.
    folder = tmp_path / "names"
    folder.mkdir()
    (folder / os.fsdecode(b"caf\xe9 \\ : n.wav")).write_bytes(source.read_bytes())
    (name,) = os.listdir(folder)
    (raw_name,) = os.listdir(os.fsencode(folder))
    for path in (os.path.join(folder, name), os.path.join(os.fsencode(folder), raw_name),
                 folder / name, str(source), source):
        assert numpy.array_equal(mfcc39.read(path, 0)[0], expected[:, 0]), path


def test_missing_and_unreadable_files_name_the_file_and_the_cause(tmp_path):
    empty = tmp_path / "empty.wav"
    empty.write_bytes(b"")
    text = tmp_path / "notes.wav"
    text.write_text("not audio at all\n" * 20)
    noise = tmp_path / "noise.wav"
    noise.write_bytes(numpy.random.default_rng(RNG_SEED).bytes(5000))
    fifo = tmp_path / "pipe.wav"
    os.mkfifo(fifo)
    cases = [
        (tmp_path / "missing.wav", f"cannot read '{tmp_path / 'missing.wav'}': No such file or "
                                   "directory"),
        (tmp_path, f"cannot read '{tmp_path}': a folder, not a regular file"),
        (fifo, f"cannot read '{fifo}': a FIFO, not a regular file"),  # at once, not blocking
        (empty, f"cannot read '{empty}' as audio: "),
        (text, f"cannot read '{text}' as audio: "),
        (noise, f"cannot read '{noise}' as audio: "),
    ]
    for path, message in cases:
        with pytest.raises(mfcc39.BadFileError) as raised:
            mfcc39.read(path)
        assert isinstance(raised.value, OSError)
        text = str(raised.value)
        if message.endswith(": "):  # the decoder's own words follow
            assert text.startswith(message) and len(text) > len(message), text
        else:
            assert text == message
    unreadable = tmp_path / "locked.wav"
    unreadable.write_bytes(b"RIFF")
    unreadable.chmod(0)
    if not os.access(unreadable, os.R_OK):  # root reads it all the same
        with pytest.raises(mfcc39.BadFileError, match="Permission denied"):
            mfcc39.read(unreadable)


def test_nan_is_a_bad_file(files):
    path, _, _ = files["float beyond -1 ... 1"]
    with pytest.raises(mfcc39.BadFileError, match="holds NaN, which has no 8-bit value, in its "
                                                  "3rd sample"):
        mfcc39.read(path, 1)


def test_bad_arguments(files):
    path, _, _ = files["WAV 16-bit"]
    cases = [
        (dict(channel=2), ValueError, f"'{path}' has 2 channels: there is no 3rd one"),
        (dict(channel=-1), ValueError, "channel is -1: it must be 0 or more (channels are "
                                       "counted from 0) and below 2147483647"),
        (dict(channel=2 ** 40), ValueError, "channel is 1099511627776: "),
        (dict(channel=True), TypeError, "channel must be an integer or 'mean', not bool"),
        (dict(channel=numpy.True_), TypeError, "channel must be an integer or 'mean', not bool"),
        (dict(channel="0"), ValueError, "channel must be an integer or 'mean', not '0'"),
        (dict(channel="Mean"), ValueError, "channel must be an integer or 'mean', not 'Mean'"),
        (dict(channel=1.0), TypeError, "channel must be an integer or 'mean', not float"),
        (dict(normalise="max"), ValueError, "normalise must be 'none' or 'peak', not 'max'"),
        (dict(normalise=None), TypeError, "normalise must be 'none' or 'peak', not NoneType"),
        (dict(path=f"{path}\0.flac"), ValueError,
         f"path {str(path) + chr(0) + '.flac'!r} holds a NUL byte, which no file name can"),
        (dict(path=os.fsencode(path) + b"\0"), ValueError, "path b'"),
        (dict(path=3), TypeError, "path must be a path (str, bytes or os.PathLike), a binary "
                                  "file object, a bytearray or a memoryview, not int"),
        (dict(path=io.StringIO("RIFF")), TypeError,
         "path is a file object whose read() gives str, not bytes: open it in binary mode"),
    ]
    for arguments, error, message in cases:
        arguments = {"path": path, **arguments}
        with pytest.raises(error) as raised:
            mfcc39.read(**arguments)
        assert str(raised.value).startswith(message), arguments
    assert mfcc39.read(path, numpy.int64(1))[0].size > 0  # numpy integers are integers


def test_a_file_shorter_than_its_header_declares_warns_and_is_read_to_its_end(tmp_path):
    values = (numpy.arange(1000) * 37 % 65536 - 32768).astype(numpy.int16)
    whole = tmp_path / "whole.wav"
    scipy.io.wavfile.write(whole, 8000, values)
    cut = tmp_path / "cut.wav"
    cut.write_bytes(whole.read_bytes()[:-2 * 400])  # the last 400 samples gone
    with pytest.warns(mfcc39.TruncatedFileWarning) as caught:
        wave, fs = mfcc39.read(cut)
    assert len(caught) == 1 and caught[0].filename == __file__
    message = str(caught[0].message)
    assert message.startswith(f"{cut}: truncated: the file ") and message.endswith("its end")
    assert fs == 8000 and numpy.array_equal(wave, values[:600] // 256)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert len(mfcc39.read(whole)[0]) == 1000
