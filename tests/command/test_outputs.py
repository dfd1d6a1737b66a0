"""The command's outputs read back by outside readers (numpy.load, scipy.io.loadmat, an archive
reader written from the format's description), against the extraction's own block for the
integers the test wrote; the digests recomputed with hashlib; the same bytes on 1 thread and on
all of them."""

import hashlib
import json
import math
import os
import shutil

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
            # The input as the report names it.
            (row,) = [r for r in rows if r["file"] == os.fsencode(name)]
            assert mat["source"].item() == name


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
    if fmt == "ark":
        shutil.rmtree(outdir)  # an archive written anew takes a name of its own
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


# A one-file command's output, by the corpus's rules: never its input (by name or by another name
# of the same file), never a symlink or a folder; each refused before anything is written, with
# what was there left as it was. (setup, command, output, identifier)
def _audio_named_npy(folder):
    write_wav16(folder / "b.npy", numpy.arange(-8000, 8000, 7))


def _hard_link(folder):
    os.link(folder / "a.wav", folder / "same.npy")


def _symlink_to_other(folder):
    (folder / "other").write_bytes(b"kept")
    os.symlink("other", folder / "link.npy")


def _folder(folder):
    (folder / "dir.mat").mkdir()


ONTO_INPUTS = [
    (_audio_named_npy, "features", "b.npy", "b.npy", "mfcc39:outputIsInput"),
    (_audio_named_npy, "samples", "b.npy", "b.npy", "mfcc39:outputIsInput"),
    (_hard_link, "samples", "a.wav", "same.npy", "mfcc39:outputIsInput"),
    (_hard_link, "features", "a.wav", "same.npy", "mfcc39:outputIsInput"),
    (_symlink_to_other, "samples", "a.wav", "link.npy", "mfcc39:unsafeOutput"),
    (_symlink_to_other, "features", "a.wav", "link.npy", "mfcc39:unsafeOutput"),
    (_folder, "samples", "a.wav", "dir.mat", "mfcc39:unsafeOutput"),
]


@pytest.mark.parametrize("setup, command, file, output, identifier", ONTO_INPUTS,
                         ids=[f"{c[1]} {c[2]} -o {c[3]}" for c in ONTO_INPUTS])
def test_a_one_file_output_never_replaces_its_input_a_symlink_or_a_folder(
        tmp_path, setup, command, file, output, identifier):
    write_wav16(tmp_path / "a.wav", numpy.arange(-16000, 16000, 5))
    setup(tmp_path)
    before = snapshot(tmp_path)
    links = {p.name: os.readlink(p) for p in tmp_path.iterdir() if p.is_symlink()}
    result = run([command, file, "-o", output, "--json"], cwd=tmp_path)
    assert result.returncode == 1, result.stderr
    record = [json.loads(line) for line in result.stdout.splitlines()][-1]
    assert (record["status"], record["identifier"]) == ("failed", identifier), record
    assert output in record["message"]
    assert snapshot(tmp_path) == before
    assert {p.name: os.readlink(p) for p in tmp_path.iterdir() if p.is_symlink()} == links
    assert not [p for p in tmp_path.iterdir() if p.name.endswith(".part")]
    plain = run([command, file, "-o", output], cwd=tmp_path)
    assert plain.returncode == 1 and identifier.encode() in plain.stderr


def test_quiet_prints_the_closing_summary_line_alone(tmp_path):
    make_corpus(tmp_path / "in", ["a.wav", "b.wav"])
    (tmp_path / "in" / "broken.wav").write_bytes(b"not audio")
    result = run(["corpus", "in", "out", "--quiet"], cwd=tmp_path)
    assert result.returncode == 1
    lines = result.stderr.decode().splitlines()
    assert len(lines) == 1, lines
    assert lines[0].startswith("mfcc39: 2 ok, 0 skipped, 0 short, 1 failed; ")
    assert lines[0].endswith("; report out/mfcc39_corpus.tsv")
    rows = read_report(tmp_path / "out" / "mfcc39_corpus.tsv")
    assert [r["identifier"] for r in rows if r["status"] == "failed"] == ["mfcc39:badFile"]
    loud = run(["corpus", "in", "out2"], cwd=tmp_path)
    assert b"broken.wav" in loud.stderr, "without --quiet the failure is named"


def test_a_file_of_no_frames_has_the_digest_of_no_bytes(tmp_path):
    no_bytes = hashlib.sha256(b"").hexdigest()
    wav = write_wav16(tmp_path / "in" / "short.wav", numpy.arange(100))
    line = run(["features", wav, "-o", tmp_path / "short.npy"])
    assert line.returncode == 0, line.stderr
    assert line.stdout.decode().rstrip("\n").split("\t")[-1] == "sha256 " + no_bytes
    empty = numpy.load(tmp_path / "short.npy")
    assert empty.shape == (0, 39) and digest(empty) == no_bytes
    stream = run(["features", wav, "--json"])
    assert json.loads(stream.stdout.splitlines()[-1])["sha256"] == no_bytes
    corpus = run(["corpus", "in", "out", "--quiet", "--json"], cwd=tmp_path)
    assert corpus.returncode == 0, corpus.stderr
    (row,) = read_report(tmp_path / "out" / "mfcc39_corpus.tsv")
    assert (row["status"], row["frames"], row["sha256"]) == ("short", "0", no_bytes)
    records = [json.loads(line) for line in corpus.stdout.splitlines()]
    assert [r["sha256"] for r in records if r["type"] == "file"] == [no_bytes]
