"""The command's outputs read back by outside readers (numpy.load, scipy.io.loadmat, an archive
reader written from the format's description), against the extraction's own block for the
integers the test wrote; the digests recomputed with hashlib; the same bytes on 1 thread and on
all of them."""

import math
import os

import numpy
import pytest
import scipy.io

from engine_files import (ark_matrices, digest, make_corpus, read_report, run,
                          snapshot, top_bytes, write_wav16)

RATE = 16000
NAMES = ["a.wav", "b.WAV", "sub/c.wav", "sub/deeper/d-e.wav", "z\\back:slash.wav"]


def expected_features(extraction, values):
    return {name: extraction(top_bytes(v), RATE) for name, v in values.items()}


def key_of(name):
    return os.path.splitext(name)[0]


@pytest.fixture
def corpus(tmp_path):
    values = make_corpus(tmp_path / "in", NAMES)
    return tmp_path / "in", values


def check_report(outdir, values, expected, status="ok", name="mfcc39_corpus"):
    rows = read_report(outdir / f"{name}.tsv")
    keys = [row["key"] for row in rows]
    assert keys == sorted(keys), "plan order is the bytes of the keys"
    assert len(rows) == len(values)
    by_file = {row["file"]: row for row in rows}
    for relative, v in values.items():
        row = by_file[os.fsencode(relative)]  # relative to the folder walked
        assert row["key"] == os.fsencode(key_of(relative))
        features = expected[relative]
        assert row["status"] == status, row
        assert row["identifier"] == ""
        assert int(row["frames"]) == features.shape[0]
        assert float(row["seconds"]) == len(v) / RATE
        assert int(row["fs"]) == RATE
        peak = 20 * math.log10(numpy.max(numpy.abs(v)) / 32768)
        assert row["peak"] == f"{peak:.2f}"
        assert row["sha256"] == digest(features)
    return rows


@pytest.mark.parametrize("fmt", ["npy", "mat", "ark"])
def test_outputs_read_back_by_outside_readers(corpus, extraction, fmt, tmp_path):
    folder, values = corpus
    expected = expected_features(extraction, values)
    result = run(["corpus", "in", "out", "--format", fmt, "--quiet"], cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    outdir = tmp_path / "out"
    rows = check_report(outdir, values, expected)
    if fmt == "ark":
        matrices = ark_matrices(outdir)
        assert sorted(matrices) == sorted(key_of(n) for n in NAMES)
        for name in NAMES:
            numpy.testing.assert_array_equal(matrices[key_of(name)], expected[name])
        for row in rows:
            assert row["output"] == b"mfcc39_corpus.ark"  # below OUTDIR; the index has offsets
        for line in (outdir / "mfcc39_corpus.scp").read_text().splitlines():
            archive, offset = line.split(" ", 1)[1].rsplit(":", 1)
            assert archive == str(outdir / "mfcc39_corpus.ark") and int(offset) >= 0
        return
    for name in NAMES:
        output = outdir / (os.path.splitext(name)[0] + "." + fmt)
        if fmt == "npy":
            features = numpy.load(output)
            assert features.dtype == numpy.dtype("<f4") and not numpy.isfortran(features)
            numpy.testing.assert_array_equal(features, expected[name])
            # The header, magic and length included, fills a multiple of 64 bytes.
            header_length = int.from_bytes(output.read_bytes()[8:10], "little")
            assert (10 + header_length) % 64 == 0
        else:
            mat = scipy.io.loadmat(output)
            frames = expected[name].shape[0]
            assert mat["feature"].dtype == numpy.float32
            numpy.testing.assert_array_equal(mat["feature"], expected[name].T)
            assert mat["fs"].item() == RATE
            # 20 ms windows every 10 ms.
            assert mat["window"].item() == 320 and mat["shift"].item() == 160
            numpy.testing.assert_array_equal(mat["first"], [numpy.arange(frames) * 160 + 1])
            assert mat["source"].item() == os.path.join("in", name)


def test_single_file_features_line_and_outputs(tmp_path, extraction):
    v = numpy.arange(-16000, 16000, 3)
    wav = write_wav16(tmp_path / "one.wav", v)
    features = extraction(top_bytes(v), RATE)
    result = run(["features", wav, "-o", tmp_path / "one.npy"])
    assert result.returncode == 0, result.stderr
    fields = result.stdout.decode().rstrip("\n").split("\t")
    assert fields[0] == str(wav)
    assert fields[1] == f"{features.shape[0]} frames" and fields[2] == f"{RATE} Hz"
    assert fields[-1] == "sha256 " + digest(features)
    numpy.testing.assert_array_equal(numpy.load(tmp_path / "one.npy"), features)
    assert run(["features", wav, "-o", tmp_path / "one.mat"]).returncode == 0
    numpy.testing.assert_array_equal(scipy.io.loadmat(tmp_path / "one.mat")["feature"],
                                     features.T)


@pytest.mark.parametrize("path", ["pairs", "lanes2", "no-such-path"])
def test_a_forced_arithmetic_path_gives_the_same_features_or_fails_each_file(tmp_path, extraction,
                                                                             path):
    v = numpy.arange(-16000, 16000, 3)
    wav = write_wav16(tmp_path / "one.wav", v)
    environment = dict(os.environ, MFCC39_ARITHMETIC=path)
    result = run(["features", wav, "-o", tmp_path / "one.npy"], env=environment)
    if path == "no-such-path":
        assert result.returncode == 1 and not (tmp_path / "one.npy").exists()
        assert b"MFCC39_ARITHMETIC names no arithmetic path" in result.stderr
        assert b"(mfcc39:path)" in result.stderr
    else:
        assert result.returncode == 0, result.stderr
        numpy.testing.assert_array_equal(numpy.load(tmp_path / "one.npy"),
                                         extraction(top_bytes(v), RATE))


@pytest.mark.parametrize("fmt", ["npy", "mat", "ark"])
def test_one_thread_and_all_threads_give_the_same_bytes(tmp_path, fmt):
    names = [f"s{i:02d}/f{i}.wav" for i in range(24)]
    make_corpus(tmp_path / "in", names, seconds=(0.2, 1.5))
    outdir = tmp_path / "out"
    one = run(["corpus", "in", "out", "--format", fmt, "--workers", "1", "--quiet"],
              cwd=tmp_path)
    assert one.returncode == 0, one.stderr
    first = snapshot(outdir)
    every = run(["corpus", "in", "out", "--format", fmt, "--overwrite", "--quiet"], cwd=tmp_path)
    assert every.returncode == 0, every.stderr
    assert snapshot(outdir) == first
    assert len(first) == (2 if fmt == "ark" else len(names)) + 1  # the report too


def test_shards_partition_the_plan(tmp_path):
    names = [f"f{i:02d}.wav" for i in range(11)]
    make_corpus(tmp_path / "in", names, seconds=(0.1, 0.2))
    shards = 3
    taken = []
    for k in range(1, shards + 1):
        result = run(["corpus", "in", "out", "--format", "npy", "--shard", f"{k}/{shards}",
                      "--quiet"], cwd=tmp_path)
        assert result.returncode == 0, result.stderr
        rows = read_report(tmp_path / "out" / f"mfcc39_corpus_shard_{k}_of_{shards}.tsv")
        files = [os.path.basename(row["file"]).decode() for row in rows]
        assert files == names[k - 1::shards]
        taken += files
    assert sorted(taken) == names


def test_rerun_report_describes_every_file_fully(corpus, tmp_path):
    first = run(["corpus", "in", "out", "--quiet"], cwd=tmp_path)
    assert first.returncode == 0, first.stderr
    before = read_report(tmp_path / "out" / "mfcc39_corpus.tsv")
    again = run(["corpus", "in", "out", "--quiet"], cwd=tmp_path)
    assert again.returncode == 0, again.stderr
    after = read_report(tmp_path / "out" / "mfcc39_corpus.tsv")
    assert [row["status"] for row in after] == ["skipped"] * len(NAMES)
    for old, new in zip(before, after):
        old = dict(old, status="skipped")
        assert new == old


@pytest.mark.parametrize("change", [["--channel", "2"], ["--normalise", "peak"], ["new input"]])
def test_rerun_with_other_options_redoes_every_file(tmp_path, extraction, change):
    stereo = numpy.stack([numpy.arange(8000) * 3 - 12000,
                          numpy.arange(8000) % 1000 * 7 - 3500], axis=1)
    write_wav16(tmp_path / "in" / "st.wav", stereo)
    base = ["corpus", "in", "out", "--format", "npy", "--quiet"]
    assert run(base, cwd=tmp_path).returncode == 0
    redone = "the input changed" if change == ["new input"] else "made with other options"
    if change == ["new input"]:
        # Other values of the same size, and a time the first run cannot have seen.
        stereo = stereo[::-1].copy()
        write_wav16(tmp_path / "in" / "st.wav", stereo)
        os.utime(tmp_path / "in" / "st.wav", ns=(0, 10**9))
        change = []
    result = run(base + change, cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    rows = read_report(tmp_path / "out" / "mfcc39_corpus.tsv")
    assert [row["status"] for row in rows] == ["ok"], redone
    features = numpy.load(tmp_path / "out" / "st.npy")
    if change == ["--channel", "2"]:
        numpy.testing.assert_array_equal(features, extraction(top_bytes(stereo[:, 1]), RATE))
    elif change:
        peak = numpy.max(numpy.abs(stereo[:, 0])) / 32768
        samples = numpy.clip(numpy.floor(stereo[:, 0] / 32768 / peak * 128), -128, 127)
        numpy.testing.assert_array_equal(features, extraction(samples, RATE))
    else:
        numpy.testing.assert_array_equal(features, extraction(top_bytes(stereo[:, 0]), RATE))
        return
    # And back: the first options' outputs are redone too, not taken from a stale record.
    result = run(base, cwd=tmp_path)
    assert [row["status"] for row in read_report(tmp_path / "out" / "mfcc39_corpus.tsv")] == \
        ["ok"]
    numpy.testing.assert_array_equal(numpy.load(tmp_path / "out" / "st.npy"),
                                     extraction(top_bytes(stereo[:, 0]), RATE))
