"""The command's JSON lines (--json) read by Python's json and held against the TSV report that the
same run wrote, and against what the test knows of the files it made: every record valid JSON on
a line of its own, the documented fields and versions, names that are not UTF-8 escaped by the
report's rule, numbers at full precision. Then the stream as it comes (records before the run
ends, progress while a file is held), a stop, a reader that goes away, a full disk, the commands
that did nothing, and the one-file commands."""

import json
import math
import os
import pathlib
import signal
import subprocess

import numpy
import pytest
import scipy.io

from engine_files import (DECODING, RUN_TIMEOUT_SECONDS, command, make_corpus, read_report, run,
                          shim_environment, temporary_files, top_bytes, unescape, write_wav16)
from json_lines import records, stream_text

RATE = 16000
JSON_PROGRESS_SECONDS = 1.0  # at most one progress record per second
FILE_FIELDS = ["type", "file", "key", "output", "status", "identifier", "message", "frames", "seconds",
               "fs", "peak", "sha256"]
# Names the report must escape in the TSV, and the stream only where they are not UTF-8.
NAMES = [b"plain.wav", b'q"uote.wav', b"back\\slash.wav", b"tab\there.wav", b"new\nline.wav",
         b"caf\xc3\xa9 \xe2\x82\xac.wav", b"bad\xff\xfeutf8.wav", b"ctl\x01.wav", b"sub/d.wav"]


def of_type(parsed, kind):
    return [record for record in parsed if record["type"] == kind]


def check_start(parsed, name):
    start = parsed[0]
    assert start["type"] == "start" and start["version"] == 1 and start["command"] == name
    version = pathlib.Path(__file__).resolve().parents[2].joinpath("VERSION").read_text().strip()
    assert start["release"] == version
    assert of_type(parsed, "start") == [start]


def check_against_tsv(parsed, tsv, *, files):
    """The file records are the TSV's rows, field for field, in its order."""
    rows = read_report(tsv)
    messages = [unescape(line.split("\t")[5])
                for line in pathlib.Path(tsv).read_text(encoding="utf-8").split("\n")[1:-1]]
    file_records = of_type(parsed, "file")
    assert len(file_records) == len(rows)
    for record, row, message in zip(file_records, rows, messages):
        assert list(record) == FILE_FIELDS
        assert record["file"] == stream_text(row["file"])
        assert record["key"] == stream_text(row["key"])
        assert record["output"] == stream_text(row["output"])
        assert record["message"] == stream_text(message)
        for field in ("status", "identifier", "sha256"):
            assert record[field] == row[field]
        assert record["frames"] == (int(row["frames"]) if row["frames"] else None)
        assert record["fs"] == (int(row["fs"]) if row["fs"] else None)
        # Seconds as the TSV gives them, at full precision; the peak to 0.01 dB there.
        assert record["seconds"] == (float(row["seconds"]) if row["seconds"] else None)
        if row["peak"] == "-inf":
            assert record["peak"] == -math.inf
        elif row["peak"]:
            assert f"{record['peak']:.2f}" == row["peak"]
        else:
            assert record["peak"] is None
    plan = of_type(parsed, "plan")
    assert len(plan) == 1 and plan[0]["files"] == files
    before = parsed.index(plan[0])
    assert all(parsed.index(r) > before for r in file_records), "the plan comes first"
    return rows, file_records


def check_summary(parsed, rows, tsv, outcome, signal_number=0):
    summary = parsed[-1]
    assert summary["type"] == "summary" and of_type(parsed, "summary") == [summary]
    statuses = [row["status"] for row in rows]
    for status in ("ok", "skipped", "short", "failed"):
        assert summary[status] == statuses.count(status)
    done = sum(float(row["seconds"]) for row in rows if row["status"] in ("ok", "short"))
    assert summary["seconds"] == pytest.approx(done, rel=1e-12)
    assert summary["outcome"] == outcome and summary["signal"] == signal_number
    assert summary["report"] == os.fsdecode(tsv) and summary["error"] == ""
    assert summary["elapsed"] > 0


@pytest.fixture
def odd_corpus(tmp_path):
    """Files with names the report escapes, a silent one, a short one, one that is not audio; and
    the peak each must have, from its integers."""
    folder = tmp_path / "in"
    values = make_corpus(folder, NAMES)
    write_wav16(folder / "silent.wav", numpy.zeros(8000, dtype=numpy.int16))
    write_wav16(folder / "short.wav", numpy.arange(100, dtype=numpy.int16))
    (folder / "not audio.wav").write_bytes(b"not audio\n")
    peaks = {name: 20 * math.log10(numpy.max(numpy.abs(v)) / 32768) for name, v in values.items()}
    return folder, peaks


@pytest.mark.parametrize("fmt", ["npy", "ark"])
def test_the_stream_is_the_report(odd_corpus, tmp_path, fmt):
    folder, peaks = odd_corpus
    outdir = tmp_path / "out"
    result = run(["corpus", folder, outdir, "--format", fmt, "--json", "--quiet"])
    assert result.returncode == 1, result.stderr  # "not audio.wav" fails
    parsed = records(result.stdout)
    check_start(parsed, "corpus")
    tsv = outdir / "mfcc39_corpus.tsv"
    rows, file_records = check_against_tsv(parsed, tsv, files=len(NAMES) + 3)
    check_summary(parsed, rows, tsv, "someFailed")
    by_file = {row["file"]: record for row, record in zip(rows, file_records)}
    # Full precision: the peak of every file from its integers, to the last bit; an archive takes
    # no key that a recipe cannot read (whitespace, control bytes, not UTF-8).
    unreadable = {b"tab\there.wav", b"new\nline.wav", b"caf\xc3\xa9 \xe2\x82\xac.wav",
                  b"bad\xff\xfeutf8.wav", b"ctl\x01.wav"}
    for name, peak in peaks.items():
        if fmt == "ark" and name in unreadable:
            assert by_file[name]["identifier"] == "mfcc39:badKey", name
        else:
            assert by_file[name]["peak"] == peak, name
    assert by_file[b"silent.wav"]["peak"] == -math.inf
    assert by_file[b"short.wav"]["status"] == "short"
    # The one rule: valid names as they are, the others escaped whole; relative to the folder.
    assert by_file[b"bad\xff\xfeutf8.wav"]["file"] == "bad\\xff\\xfeutf8.wav"
    assert by_file[b'q"uote.wav']["file"] == 'q"uote.wav'
    assert by_file[b'q"uote.wav']["key"] == 'q"uote'
    assert by_file[b"new\nline.wav"]["file"] == "new\nline.wav"


def test_a_rerun_a_list_and_its_duplicates(odd_corpus, tmp_path):
    folder, _ = odd_corpus
    listing = folder / "list.txt"
    listing.write_bytes(b"plain.wav\nsub/d.wav\nplain.wav\nmissing.wav\n")
    outdir = tmp_path / "out"
    first = run(["corpus", listing, outdir, "--json", "--quiet"])
    parsed = records(first.stdout)
    rows, file_records = check_against_tsv(parsed, outdir / "mfcc39_corpus.tsv", files=3)
    assert [r["identifier"] for r in file_records] == ["mfcc39:badFile", "",
                                                        "mfcc39:duplicateInput", ""]
    check_summary(parsed, rows, outdir / "mfcc39_corpus.tsv", "someFailed")
    again = run(["corpus", listing, outdir, "--json", "--quiet"])
    parsed = records(again.stdout)
    rows, file_records = check_against_tsv(parsed, outdir / "mfcc39_corpus.tsv", files=3)
    assert [r["status"] for r in file_records] == ["failed", "skipped", "failed", "skipped"]
    check_summary(parsed, rows, outdir / "mfcc39_corpus.tsv", "someFailed")


def held_run(folder, outdir, marker, name, extra=()):
    """The command on one thread, held as it opens `name` until `marker` exists."""
    return subprocess.Popen(
        [command(), "corpus", os.fsdecode(folder), os.fsdecode(outdir), "--json", "--quiet",
         "--workers", "1", *extra], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
        env=shim_environment(HOLD=f"{name}:{marker}", OPENING=DECODING))


def read_until(stream, done):
    """The records as they come, up to the first for which done(record) holds."""
    parsed = []
    while not parsed or not done(parsed[-1]):
        line = stream.readline()
        assert line.endswith(b"\n"), f"the stream ended after {parsed}"
        parsed.append(json.loads(line))
    return parsed


def test_records_come_as_the_files_are_done(tmp_path):
    names = [f"f{i:02d}.wav" for i in range(8)]
    make_corpus(tmp_path / "in", names)
    marker = tmp_path / "go"
    process = held_run(tmp_path / "in", tmp_path / "out", marker, "f05.wav")
    try:
        # While the sixth file is held, the five before it are in the stream, then progress.
        parsed = read_until(process.stdout,
                            lambda r: r["type"] == "progress" and r["done"] == 5)
        kinds = [r["type"] for r in parsed]
        assert kinds[:2] == ["start", "plan"] and kinds.count("file") == 5
        files = of_type(parsed, "file")
        assert [r["file"] for r in files] == names[:5]
        progress = parsed[-1]
        assert progress["files"] == 8 and progress["elapsed"] >= JSON_PROGRESS_SECONDS
        assert progress["seconds"] == sum(r["seconds"] for r in files)
        marker.touch()
        rest, _ = process.communicate(timeout=RUN_TIMEOUT_SECONDS)
    finally:
        process.kill()
        process.wait()
    assert process.returncode == 0
    tail = [json.loads(line) for line in rest.splitlines()]
    assert [r["type"] for r in tail if r["type"] != "progress"] == ["file"] * 3 + ["summary"]


def test_a_stop_is_summarised(tmp_path):
    names = [f"f{i:02d}.wav" for i in range(8)]
    make_corpus(tmp_path / "in", names)
    outdir = tmp_path / "out"
    result = run(["corpus", tmp_path / "in", outdir, "--json", "--quiet", "--workers", "1"],
                 env=shim_environment(SIGNAL=f"f04.wav:{int(signal.SIGINT)}",
                                      OPENING=DECODING))
    assert result.returncode == 128 + signal.SIGINT, result.stderr
    parsed = records(result.stdout)
    tsv = outdir / "mfcc39_corpus.tsv"
    rows, _ = check_against_tsv(parsed, tsv, files=8)
    assert 4 <= len(rows) <= 5, "the files before the signal, and perhaps the one it came in"
    check_summary(parsed, rows, tsv, "stopped", signal.SIGINT)


def test_a_reader_that_goes_away_stops_the_run_cleanly(tmp_path):
    names = [f"f{i:02d}.wav" for i in range(8)]
    make_corpus(tmp_path / "in", names)
    outdir = tmp_path / "out"
    marker = tmp_path / "go"
    process = held_run(tmp_path / "in", outdir, marker, "f03.wav")
    try:
        assert [r["type"] for r in read_until(process.stdout,
                                              lambda r: r["type"] == "plan")] == ["start", "plan"]
        process.stdout.close()
        marker.touch()
        _, stderr = process.communicate(timeout=RUN_TIMEOUT_SECONDS)
    finally:
        process.kill()
        process.wait()
    assert process.returncode == 1
    assert b"cannot write the JSON lines on standard output: Broken pipe" in stderr
    rows = read_report(outdir / "mfcc39_corpus.tsv")
    assert len(rows) >= 3 and all(row["status"] == "ok" for row in rows)
    assert temporary_files(outdir) == []


def test_a_full_disk_under_the_stream_stops_the_run_cleanly(tmp_path):
    make_corpus(tmp_path / "in", [f"f{i:02d}.wav" for i in range(4)])
    outdir = tmp_path / "out"
    with open("/dev/full", "wb") as full:
        result = subprocess.run([command(), "corpus", tmp_path / "in", outdir, "--json"],
                                stdout=full, stderr=subprocess.PIPE, timeout=RUN_TIMEOUT_SECONDS)
    assert result.returncode == 1
    assert b"cannot write the JSON lines on standard output: No space left on device" in \
        result.stderr
    # The first line failed: no file was begun.
    assert read_report(outdir / "mfcc39_corpus.tsv") == [] and temporary_files(outdir) == []


@pytest.mark.parametrize("args, identifier", [
    (["corpus", "missing folder", "out"], "mfcc39:badInput"),
    (["corpus", ".", "file.txt"], "mfcc39:badOutdir"),
    (["corpus", ".", "out", "--channel", "3", "--shard", "2/1"], "mfcc39:badOption"),
    (["corpus", ".", "out", "--format", "wav"], "mfcc39:badOption"),
    (["samples", "a.wav", "-o", "a.npy", "--normalise", "loud"], "mfcc39:badOption"),
    (["features", "a.wav", "--channel", "first"], "mfcc39:badOption"),
    (["corpus", ".", "out", "--no-such-option"], None),  # a call the parser cannot read
    (["corpus", "."], None),
])
def test_a_command_that_does_nothing_says_why(tmp_path, args, identifier):
    (tmp_path / "file.txt").write_text("a file\n")
    (tmp_path / "a.wav").write_bytes(b"taken for its name")  # so that "." has a file to do
    result = run([*args, "--json"], cwd=tmp_path)
    assert result.returncode == 2
    if identifier is None:
        assert result.stdout == b"" and result.stderr
        return
    parsed = records(result.stdout)
    check_start(parsed, args[0])
    assert [r["type"] for r in parsed] == ["start", "error"]
    assert parsed[1]["identifier"] == identifier
    assert parsed[1]["message"] and parsed[1]["message"].encode() in result.stderr


def test_one_file_commands(tmp_path):
    values = make_corpus(tmp_path, [b"one \xff.wav"])[b"one \xff.wav"]
    wav = os.path.join(os.fsencode(tmp_path), b"one \xff.wav")
    (tmp_path / "bad.wav").write_bytes(b"not audio\n")
    peak = 20 * math.log10(numpy.max(numpy.abs(values)) / 32768)

    plain = run(["features", wav])
    fields = plain.stdout.rstrip(b"\n").split(b"\t")
    streamed = run(["features", wav, "--json"])
    assert streamed.returncode == 0 and streamed.stderr == b""
    parsed = records(streamed.stdout)
    check_start(parsed, "features")
    assert [r["type"] for r in parsed] == ["start", "file"]
    record = parsed[1]
    assert list(record) == FILE_FIELDS
    assert record["file"] == stream_text(wav) and record["status"] == "ok"
    assert record["frames"] == int(fields[1].split()[0]) and record["fs"] == RATE
    assert record["seconds"] == len(values) / RATE and record["peak"] == peak
    assert fields[-1] == b"sha256 " + record["sha256"].encode()

    mat = tmp_path / "samples.mat"
    result = run(["samples", wav, "-o", mat, "--json"])
    assert result.returncode == 0
    record = records(result.stdout)[1]
    assert record["output"] == str(mat) and record["peak"] == peak and record["fs"] == RATE
    saved = scipy.io.loadmat(mat)
    assert saved["wave"].dtype == numpy.int8 and saved["wave"].shape == (len(values), 1)
    numpy.testing.assert_array_equal(saved["wave"][:, 0], top_bytes(values))
    assert saved["fs"][0, 0] == RATE and saved["source"][0] == stream_text(wav)

    # An output that names no format is a usage error: a bad value, said in the stream.
    result = run(["samples", wav, "-o", tmp_path / "x.wav", "--json"])
    assert result.returncode == 2 and b"must end in .npy or .mat" in result.stderr
    assert [(r["type"], r.get("identifier")) for r in records(result.stdout)] == \
        [("start", None), ("error", "mfcc39:badOption")]
    for args in (["features", tmp_path / "bad.wav"],
                 ["samples", tmp_path / "bad.wav", "-o", tmp_path / "x.mat"]):
        result = run([*args, "--json"])
        assert result.returncode == 1 and result.stderr == b"", result.stderr
        record = records(result.stdout)[1]
        assert record["status"] == "failed" and record["identifier"] in ("mfcc39:badFile",
                                                                          "mfcc39:writeFailed")
        assert record["message"] and record["frames"] is None and record["fs"] is None
