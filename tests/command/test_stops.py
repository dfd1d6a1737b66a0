"""Runs that end badly, for real: killed with SIGKILL at random moments, stopped by SIGINT and
SIGTERM, and writing onto a disk that fills up. Each leaves only complete, correct outputs under
final names, no temporary file once rerun, and a rerun that completes the corpus."""

import contextlib
import os
import random
import signal
import subprocess
import time

import numpy
import pytest
import scipy.io

from engine_files import (DECODING, RUN_TIMEOUT_SECONDS, ark_matrices, command, digest,
                          indexed_matrices, make_corpus, read_report, run, shim_environment,
                          temporary_files, top_bytes)
from feature_dump import extraction_features

RATE = 16000
KILLS = 10
needs_root = pytest.mark.skipif(os.geteuid() != 0, reason="needs root: mounts a tmpfs")


@pytest.fixture(scope="module")
def corpus(tmp_path_factory):
    """40 files of 5 to 20 s in nested folders, and the extraction's block for each."""
    folder = tmp_path_factory.mktemp("corpus")
    names = [f"s{i % 4}/f{i:02d}.wav" for i in range(40)]
    values = make_corpus(folder / "in", names, seconds=(5.0, 20.0))
    return folder / "in", values


@pytest.fixture(scope="module")
def expected(corpus, tmp_path_factory):
    folder = tmp_path_factory.mktemp("expected")
    return {name: extraction_features(os.environ["MFCC39_FEATURE_DUMP"], top_bytes(v), RATE, folder)
            for name, v in corpus[1].items()}


def outputs_of(outdir, fmt, names, whole=True):
    """The features under final names, by input name; for the archive those its index names,
    after checking (when `whole`) that the archive holds each of them once and nothing else."""
    if fmt == "ark":
        matrices = ark_matrices(outdir) if whole else indexed_matrices(outdir)
        return {name: matrices[os.path.splitext(name)[0]] for name in names
                if os.path.splitext(name)[0] in matrices}
    found = {}
    for name in names:
        path = outdir / (os.path.splitext(name)[0] + "." + fmt)
        if path.exists():
            found[name] = (numpy.load(path) if fmt == "npy" else
                           scipy.io.loadmat(path)["feature"].T)
    return found


def check_complete(outdir, fmt, expected, rows):
    """Every output there and correct, every row ok or skipped with the output's digest, no
    temporary file."""
    found = outputs_of(outdir, fmt, expected)
    assert sorted(found) == sorted(expected)
    for name, features in expected.items():
        numpy.testing.assert_array_equal(found[name], features, err_msg=name)
    assert len(rows) == len(expected)
    for row in rows:
        name = os.fsdecode(row["file"])  # relative to the folder walked
        assert row["status"] in ("ok", "skipped"), row
        assert row["sha256"] == digest(expected[name])
    assert temporary_files(outdir) == [], "no temporary file is left"


@pytest.mark.parametrize("fmt", ["npy", "mat", "ark"])
def test_killed_at_random_moments_then_rerun(corpus, expected, tmp_path, fmt):
    seed = random.randrange(1 << 30)
    chance = random.Random(seed)
    folder, _ = corpus
    outdir = tmp_path / "out"
    base = ["corpus", folder, outdir, "--format", fmt, "--quiet"]
    # How long a whole run takes here, to kill within it.
    started = time.monotonic()
    assert run(base + ["--workers", "1"]).returncode == 0
    whole = time.monotonic() - started
    for kill in range(KILLS):
        workers = chance.choice(["1", "2", "4"])
        victim = subprocess.Popen([command(), *map(os.fsdecode, base), "--overwrite",
                                   "--workers", workers], stderr=subprocess.DEVNULL)
        time.sleep(chance.uniform(0.0, whole))
        victim.send_signal(signal.SIGKILL)
        victim.wait(timeout=RUN_TIMEOUT_SECONDS)
        # What a kill leaves under final names is complete and correct.
        for name, features in outputs_of(outdir, fmt, expected, whole=False).items():
            numpy.testing.assert_array_equal(features, expected[name],
                                             err_msg=f"seed {seed}, kill {kill}: {name}")
        rerun = run(base)
        assert rerun.returncode == 0, f"seed {seed}, kill {kill}: {rerun.stderr.decode()}"
        rows = read_report(outdir / "mfcc39_corpus.tsv")
        check_complete(outdir, fmt, expected, rows)


@pytest.mark.parametrize("stop, status", [(signal.SIGINT, 130), (signal.SIGTERM, 143)])
@pytest.mark.parametrize("fmt", ["npy", "ark"])
@pytest.mark.parametrize("workers", [1, 3])
def test_a_signal_stops_cleanly_and_reports_what_was_done(corpus, expected, tmp_path, stop,
                                                          status, fmt, workers):
    folder, _ = corpus
    outdir = tmp_path / "out"
    # The signal comes as the sixth file of the plan is opened to be decoded. Each other thread
    # may have taken one more file before it saw the signal, and opens it after; no other file is
    # begun, and the files in progress (at most one a thread) may end or be given up. While the
    # signalled thread waits to be scheduled, the others may go on through the plan: what they
    # began is what the shim saw opened, before the command's handler had run and after.
    plan = sorted(expected)
    signalled = plan.index("s0/f20.wav")
    opens = tmp_path / "opens"
    stopped = subprocess.run([command(), "corpus", folder, outdir, "--format", fmt,
                              "--workers", str(workers)], capture_output=True,
                             timeout=RUN_TIMEOUT_SECONDS,
                             env=shim_environment(SIGNAL=f"f20.wav:{int(stop)}",
                                                  OPENING=DECODING, OPENS=str(opens)))
    errors = stopped.stderr.decode()
    assert stopped.returncode == status, errors
    assert "stopped by signal" in errors
    by_name = {name.split("/")[-1]: name for name in plan}
    openings = {name: 0 for name in by_name}
    before, after, signal_seen = set(), set(), False
    for line in opens.read_text().split("\n"):
        signal_seen = signal_seen or line == "-- signal"
        if line in openings:
            openings[line] += 1
            if openings[line] == int(DECODING):  # the first opening reads the header
                (after if signal_seen else before).add(by_name[line])
    assert signal_seen
    assert len(after - {"s0/f20.wav"}) <= workers - 1, f"begun after the signal: {after}"
    begun = before | after
    rows = read_report(outdir / "mfcc39_corpus.tsv")
    done = {os.fsdecode(row["file"]) for row in rows}
    assert done <= begun, "no file done that was not begun"
    if fmt == "ark":
        # The archive holds its entries in plan order: those after a file given up are dropped.
        assert done == set(plan[:len(done)]), "the archive holds a prefix of the plan"
        assert workers > 1 or len(done) >= signalled
    else:
        assert len(done) >= signalled + 1 - workers, "the files begun before it that ended were done"
    assert all(row["status"] == "ok" for row in rows)
    # The closing line counts the files of the plan that the stop left undone, if any (the others
    # may have done them all while the signalled thread waited to be scheduled).
    undone = len(plan) - len(done)
    assert (f" 0 failed, {undone} not done; " if undone else " 0 failed; ") in errors, errors
    found = outputs_of(outdir, fmt, expected)
    assert sorted(found) == sorted(done), "an output for each reported file, and no other"
    for name in done:
        numpy.testing.assert_array_equal(found[name], expected[name])
    assert temporary_files(outdir) == []
    rerun = run(["corpus", folder, outdir, "--format", fmt, "--quiet"])
    assert rerun.returncode == 0, rerun.stderr
    rows = read_report(outdir / "mfcc39_corpus.tsv")
    check_complete(outdir, fmt, expected, rows)
    assert sum(row["status"] == "skipped" for row in rows) == len(done)


@contextlib.contextmanager
def small_tmpfs(folder, size):
    folder.mkdir(parents=True, exist_ok=True)
    subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", folder], check=True)
    try:
        yield folder
    finally:
        subprocess.run(["umount", folder], check=True)


@needs_root
@pytest.mark.parametrize("fmt", ["npy", "mat", "ark"])
def test_a_full_disk_fails_files_clearly_and_leaves_nothing_half_written(corpus, expected,
                                                                         tmp_path, fmt):
    folder, _ = corpus
    outdir = tmp_path / "out"
    # Room for some of the 40 outputs (about 200 kB each), not all.
    with small_tmpfs(outdir, "2m"):
        result = run(["corpus", folder, outdir, "--format", fmt])
        assert result.returncode == 1, result.stderr
        errors = result.stderr.decode()
        assert "No space left on device" in errors or "disk full" in errors, errors
        report = outdir / "mfcc39_corpus.tsv"
        if report.exists():
            rows = read_report(report)
            failed = [row for row in rows if row["status"] == "failed"]
            assert failed and all(row["identifier"] == "mfcc39:writeFailed" for row in failed)
            assert all("No space left" in row["message"] or "disk full" in row["message"]
                       for row in failed), failed
            ok = {os.fsdecode(row["file"]) for row in rows if row["status"] == "ok"}
        else:
            assert "cannot write the report" in errors, errors
            ok = None
        found = outputs_of(outdir, fmt, expected)
        assert len(found) < len(expected), "the disk filled up"
        for name, features in found.items():
            numpy.testing.assert_array_equal(features, expected[name], err_msg=name)
        if ok is not None:
            assert sorted(found) == sorted(ok)
        assert temporary_files(outdir) == [], "nothing half-written remains"
        # With room again, a rerun completes the corpus.
        subprocess.run(["mount", "-o", "remount,size=64m", outdir], check=True)
        rerun = run(["corpus", folder, outdir, "--format", fmt, "--quiet"])
        assert rerun.returncode == 0, rerun.stderr
        check_complete(outdir, fmt, expected, read_report(outdir / "mfcc39_corpus.tsv"))
