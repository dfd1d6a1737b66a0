"""Decoded copies (--decoded DIR): a recording in a format the engine does not read, and one whose
copy differs from it, are read from their copies, named, reported and kept up to date as the
originals; the features are those of the copy's integers, by the extraction's own block."""

import os

import numpy
import pytest

from engine_files import make_corpus, read_report, run, spread_ints, top_bytes, write_wav16

RATE = 16000


@pytest.fixture
def corpus(tmp_path, extraction):
    """in/ with a.wav, sub/b.m4a (not audio to the engine) and notes.m4a (no copy); copies/ with
    16-bit WAV copies of sub/b.m4a and of a.wav (other integers than a.wav's own)."""
    make_corpus(tmp_path / "in", ["a.wav"])
    (tmp_path / "in/sub").mkdir()
    (tmp_path / "in/sub/b.m4a").write_bytes(b"\0\0\0\x20ftypM4A not decoded here")
    (tmp_path / "in/notes.m4a").write_bytes(b"no copy")
    copies = {"a.wav": spread_ints(9000, seed=5), "sub/b.m4a": spread_ints(7000, seed=6)}
    for name, values in copies.items():
        write_wav16(tmp_path / "copies" / name, values, RATE)
    expected = {name: extraction(top_bytes(v), RATE) for name, v in copies.items()}
    return tmp_path, expected


def test_copies_stand_in_for_their_files(corpus):
    folder, expected = corpus
    result = run(["corpus", "in", "out", "--decoded", "copies", "--format", "npy", "--quiet"],
                 cwd=folder)
    assert result.returncode == 0, result.stderr
    rows = read_report(folder / "out/mfcc39_corpus.tsv")
    assert [row["file"] for row in rows] == [b"a.wav", b"sub/b.m4a"]
    for row, name in zip(rows, ["a.wav", "sub/b.m4a"]):
        output = os.path.splitext(name)[0] + ".npy"
        assert row["status"] == "ok" and row["output"] == output.encode()
        numpy.testing.assert_array_equal(numpy.load(folder / "out" / output), expected[name])

    # Up to date as the originals are: a copy made again is not a change, an original touched is.
    write_wav16(folder / "copies/sub/b.m4a", spread_ints(7000, seed=6), RATE)
    os.utime(folder / "in/a.wav", ns=(0, 10**9))
    again = run(["corpus", "in", "out", "--decoded", "copies", "--format", "npy", "--quiet"],
                cwd=folder)
    assert [row["status"] for row in read_report(folder / "out/mfcc39_corpus.tsv")] == \
        ["ok", "skipped"], again.stderr


def test_a_single_file_and_a_missing_folder(corpus):
    folder, expected = corpus
    one = run(["corpus", "in/sub/b.m4a", "one", "--decoded", "copies/sub", "--format", "npy",
               "--quiet"], cwd=folder)
    assert one.returncode == 0, one.stderr
    (row,) = read_report(folder / "one/mfcc39_corpus.tsv")
    assert row["file"] == b"b.m4a" and row["status"] == "ok"
    numpy.testing.assert_array_equal(numpy.load(folder / "one/b.npy"), expected["sub/b.m4a"])
    missing = run(["corpus", "in", "out", "--decoded", "no copies"], cwd=folder)
    assert missing.returncode == 2
    assert b"cannot use the folder of decoded copies 'no copies'" in missing.stderr
