"""Data directories in and out: a wav.scp of files and of sox pipes, a failing pipe, segments at
exact and half sample positions, three speakers. Every matrix against `mfcc39 features` on the
segment's samples cut by sox, and against the extraction's own block for the integers the test
wrote; the archive, the indexes and the statistics read by readers written here from the format's
description, the statistics recomputed by numpy in the stated order; shards and combine against
one run, one thread against eight; the validation of bad lines; a kill and a rerun; commands that
never outlive their recording."""

import os
import pathlib
import signal
import struct
import subprocess
import time

import numpy
import pytest
import scipy.io

from engine_files import (RUN_TIMEOUT_SECONDS, command, make_corpus, read_report, run,
                          shim_environment, spread_ints, temporary_files, top_bytes,
                          write_wav16)

RATE = 16000
SOX = os.environ.get("MFCC39_SOX", "sox")
FEATURES = 39


def read_matrix(data, offset):
    """The binary matrix at `offset` ("\\0B"), from the description: "FM " or "DM ", the rows and
    the columns each a byte 4 and a little-endian int32, then the values, little-endian."""
    assert data[offset:offset + 2] == b"\0B", data[offset:offset + 8]
    token = data[offset + 2:offset + 5]
    assert token in (b"FM ", b"DM ") and data[offset + 5] == 4 and data[offset + 10] == 4
    rows, = struct.unpack_from("<i", data, offset + 6)
    columns, = struct.unpack_from("<i", data, offset + 11)
    dtype = "<f4" if token == b"FM " else "<f8"
    return numpy.frombuffer(data, dtype, rows * columns, offset + 15).reshape(rows, columns)


def read_index(path):
    """An index's (key, archive, offset) lines and each one's matrix read where it points."""
    entries = []
    archives = {}
    for line in pathlib.Path(path).read_text().splitlines():
        key, specifier = line.split(" ", 1)
        archive, offset = specifier.rsplit(":", 1)
        data = archives.setdefault(archive, pathlib.Path(archive).read_bytes())
        assert data[int(offset) - len(key) - 1:int(offset)] == key.encode() + b" "
        entries.append((key, read_matrix(data, int(offset))))
    return entries


def cmvn_of(matrices, speakers):
    """The statistics by the stated rule: per speaker, in the keys' byte order and each
    utterance's frames in order, float64 sums of the values and of their squares."""
    sums = {}
    for key in sorted(matrices, key=str.encode):
        speaker = speakers.get(key, key)
        stats = sums.setdefault(speaker, numpy.zeros((2, FEATURES + 1)))
        for frame in matrices[key].astype(numpy.float64):
            stats[0, :FEATURES] += frame
            stats[1, :FEATURES] += frame * frame
            stats[0, FEATURES] += 1.0
    return sums


def expected_cut(first, end, values):
    return values[first:end]


def samples_of(text, rate=RATE):
    """Seconds to samples as written down: the product in double, rounded half to even."""
    return round(float(text) * rate)


@pytest.fixture
def data_directory(tmp_path):
    """Two recordings as files, one through a sox pipe that picks a channel, one failing pipe;
    segments of three speakers at exact and half sample positions, one to the end."""
    rng = numpy.random.default_rng(7)
    one = spread_ints(3 * RATE + 123, seed=3)
    two = spread_ints(2 * RATE + 77, seed=5)
    stereo = numpy.stack([spread_ints(40000, seed=9), rng.integers(-30000, 30000, 40000)], 1)
    write_wav16(tmp_path / "audio" / "one.wav", one)
    write_wav16(tmp_path / "audio" / "two.wav", two)
    write_wav16(tmp_path / "audio" / "stereo.wav", stereo)
    data = tmp_path / "data"
    data.mkdir()
    (data / "wav.scp").write_text(
        "rec1 audio/one.wav\n"
        "rec2 audio/two.wav\n"
        f"rec3 {SOX} -D audio/stereo.wav -t wav - remix 1 |\n"
        "rec4 sh -c 'echo the tool broke >&2; exit 3' |\n")
    # START and END: whole samples, half samples (rounded to even), -1 for the end.
    segments = [("a-1", "rec1", "0", "1.25"), ("a-2", "rec1", "1.25", "-1"),
                ("b-1", "rec2", "0.00003125", "1.00009375"), ("b-2", "rec2", "1.5", "9"),
                ("c-1", "rec3", "0.1", "2.4"), ("c-2", "rec4", "0", "1")]
    (data / "segments").write_text("".join(" ".join(s) + "\n" for s in segments))
    speakers = {"a-1": "spk-a", "a-2": "spk-a", "b-1": "spk-b", "b-2": "spk-b", "c-1": "spk-c",
                "c-2": "spk-c"}
    (data / "utt2spk").write_text("".join(f"{u} {s}\n" for u, s in speakers.items()))
    (data / "text").write_text("a-1 hello\n")
    recordings = {"rec1": one, "rec2": two, "rec3": stereo[:, 0]}
    return tmp_path, segments, speakers, recordings


def check_outputs(out, segments, speakers, recordings, extraction):
    """feats.scp sorted and whole, each matrix the extraction's for its cut, utt2num_frames and
    utt2dur, and cmvn.ark as numpy recomputes it."""
    feats = read_index(out / "feats.scp")
    keys = [key for key, _ in feats]
    assert keys == sorted(keys, key=str.encode), "sorted as LC_ALL=C sort sorts"
    assert keys == ["a-1", "a-2", "b-1", "b-2", "c-1"], "the failing pipe's utterance left out"
    matrices = dict(feats)
    by_key = {s[0]: s for s in segments}
    for key, matrix in matrices.items():
        _, recording, start, end = by_key[key]
        values = recordings[recording]
        first = samples_of(start)
        last = len(values) if end == "-1" else min(samples_of(end), len(values))
        numpy.testing.assert_array_equal(
            matrix, extraction(top_bytes(values[first:last]), RATE), err_msg=key)
    frames = [line.split() for line in (out / "utt2num_frames").read_text().splitlines()]
    assert frames == [[key, str(len(matrices[key]))] for key in keys]
    durations = dict(line.split() for line in (out / "utt2dur").read_text().splitlines())
    assert list(durations) == keys
    stats = cmvn_of(matrices, speakers)
    cmvn = read_index(out / "cmvn.scp")
    assert [speaker for speaker, _ in cmvn] == ["spk-a", "spk-b", "spk-c"]
    for speaker, matrix in cmvn:
        assert matrix.dtype == numpy.dtype("<f8") and matrix.shape == (2, FEATURES + 1)
        assert matrix.tobytes() == stats[speaker].tobytes(), speaker
    return matrices


def test_a_data_directory_in_and_out(data_directory, extraction):
    root, segments, speakers, recordings = data_directory
    result = run(["corpus", "data", "out", "--quiet"], cwd=root)
    assert result.returncode == 1, result.stderr  # the failing pipe
    out = root / "out"
    matrices = check_outputs(out, segments, speakers, recordings, extraction)
    # The same cuts through sox and the one-file command.
    for key, recording, start, end in segments[:4]:
        source = root / "audio" / ("one.wav" if recording == "rec1" else "two.wav")
        first, count = samples_of(start), len(recordings[recording])
        last = count if end == "-1" else min(samples_of(end), count)
        cut = root / f"{key}.wav"
        subprocess.run([SOX, "-D", source, cut, "trim", f"{first}s", f"={last}s"], check=True)
        made = root / f"{key}.npy"
        assert run(["features", cut, "-o", made]).returncode == 0
        numpy.testing.assert_array_equal(numpy.load(made), matrices[key], err_msg=key)
    rows = {row["key"]: row for row in read_report(out / "mfcc39_corpus.tsv")}
    failed = rows[b"c-2"]
    assert failed["identifier"] == "mfcc39:pipeFailed"
    assert "exited with status 3" in failed["message"] and "the tool broke" in failed["message"]
    assert rows[b"b-2"]["status"] == "ok" and "past the end" in rows[b"b-2"]["message"]
    assert float(rows[b"b-1"]["seconds"]) == (samples_of("1.00009375") - 0) / RATE
    assert rows[b"c-1"]["file"].endswith(b"remix 1 |")
    # The data directory's own files come along; nothing of the engine's is left.
    for name in ("wav.scp", "segments", "utt2spk", "text"):
        assert (out / name).read_bytes() == (root / "data" / name).read_bytes()
    assert (out / "spk2utt").read_text() == "spk-a a-1 a-2\nspk-b b-1 b-2\nspk-c c-1 c-2\n"
    assert temporary_files(out) == [] and list((out / ".mfcc39").glob("*pipe*")) == []


@pytest.mark.parametrize("segment, first, end, problem", [
    ("0.5 0.5", None, None, "empty"),
    ("0.75 0.5", None, None, "ends before it starts"),
    ("9 10", None, None, "past the recording's end"),
    ("0.00003125 0.0001875", 0, 3, None),  # 0.5 sample rounds to 0, 3.0 to 3: below one window
    ("0.00009375 0.02", 2, 320, None),     # 1.5 rounds to 2
    ("0.0000625 0.0200625", 1, 321, None),  # whole samples
])
def test_seconds_become_samples_at_the_boundaries(tmp_path, extraction, segment, first, end,
                                                  problem):
    values = spread_ints(RATE, seed=11)
    write_wav16(tmp_path / "r.wav", values)
    (tmp_path / "d").mkdir()
    (tmp_path / "d" / "wav.scp").write_text("r r.wav\n")
    (tmp_path / "d" / "segments").write_text(f"u r {segment}\n")
    result = run(["corpus", "d", "out", "--format", "npy", "--quiet"], cwd=tmp_path)
    (row,) = read_report(tmp_path / "out" / "mfcc39_corpus.tsv")
    if problem:
        assert result.returncode == 1 and row["identifier"] == "mfcc39:badSegment"
        assert problem in row["message"], row["message"]
        return
    assert result.returncode == 0, result.stderr
    assert float(row["seconds"]) == (end - first) / RATE
    expected = extraction(top_bytes(values[first:end]), RATE)
    if len(expected) == 0:
        assert row["status"] == "short"
    else:
        numpy.testing.assert_array_equal(numpy.load(tmp_path / "out" / "u.npy"), expected)


@pytest.mark.parametrize("name, text, where", [
    ("wav.scp", "r1 a.wav\nr1 b.wav\n", "wav.scp:2: the recording ID 'r1' is on line 1"),
    ("wav.scp", "lonely\n", "wav.scp:1: a line needs"),
    ("wav.scp", "r\x01 a.wav\n", "wav.scp:1: the recording ID"),
    ("wav.scp", "r1 |\n", "wav.scp:1: the command before '|' is empty"),
    ("segments", "u1 r9 0 1\n", "segments:1: the recording 'r9' is not in wav.scp"),
    ("segments", "u1 r1 0\n", "segments:1: a line needs 4 fields"),
    ("segments", "u1 r1 0 1.0x\n", "segments:1: START and END must be seconds"),
    ("segments", "u1 r1 -1 2\n", "segments:1: START and END must be seconds"),
    ("segments", "u1 r1 0 1\nu1 r1 1 2\n", "segments:2: the utterance ID 'u1' is on line 1"),
    ("utt2spk", "u9 s1\n", "utt2spk:1: 'u9' is no utterance of the data"),
    ("utt2spk", "r1 s1 extra\n", "utt2spk:1: a line needs 2 fields"),
    ("spk2utt", "s1\n", "spk2utt:1: a line needs a speaker"),
])
def test_bad_lines_are_named_and_nothing_is_done(tmp_path, name, text, where):
    data = tmp_path / "data"
    data.mkdir()
    (data / "wav.scp").write_text("r1 a.wav\n")
    write_wav16(tmp_path / "a.wav", spread_ints(8000))
    (data / name).write_text(text)
    result = run(["corpus", "data", "out"], cwd=tmp_path)
    assert result.returncode == 2, result.stderr
    assert f"data/{where}".encode() in result.stderr, result.stderr
    assert not (tmp_path / "out").exists(), "no work before the lines are good"


def test_speakers_of_both_files_must_agree(tmp_path):
    data = tmp_path / "data"
    data.mkdir()
    (data / "wav.scp").write_text("r1 a.wav\nr2 a.wav\n")
    (data / "utt2spk").write_text("r1 s1\nr2 s2\n")
    (data / "spk2utt").write_text("s1 r1 r2\n")
    result = run(["corpus", "data", "out"], cwd=tmp_path)
    assert result.returncode == 2 and b"spk2utt: does not agree with utt2spk" in result.stderr


def test_shards_and_combine_equal_one_run_and_threads_change_nothing(data_directory, extraction):
    root, segments, speakers, recordings = data_directory
    for workers in (1, 8):
        result = run(["corpus", "data", f"one{workers}", "--workers", str(workers), "--quiet"],
                     cwd=root)
        assert result.returncode == 1, result.stderr
    for name in ("feats.ark", "feats.scp", "cmvn.ark", "utt2num_frames", "utt2dur"):
        one = (root / "one1" / name).read_bytes().replace(b"/one1/", b"/one/")
        eight = (root / "one8" / name).read_bytes().replace(b"/one8/", b"/one/")
        assert one == eight, name
    shards = 3
    for k in range(1, shards + 1):
        result = run(["corpus", "data", "sharded", "--shard", f"{k}/{shards}", "--workers", "2",
                      "--quiet"], cwd=root)
        assert result.returncode in (0, 1), result.stderr
    assert not (root / "sharded" / "cmvn.ark").exists(), "statistics wait for combine"
    combined = run(["combine", "sharded"], cwd=root)
    assert combined.returncode == 1, combined.stderr  # the failing pipe, in its shard's report
    assert b"5 utterances of 3 speakers" in combined.stderr
    sharded = check_outputs(root / "sharded", segments, speakers, recordings, extraction)
    whole = dict(read_index(root / "one1" / "feats.scp"))
    assert sharded.keys() == whole.keys()
    for key in whole:
        assert sharded[key].tobytes() == whole[key].tobytes(), key
    assert (root / "sharded" / "cmvn.ark").read_bytes() == (root / "one1" / "cmvn.ark").read_bytes()
    for name in ("utt2num_frames", "utt2dur"):
        assert (root / "sharded" / name).read_bytes() == (root / "one1" / name).read_bytes()


@pytest.mark.parametrize("fmt", ["npy", "mat"])
def test_feature_files_have_their_statistics_too(data_directory, extraction, fmt):
    """npy and mat: one feature file per utterance, each speaker's statistics in cmvn/SPK.npy or
    cmvn/SPK.mat, the same bits as the archive's, sharded and combined or not."""
    root, segments, speakers, recordings = data_directory
    assert run(["corpus", "data", "ark", "--quiet"], cwd=root).returncode == 1
    archived = dict(read_index(root / "ark" / "cmvn.scp"))
    for shards in (1, 2):
        out = root / f"{fmt}{shards}"
        for k in range(1, shards + 1):
            options = ["--shard", f"{k}/{shards}"] if shards > 1 else []
            result = run(["corpus", "data", out, "--format", fmt, "--quiet", *options], cwd=root)
            assert result.returncode in (0, 1), result.stderr
        if shards > 1:
            combined = run(["combine", out], cwd=root)
            assert combined.returncode == 1 and b"cmvn/" in combined.stderr, combined.stderr
        for key in ("a-1", "b-2", "c-1"):
            stored = (numpy.load(out / f"{key}.npy") if fmt == "npy"
                      else scipy.io.loadmat(out / f"{key}.mat")["feature"].T)
            assert stored.tobytes() == dict(read_index(root / "ark" / "feats.scp"))[key].tobytes()
        for speaker, expected in archived.items():
            stats = (numpy.load(out / "cmvn" / f"{speaker}.npy") if fmt == "npy"
                     else scipy.io.loadmat(out / "cmvn" / f"{speaker}.mat")["cmvn"])
            assert stats.dtype == numpy.float64 and stats.shape == (2, FEATURES + 1)
            assert stats.tobytes() == expected.tobytes(), (shards, speaker)
        assert (out / "utt2num_frames").read_bytes() == (root / "ark" / "utt2num_frames").read_bytes()


def test_combine_says_what_is_missing(data_directory):
    root = data_directory[0]
    assert run(["corpus", "data", "out", "--shard", "1/2", "--quiet"], cwd=root).returncode in (0, 1)
    result = run(["combine", "out"], cwd=root)
    assert result.returncode == 2 and b"shard 2 of 2 has not run" in result.stderr
    assert run(["corpus", "data", "out", "--shard", "1/3", "--quiet"], cwd=root).returncode in (0, 1)
    result = run(["combine", "out"], cwd=root)
    assert result.returncode == 2 and b"shards of 2 and of 3" in result.stderr


def test_combine_refuses_the_shards_of_a_folder(tmp_path):
    make_corpus(tmp_path / "in", ["a.wav", "b.wav", "c.wav"], seconds=(0.1, 0.2))
    for k in (1, 2):
        shard = run(["corpus", "in", "out", "--format", "ark", "--shard", f"{k}/2", "--quiet"],
                    cwd=tmp_path)
        assert shard.returncode == 0, shard.stderr
    before = sorted(p.name for p in (tmp_path / "out").iterdir())
    result = run(["combine", "out"], cwd=tmp_path)
    assert result.returncode == 2
    assert result.stderr.decode() == (
        "mfcc39: the shards in the output folder are of a folder or a list, whose indexes "
        "(mfcc39_corpus_shard_1_of_2.scp, ...) serve as they are: combine is for the shards of a "
        "data directory's run (corpus DATA OUTDIR --shard K/N), whose feats_shard_K_of_N.scp it "
        "merges\n")
    assert sorted(p.name for p in (tmp_path / "out").iterdir()) == before, "nothing written"
    assert b"After the shards of a data directory's run" in run(["combine", "--help"]).stdout


def test_cmvn_of_an_archive_written_from_the_description(tmp_path):
    """An archive the test writes itself, of FM and DM matrices of 5 columns, and an utt2spk."""
    rng = numpy.random.default_rng(3)
    matrices = {"u2": rng.standard_normal((7, 5)).astype("<f4"),
                "u1": rng.standard_normal((4, 5)).astype("<f4"),
                "u3": rng.standard_normal((3, 5))}
    archive = bytearray()
    index = []
    for key, matrix in matrices.items():
        archive += key.encode() + b" "
        index.append(f"{key} {tmp_path / 'made.ark'}:{len(archive)}\n")
        token = b"FM " if matrix.dtype == numpy.dtype("<f4") else b"DM "
        archive += b"\0B" + token + b"\4" + struct.pack("<i", matrix.shape[0]) + b"\4" + \
            struct.pack("<i", matrix.shape[1]) + matrix.astype(matrix.dtype.newbyteorder("<")).tobytes()
    (tmp_path / "made.ark").write_bytes(bytes(archive))
    (tmp_path / "made.scp").write_text("".join(index))
    (tmp_path / "utt2spk").write_text("u1 s\nu2 s\nu3 t\n")
    result = run(["cmvn", "made.scp", "--utt2spk", "utt2spk", "-o", "stats.ark"], cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    stats = dict(read_index(tmp_path / "stats.scp"))
    for speaker, keys in (("s", ["u1", "u2"]), ("t", ["u3"])):
        expected = numpy.zeros((2, 6))
        for key in keys:
            for frame in matrices[key].astype(numpy.float64):
                expected[0, :5] += frame
                expected[1, :5] += frame * frame
                expected[0, 5] += 1
        assert stats[speaker].tobytes() == expected.tobytes(), speaker
    bad = run(["cmvn", "made.scp", "-o", "stats.txt"], cwd=tmp_path)
    assert bad.returncode == 2 and b"must end in .ark" in bad.stderr


def test_a_killed_run_and_its_rerun_end_complete_and_consistent(tmp_path):
    count = 24
    lines, segments = [], []
    for i in range(count):
        write_wav16(tmp_path / "audio" / f"r{i:02d}.wav", spread_ints(RATE, seed=i))
        lines.append(f"r{i:02d} audio/r{i:02d}.wav\n")
        segments += [f"r{i:02d}-a r{i:02d} 0 0.5\n", f"r{i:02d}-b r{i:02d} 0.5 -1\n"]
    (tmp_path / "data").mkdir()
    (tmp_path / "data" / "wav.scp").write_text("".join(lines))
    (tmp_path / "data" / "segments").write_text("".join(segments))
    marker = tmp_path / "hold"
    victim = subprocess.Popen([command(), "corpus", "data", "out", "--workers", "2", "--quiet"],
                              cwd=tmp_path, env=shim_environment(HOLD=f"r12.wav:{marker}"),
                              stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + RUN_TIMEOUT_SECONDS
    while not pathlib.Path(f"{marker}.held").exists():
        assert victim.poll() is None and time.monotonic() < deadline
        time.sleep(0.01)
    victim.send_signal(signal.SIGKILL)
    victim.wait()
    assert not (tmp_path / "out" / "cmvn.ark").exists()
    again = run(["corpus", "data", "out", "--quiet"], cwd=tmp_path)
    assert again.returncode == 0, again.stderr
    statuses = [row["status"] for row in read_report(tmp_path / "out" / "mfcc39_corpus.tsv")]
    assert set(statuses) == {"ok", "skipped"} and "skipped" in statuses
    fresh = run(["corpus", "data", "fresh", "--quiet"], cwd=tmp_path)
    assert fresh.returncode == 0
    kept = read_index(tmp_path / "out" / "feats.scp")
    made = read_index(tmp_path / "fresh" / "feats.scp")
    assert [k for k, _ in kept] == [k for k, _ in made] and len(kept) == 2 * count
    assert all(a.tobytes() == b.tobytes() for (_, a), (_, b) in zip(kept, made))
    assert (tmp_path / "out" / "cmvn.ark").read_bytes() == (tmp_path / "fresh" / "cmvn.ark").read_bytes()
    assert temporary_files(tmp_path / "out") == []


def running(pattern):
    """The pids of the processes whose command line holds `pattern`."""
    found = subprocess.run(["pgrep", "-f", pattern], capture_output=True, text=True)
    return [int(pid) for pid in found.stdout.split()]


def test_a_command_never_outlives_its_recording(tmp_path):
    write_wav16(tmp_path / "a.wav", spread_ints(RATE))
    (tmp_path / "data").mkdir()
    marker = tmp_path / "started"
    (tmp_path / "data" / "wav.scp").write_text(
        f"r1 sh -c 'sleep 4321.25 & cat a.wav' |\n"
        f"r2 sh -c 'touch {marker}; sleep 4321.5; cat a.wav' |\n")
    victim = subprocess.Popen([command(), "corpus", "data", "out", "--workers", "1", "--quiet"],
                              cwd=tmp_path, stderr=subprocess.PIPE)
    try:
        deadline = time.monotonic() + RUN_TIMEOUT_SECONDS
        while not marker.exists():
            assert victim.poll() is None and time.monotonic() < deadline
            time.sleep(0.01)
        # r1 has ended: what it left in the background went with it.
        assert running("sleep 4321.25") == []
        victim.send_signal(signal.SIGTERM)
        _, errors = victim.communicate(timeout=RUN_TIMEOUT_SECONDS)
        assert victim.returncode == 128 + signal.SIGTERM, errors
        assert running("sleep 4321.5") == [], "the stopped run's command was killed"
    finally:
        for pid in running("sleep 4321"):
            os.kill(pid, signal.SIGKILL)
        if victim.poll() is None:
            victim.kill()
