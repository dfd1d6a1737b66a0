"""What a run says of itself at its end: nothing to do, the files a folder's walk left out, a rerun
that redid files and why, one that had nothing to read, one that a signal stopped, the files too
quiet for their features to be more than rounding; the closing line on standard error and the
summary record of the JSON lines, which count the same."""

import os
import re
import signal
import subprocess

import numpy
import pytest

from engine_files import (DECODING, RUN_TIMEOUT_SECONDS, command, make_corpus, read_report, run,
                          shim_environment, spread_ints, top_bytes, write_wav16)
from json_lines import records

EXTENSIONS_TAKEN = ("a folder's files are taken by their extension, in any letter case: wav, "
                    "flac, ogg, oga, opus, au, snd, aif, aiff, aifc, caf, w64, rf64, mp3 or sph")


def summary_of(result):
    """The closing line (without "mfcc39: " and the report) and the summary record."""
    line = result.stderr.decode().splitlines()[-1]
    assert line.startswith("mfcc39: ")
    (summary,) = [r for r in records(result.stdout) if r["type"] == "summary"]
    return line[len("mfcc39: "):].split("; report ")[0], summary


def touch(folder, names):
    for name in names:
        path = folder / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(b"not taken")


# A folder with no audio file: (files in it, what the message says in parentheses).
NO_AUDIO = [
    ([], ""),
    (["talk.m4a", "b/TALK2.M4A", "notes.txt"], " (2 .m4a and 1 .txt files left out)"),
    (["README", ".DS_Store", "x.mp4"], " (1 extensionless and 1 .mp4 files left out)"),
]


@pytest.mark.parametrize("files, left_out", NO_AUDIO, ids=["empty", "m4a", "others"])
def test_a_folder_without_audio_has_nothing_to_do(tmp_path, files, left_out):
    (tmp_path / "in").mkdir()
    touch(tmp_path / "in", files)
    result = run(["corpus", "in", "out", "--json"], cwd=tmp_path)
    assert result.returncode == 1, result.stderr
    message = f"no audio file in 'in'{left_out}: {EXTENSIONS_TAKEN}"
    assert result.stderr.decode() == f"mfcc39: {message} (mfcc39:noFiles)\n"
    assert [(r["type"], r.get("identifier"), r.get("message"))
            for r in records(result.stdout)][1:] == [("error", "mfcc39:noFiles", message)]
    assert not (tmp_path / "out").exists(), "nothing to do, nothing made"


def test_files_left_out_are_counted_and_a_rerun_says_what_it_redid(tmp_path):
    make_corpus(tmp_path / "in", ["a.wav", "b.wav", "sub/c.wav"])
    touch(tmp_path / "in", ["x.m4a", "sub/y.M4A", "sub/z.m4a", "a.TextGrid"])
    base = ["corpus", "in", "out", "--json", "--format", "npy"]

    first = run(base, cwd=tmp_path)
    assert first.returncode == 0, first.stderr
    line, summary = summary_of(first)
    assert re.fullmatch(r"3 ok, 0 skipped, 0 short, 0 failed; 3 \.m4a and 1 \.textgrid files "
                        r"left out; 0\.00\d h of audio in \d+\.\d s, \d+ times real time",
                        line), line
    assert summary["leftOut"] == {"m4a": 3, "textgrid": 1}
    assert (summary["optionsChanged"], summary["inputsChanged"], summary["notDone"]) == (0, 0, 0)

    # Nothing read: no speed to tell.
    again = run(base, cwd=tmp_path)
    line, summary = summary_of(again)
    assert re.fullmatch(r"0 ok, 3 skipped, 0 short, 0 failed; 3 \.m4a and 1 \.textgrid files "
                        r"left out; in \d+\.\d s", line), line
    assert summary["seconds"] == 0 and summary["skipped"] == 3
    # Nor does its last progress line: no audio, no rate, no time left.
    assert again.stderr.decode().splitlines()[-2] == "mfcc39: 3 of 3 files"

    # Another normalisation: every file redone, and said why.
    peak = run([*base, "--normalise", "peak"], cwd=tmp_path)
    line, summary = summary_of(peak)
    assert line.startswith("3 ok, 0 skipped, 0 short, 0 failed; 3 redone: options changed; "), line
    assert summary["optionsChanged"] == 3 and summary["inputsChanged"] == 0

    # One input rewritten since: that one.
    os.utime(tmp_path / "in" / "b.wav", ns=(10**18, 10**18))
    changed = run([*base, "--normalise", "peak"], cwd=tmp_path)
    line, summary = summary_of(changed)
    assert line.startswith("1 ok, 2 skipped, 0 short, 0 failed; 1 redone: inputs changed; "), line
    assert summary["inputsChanged"] == 1 and summary["optionsChanged"] == 0
    rows = read_report(tmp_path / "out" / "mfcc39_corpus.tsv")
    redone = [r for r in rows if r["status"] == "ok"]
    assert [r["file"] for r in redone] == [b"b.wav"]

    # Asked to redo all: nothing to explain.
    forced = run([*base, "--normalise", "peak", "--overwrite"], cwd=tmp_path)
    line, summary = summary_of(forced)
    assert line.startswith("3 ok, 0 skipped, 0 short, 0 failed; 3 .m4a and 1 .textgrid"), line


@pytest.mark.parametrize("workers", [1, 3])
def test_a_stopped_run_counts_the_files_not_done(tmp_path, workers):
    names = [f"f{i:02d}.wav" for i in range(20)]
    make_corpus(tmp_path / "in", names)
    stopped = subprocess.run(
        [command(), "corpus", "in", "out", "--json", "--quiet", "--workers", str(workers)],
        capture_output=True, timeout=RUN_TIMEOUT_SECONDS, cwd=tmp_path,
        env=shim_environment(SIGNAL=f"f05.wav:{int(signal.SIGINT)}", OPENING=DECODING))
    assert stopped.returncode == 130, stopped.stderr
    assert len(stopped.stderr.decode().splitlines()) == 1, "quiet: the closing line alone"
    line, summary = summary_of(stopped)
    rows = read_report(tmp_path / "out" / "mfcc39_corpus.tsv")
    assert 0 < summary["notDone"] == len(names) - len(rows)
    assert line == (f"{len(rows)} ok, 0 skipped, 0 short, 0 failed, {summary['notDone']} not "
                    f"done; " + line.split("; ", 1)[1])
    assert summary["outcome"] == "stopped"


# Quiet files: (the 16-bit peak each file is scaled to, whether it is quiet). -20 dBFS lies at
# 3276.8 of 32768.
PEAKS = {"loud.wav": (32767, False), "above.wav": (3300, False), "below.wav": (3250, True),
         "faint.wav": (1000, True), "silent.wav": (0, False)}


@pytest.fixture
def levels(tmp_path):
    values = {}
    for i, (name, (peak, _)) in enumerate(PEAKS.items()):
        v = spread_ints(16000, seed=i + 1)
        v = numpy.round(v * peak / numpy.max(numpy.abs(v))).astype(numpy.int64)
        write_wav16(tmp_path / "in" / name, v)
        values[name] = v
    return values


def test_a_quiet_file_is_flagged_and_its_features_unchanged(tmp_path, levels, extraction):
    result = run(["corpus", "in", "out", "--format", "npy", "--json"], cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    rows = {os.fsdecode(r["file"]): r for r in read_report(tmp_path / "out" / "mfcc39_corpus.tsv")}
    for name, (peak, quiet) in PEAKS.items():
        row = rows[name]
        assert row["status"] == "ok", row
        if quiet:
            assert row["message"].startswith(f"quiet (mfcc39:quietAudio): its peak, "
                                             f"{row['peak']} dBFS, lies below -20 dBFS"), row
            assert "normalise peak" in row["message"]
        else:
            assert row["message"] == "", row
        numpy.testing.assert_array_equal(numpy.load(tmp_path / "out" / name.replace("wav", "npy")),
                                         extraction(top_bytes(levels[name]), 16000))
    line, summary = summary_of(result)
    assert "; 2 quiet (below -20 dBFS: normalise peak); " in line, line
    assert summary["quiet"] == 2

    # Normalised to their peaks, none is quiet.
    peak = run(["corpus", "in", "out", "--json", "--normalise", "peak"], cwd=tmp_path)
    line, summary = summary_of(peak)
    assert "quiet" not in line and summary["quiet"] == 0
    assert all(r["message"] == "" for r in read_report(tmp_path / "out" / "mfcc39_corpus.tsv"))

    # One file: the note on standard error and in its record; the line as ever.
    one = run(["features", "in/below.wav"], cwd=tmp_path)
    assert one.returncode == 0 and one.stdout.startswith(b"in/below.wav\t")
    assert one.stderr.decode().startswith("mfcc39: in/below.wav: quiet (mfcc39:quietAudio): ")
    (record,) = [r for r in records(run(["features", "in/below.wav", "--json"],
                                        cwd=tmp_path).stdout) if r["type"] == "file"]
    assert record["status"] == "ok" and "mfcc39:quietAudio" in record["message"]
    assert run(["features", "in/loud.wav"], cwd=tmp_path).stderr == b""
