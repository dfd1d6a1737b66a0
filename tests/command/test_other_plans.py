"""Runs of other plans into one OUTDIR, one after the other: a run that redoes or removes outputs
that another plan's report vouches for removes that report and says so, and that plan's rerun
redoes exactly those files, its report then matching what is on disk (each output read back by
numpy, its digest recomputed with hashlib and its features against the extraction's own block for
the integers the test wrote). An archive is each plan's own: no run touches another's."""

import hashlib
import os

import numpy
import pytest

from engine_files import ark_matrices, make_corpus, read_report, run, top_bytes, write_wav16
from json_lines import records

RATE = 16000
NAMES = [f"f{i}.wav" for i in range(8)]
FIRST_SHARD = NAMES[0::2]  # shard 1/2: files 1, 3, 5, ... of the sorted plan
FULL = "mfcc39_corpus.tsv"
SHARD = "mfcc39_corpus_shard_1_of_2.tsv"


def corpus_run(tmp_path, *options):
    """A run of the corpus into out with these options: its stderr, JSON summary and report's
    rows by file name."""
    result = run(["corpus", "in", "out", "--json", *options], cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    (summary,) = [r for r in records(result.stdout) if r["type"] == "summary"]
    report = tmp_path / "out" / os.path.basename(summary["report"])
    rows = {os.fsdecode(row["file"]): row for row in read_report(report)}
    return result.stderr.decode(), summary, rows


def removal(report, redone):
    outputs = "1 of its outputs was" if redone == 1 else f"{redone} of its outputs were"
    return f"the report {report} of another run is removed: {outputs} redone"


def check_on_disk(outdir, rows, values, extraction):
    """Every row that vouches for an output matches the file there, read by numpy."""
    for name, row in rows.items():
        if row["status"] not in ("ok", "skipped"):
            assert row["output"] == b"" and not (outdir / (name[:-4] + ".npy")).exists(), row
            continue
        features = numpy.load(outdir / os.fsdecode(row["output"]))
        assert hashlib.sha256(features.astype("<f4").tobytes()).hexdigest() == row["sha256"], name
        numpy.testing.assert_array_equal(features, extraction(top_bytes(values[name]), RATE))


# Full runs of a corpus in npy around a run of its first shard: (what the shard's run does
# differently, the outputs of the full report it redoes or removes, the status of those files in
# the full plan's rerun).
SHARD_RUNS = [
    (["--normalise", "peak"], len(FIRST_SHARD), "ok"),
    (["--channel", "mean"], len(FIRST_SHARD), "ok"),
    ([], 0, "skipped"),
    ("an input short now", 1, "short"),
]


@pytest.mark.parametrize("change, redone, rerun_status", SHARD_RUNS,
                         ids=["normalise", "channel", "same options", "input short"])
def test_a_run_that_redoes_anothers_outputs_removes_its_report(tmp_path, extraction, change,
                                                               redone, rerun_status):
    values = make_corpus(tmp_path / "in", NAMES, seconds=(0.1, 0.2))
    outdir = tmp_path / "out"
    corpus_run(tmp_path, "--format", "npy")
    full_report = (outdir / FULL).read_bytes()
    changed = FIRST_SHARD if redone == len(FIRST_SHARD) else FIRST_SHARD[:redone]
    options = change
    if change == "an input short now":
        values[changed[0]] = values[changed[0]][:10]  # shorter than a frame
        write_wav16(tmp_path / "in" / changed[0], values[changed[0]])
        options = []

    said, summary, shard_rows = corpus_run(tmp_path, "--format", "npy", "--shard", "1/2", *options)
    assert sorted(shard_rows) == FIRST_SHARD
    if redone:
        assert summary["reportsRemoved"] == [{"report": FULL, "redone": redone}]
        assert said.splitlines()[-1].startswith("mfcc39: ")
        assert "; " + removal(FULL, redone) + "; report " in said.splitlines()[-1], said
        assert not (outdir / FULL).exists(), "no report vouches for what is not on disk"
    else:
        assert [row["status"] for row in shard_rows.values()] == ["skipped"] * len(FIRST_SHARD)
        assert summary["reportsRemoved"] == [] and "another run" not in said
        assert (outdir / FULL).read_bytes() == full_report

    said, summary, rows = corpus_run(tmp_path, "--format", "npy")
    statuses = {name: row["status"] for name, row in rows.items()}
    assert statuses == {name: rerun_status if name in changed else "skipped" for name in NAMES}
    # The full plan's rerun replaces the shard's outputs in turn; a short file leaves it none.
    shard_voided = len(changed) if rerun_status == "ok" else 0
    if shard_voided:
        assert summary["reportsRemoved"] == [{"report": SHARD, "redone": shard_voided}]
        assert not (outdir / SHARD).exists()
    else:
        assert summary["reportsRemoved"] == [] and (outdir / SHARD).exists()
    check_on_disk(outdir, rows, values, extraction)
    assert corpus_run(tmp_path, "--format", "npy")[1]["reportsRemoved"] == []


def test_an_archive_is_each_plans_own(tmp_path, extraction):
    values = make_corpus(tmp_path / "in", NAMES, seconds=(0.1, 0.2))
    outdir = tmp_path / "out"
    corpus_run(tmp_path, "--format", "ark")
    report = (outdir / FULL).read_bytes()
    matrices = ark_matrices(outdir)
    said, summary, rows = corpus_run(tmp_path, "--format", "ark", "--shard", "1/2", "--normalise",
                                     "peak")
    assert [row["status"] for row in rows.values()] == ["ok"] * len(FIRST_SHARD)
    assert summary["reportsRemoved"] == [] and "another run" not in said
    assert (outdir / FULL).read_bytes() == report
    again = ark_matrices(outdir)
    assert sorted(again) == sorted(matrices)
    for name, v in values.items():
        numpy.testing.assert_array_equal(again[name[:-4]], extraction(top_bytes(v), RATE))
    rerun = corpus_run(tmp_path, "--format", "ark")[2]
    assert [row["status"] for row in rerun.values()] == ["skipped"] * len(NAMES)
