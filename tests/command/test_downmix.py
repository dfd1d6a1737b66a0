"""--channel mean on a corpus of mono, stereo and three-channel files: every file gives the
features of the mean of its channels, computed here by numpy from the values written (each
channel as floating point, added in the channels' order, divided by their count, then the 8-bit
rule), where --channel 2 fails the mono file; the one-file commands give the same samples."""

import os
import subprocess

import numpy
import pytest
import scipy.io.wavfile

from engine_files import read_report, run, spread_ints

RATE = 16000
COUNT = 20000


def units(values, bits):
    """Integer PCM of `bits` bits as floating point: v / 2^(bits - 1), exactly."""
    return numpy.asarray(values, dtype=numpy.float64) / 2.0 ** (bits - 1)


def mean_rule(x, peak=False):
    """The 8-bit samples of the mean of the columns of x."""
    total = x[:, 0].copy()
    for c in range(1, x.shape[1]):
        total += x[:, c]
    mean = total / x.shape[1]
    if peak and numpy.abs(mean).max() > 0:
        mean = mean / numpy.abs(mean).max()
    return numpy.clip(numpy.floor(mean * 128), -128, 127).astype(numpy.int64)


@pytest.fixture(scope="module")
def corpus(tmp_path_factory):
    """The files, and the floating-point values of their channels as the rule reads them."""
    folder = tmp_path_factory.mktemp("downmix")
    made = {}
    mono = spread_ints(COUNT, seed=1).reshape(-1, 1)
    scipy.io.wavfile.write(folder / "mono.wav", RATE, mono.astype(numpy.int16))
    made["mono.wav"] = units(mono, 16)
    stereo = numpy.stack([spread_ints(COUNT, seed=2), spread_ints(COUNT, seed=3) // 3], axis=1)
    scipy.io.wavfile.write(folder / "stereo.wav", RATE, stereo.astype(numpy.int16))
    made["stereo.wav"] = units(stereo, 16)
    three = numpy.stack([spread_ints(COUNT, seed=s, low=-2 ** 23, high=2 ** 23 - 1)
                         for s in (4, 5, 6)], axis=1)
    raw = folder / "three.raw"
    # Three little-endian bytes a value, frame after frame.
    three.astype("<i4").view(numpy.uint8).reshape(-1, 4)[:, :3].tofile(raw)
    subprocess.run([os.environ["MFCC39_SOX"], "-t", "raw", "-r", str(RATE), "-e", "signed-integer",
                    "-b", "24", "-c", "3", "-L", raw, folder / "three.flac"], check=True)
    raw.unlink()
    made["three.flac"] = units(three, 24)
    floats = numpy.stack([numpy.sin(numpy.arange(COUNT) * 0.01) * 0.9,
                          numpy.cos(numpy.arange(COUNT) * 0.003) * 0.7], axis=1)
    scipy.io.wavfile.write(folder / "float.wav", RATE, floats.astype(numpy.float32))
    made["float.wav"] = floats.astype(numpy.float32).astype(numpy.float64)
    return folder, made


@pytest.mark.parametrize("normalise", ["none", "peak"])
def test_the_mean_of_every_files_channels(corpus, tmp_path, extraction, normalise):
    folder, made = corpus
    out = tmp_path / "out"
    result = run(["corpus", folder, out, "--format", "npy", "--channel", "mean", "--normalise",
                  normalise, "--quiet"])
    assert result.returncode == 0, result.stderr
    assert {row["status"] for row in read_report(out / "mfcc39_corpus.tsv")} == {"ok"}
    for name, x in made.items():
        expected = extraction(mean_rule(x, normalise == "peak"), RATE)
        features = numpy.load(out / (os.path.splitext(name)[0] + ".npy"))
        numpy.testing.assert_array_equal(features, expected, err_msg=name)
    # The second channel is no answer for a mono file, and the rerun redoes every file.
    second = run(["corpus", folder, out, "--format", "npy", "--channel", "2", "--normalise",
                  normalise, "--quiet"])
    assert second.returncode == 1
    rows = {os.fsdecode(row["file"]): row for row in read_report(out / "mfcc39_corpus.tsv")}
    assert rows["mono.wav"]["identifier"] == "mfcc39:badChannel"
    assert {name: row["status"] for name, row in rows.items() if name != "mono.wav"} == {
        "stereo.wav": "ok", "three.flac": "ok", "float.wav": "ok"}


def test_the_one_file_commands_take_the_mean(corpus, tmp_path, extraction):
    folder, made = corpus
    for name, x in made.items():
        output = tmp_path / "samples.npy"
        result = run(["samples", folder / name, "--channel", "mean", "-o", output])
        assert result.returncode == 0, result.stderr
        numpy.testing.assert_array_equal(numpy.load(output), mean_rule(x), err_msg=name)
        features = tmp_path / "features.npy"
        result = run(["features", folder / name, "--channel", "mean", "-o", features])
        assert result.returncode == 0, result.stderr
        numpy.testing.assert_array_equal(numpy.load(features),
                                         extraction(mean_rule(x), RATE), err_msg=name)
