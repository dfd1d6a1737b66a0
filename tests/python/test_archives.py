"""mfcc39.read_ark and mfcc39.read_scp against archives the test writes from the format's
description (float and double matrices, an index with a relative path, faults), and a data
directory through mfcc39.corpus: the same bytes as the command's, its statistics read back."""

import os
import struct
import subprocess

import numpy
import pytest
import scipy.io.wavfile

import mfcc39
from conftest import requires_engine

RATE = 16000


def entry(key, matrix):
    """An archive entry by the description: key, space, \\0B, FM or DM, the sizes, the values."""
    token = b"FM " if matrix.dtype == numpy.float32 else b"DM "
    rows, columns = matrix.shape
    return (key.encode() + b" \0B" + token + b"\4" + struct.pack("<i", rows) + b"\4" +
            struct.pack("<i", columns) + matrix.astype(matrix.dtype.newbyteorder("<")).tobytes())


@pytest.fixture
def archive(tmp_path):
    rng = numpy.random.default_rng(5)
    matrices = [("utt-b", rng.standard_normal((6, 39)).astype(numpy.float32)),
                ("utt-a", rng.standard_normal((0, 39)).astype(numpy.float32)),
                ("spk1", rng.standard_normal((2, 40)))]
    data, index = b"", ""
    for key, matrix in matrices:
        index += f"{key} stats/made.ark:{len(data) + len(key) + 1}\n"
        data += entry(key, matrix)
    (tmp_path / "stats").mkdir()
    (tmp_path / "stats" / "made.ark").write_bytes(data)
    (tmp_path / "made.scp").write_text(index)
    return tmp_path, matrices


def test_the_readers_give_each_matrix_in_its_type(archive, monkeypatch):
    folder, matrices = archive
    monkeypatch.chdir(folder)  # the index's archive path is relative to the current folder
    for read in (mfcc39.read_ark(folder / "stats" / "made.ark"), mfcc39.read_scp("made.scp")):
        got = list(read)
        assert [key for key, _ in got] == [key for key, _ in matrices]
        for (_, matrix), (_, expected) in zip(got, matrices):
            assert matrix.dtype == expected.dtype and matrix.shape == expected.shape
            assert matrix.tobytes() == expected.tobytes()


@pytest.mark.parametrize("damage, said", [
    (lambda data: data[:-3], "cut short"),
    (lambda data: data.replace(b"FM ", b"XM ", 1), "no binary FM or DM matrix"),
])
def test_a_damaged_archive_is_refused(archive, damage, said):
    folder, _ = archive
    path = folder / "stats" / "made.ark"
    path.write_bytes(damage(path.read_bytes()))
    with pytest.raises(ValueError, match=said):
        list(mfcc39.read_ark(path))


def test_a_bad_index_line_is_named(tmp_path):
    (tmp_path / "bad.scp").write_text("utt1 nowhere\n")
    with pytest.raises(ValueError, match="bad.scp:1"):
        list(mfcc39.read_scp(tmp_path / "bad.scp"))


@requires_engine
def test_a_data_directory_through_python_is_the_commands(tmp_path, command, monkeypatch):
    monkeypatch.chdir(tmp_path)
    rng = numpy.random.default_rng(2)
    os.mkdir("data")
    for name in ("one", "two"):
        scipy.io.wavfile.write(f"{name}.wav", RATE,
                               rng.integers(-20000, 20000, 2 * RATE).astype(numpy.int16))
    with open("data/wav.scp", "w") as scp:
        scp.write("r1 one.wav\nr2 cat two.wav |\n")
    with open("data/segments", "w") as segments:
        segments.write("x r2 0 1\ny r1 0.5 -1\nz r1 0 0.5\n")
    with open("data/utt2spk", "w") as speakers:
        speakers.write("x s2\ny s1\nz s1\n")
    records = mfcc39.corpus("data", "python", progress=False)
    assert [(r.key, r.status) for r in records] == [("x", "ok"), ("y", "ok"), ("z", "ok")]
    assert subprocess.run([command, "corpus", "data", "command", "--quiet"]).returncode == 0
    for name in ("feats.ark", "feats.scp", "cmvn.ark", "cmvn.scp", "utt2num_frames", "utt2dur",
                 "mfcc39_corpus.tsv"):
        ours = open(f"python/{name}", "rb").read().replace(b"/python/", b"/out/")
        theirs = open(f"command/{name}", "rb").read().replace(b"/command/", b"/out/")
        assert ours == theirs, name
    feats = dict(mfcc39.read_scp("python/feats.scp"))
    cmvn = dict(mfcc39.read_scp("python/cmvn.scp"))
    assert sorted(cmvn) == ["s1", "s2"]
    for speaker, keys in (("s1", ["y", "z"]), ("s2", ["x"])):
        frames = numpy.concatenate([feats[key] for key in keys]).astype(numpy.float64)
        assert cmvn[speaker][0, 39] == len(frames) and cmvn[speaker][1, 39] == 0
        numpy.testing.assert_allclose(cmvn[speaker][0, :39], frames.sum(0), rtol=1e-12)
        numpy.testing.assert_allclose(cmvn[speaker][1, :39], (frames * frames).sum(0), rtol=1e-12)
