"""Hostile inputs against the command: concurrent runs on one output folder, planted symlinks and
folders, lists that point outside, files an output could replace, looping symlinks, unreadable
folders, FIFOs, names that are not UTF-8, a read-only output folder, a file too large for the
memory allowed, single files, odd list files and truncated files. Each fault is made for real."""

import contextlib
import fcntl
import os
import pathlib
import pwd
import resource
import subprocess

import numpy
import pytest
import scipy.io.wavfile

from engine_files import (RUN_TIMEOUT_SECONDS, command, make_corpus, matrices_by_index,
                          read_report, run, scratch_for_nobody, snapshot, spread_ints,
                          temporary_files, top_bytes, write_wav16)

RATE = 16000
NOBODY = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]
needs_root = pytest.mark.skipif(os.geteuid() != 0, reason="needs root: mounts and other users")


def rows_by_name(outdir, name="mfcc39_corpus"):
    return {os.path.basename(row["file"]): row for row in read_report(outdir / f"{name}.tsv")}


def check_npy_outputs(outdir, values, extraction):
    for name, v in values.items():
        output = outdir / (os.path.splitext(os.fsdecode(name))[0] + ".npy")
        numpy.testing.assert_array_equal(numpy.load(output), extraction(top_bytes(v), RATE),
                                         err_msg=str(output))


@contextlib.contextmanager
def mounted_tmpfs(folder, options):
    folder.mkdir(parents=True, exist_ok=True)
    subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", folder], check=True)
    try:
        yield folder
    finally:
        subprocess.run(["umount", folder], check=True)


# Concurrent runs.

def test_shards_started_together_lose_nothing(tmp_path, extraction):
    names = [f"d{i % 3}/e{i % 5}/f{i:02d}.wav" for i in range(30)]
    values = make_corpus(tmp_path / "in", names, seconds=(0.3, 1.0))
    shards = 6
    runs = [subprocess.Popen([command(), "corpus", "in", "out", "--format", "npy", "--quiet",
                              "--workers", "2", "--shard", f"{k}/{shards}"], cwd=tmp_path,
                             stderr=subprocess.PIPE) for k in range(1, shards + 1)]
    for k, shard in enumerate(runs, 1):
        _, errors = shard.communicate(timeout=RUN_TIMEOUT_SECONDS)
        assert shard.returncode == 0, f"shard {k}: {errors.decode()}"
    check_npy_outputs(tmp_path / "out", values, extraction)
    reported = []
    for k in range(1, shards + 1):
        rows = read_report(tmp_path / "out" / f"mfcc39_corpus_shard_{k}_of_{shards}.tsv")
        assert all(row["status"] == "ok" for row in rows)
        reported += [row["file"] for row in rows]
    assert sorted(reported) == sorted(os.fsencode(name) for name in names)
    assert temporary_files(tmp_path / "out") == []


def test_a_live_runs_temporary_files_are_kept_and_a_gone_runs_removed(tmp_path):
    make_corpus(tmp_path / "in", ["a.wav"])
    state = tmp_path / "out" / ".mfcc39"
    state.mkdir(parents=True)
    live, gone = "0123456789abcdef", "fedcba9876543210"
    live_part = tmp_path / "out" / f".b.npy.{live}.00000000000000aa.part"
    gone_part = tmp_path / "out" / f".b.npy.{gone}.00000000000000bb.part"
    for part in (live_part, gone_part):
        part.write_bytes(b"work in progress")
    (state / f"run-{gone}.lock").write_text("pid 1\n")  # nobody holds it: the run is gone
    with open(state / f"run-{live}.lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)  # a live run holds its lock
        result = run(["corpus", "in", "out", "--format", "npy", "--quiet"], cwd=tmp_path)
        assert result.returncode == 0, result.stderr
        assert live_part.read_bytes() == b"work in progress", "a live run's work is never removed"
        assert not gone_part.exists() and not (state / f"run-{gone}.lock").exists()
    result = run(["corpus", "in", "out", "--format", "npy", "--quiet"], cwd=tmp_path)
    assert not live_part.exists(), "once its run is gone, its leftovers go"


def test_two_runs_on_one_outdir_keep_each_others_work(tmp_path, extraction):
    # Two plans (two shard splits) in one folder, many times over: neither removes the other's
    # files in progress, so neither fails.
    names = [f"f{i:02d}.wav" for i in range(16)]
    values = make_corpus(tmp_path / "in", names, seconds=(2.0, 4.0))
    for attempt in range(3):
        runs = [subprocess.Popen([command(), "corpus", "in", "out", "--format", fmt, "--quiet",
                                  "--overwrite", "--workers", "1", "--shard", shard],
                                 cwd=tmp_path, stderr=subprocess.PIPE)
                for fmt, shard in (("npy", "1/1"), ("mat", "1/2"), ("mat", "2/2"))]
        for one in runs:
            _, errors = one.communicate(timeout=RUN_TIMEOUT_SECONDS)
            assert one.returncode == 0, f"attempt {attempt}: {errors.decode()}"
    check_npy_outputs(tmp_path / "out", values, extraction)


def test_a_second_run_of_the_same_plan_is_refused(tmp_path):
    make_corpus(tmp_path / "in", ["a.wav"])
    (tmp_path / "out" / ".mfcc39").mkdir(parents=True)
    with open(tmp_path / "out" / ".mfcc39" / "mfcc39_corpus.lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        result = run(["corpus", "in", "out", "--quiet"], cwd=tmp_path)
    assert result.returncode == 2
    assert b"another run" in result.stderr
    assert not (tmp_path / "out" / "a.mat").exists()


# Safe paths.

def test_planted_symlinks_redirect_no_write(tmp_path, extraction):
    values = make_corpus(tmp_path / "in", ["a.wav", "b.wav", "sub/c.wav"])
    victim = tmp_path / "victim"
    victim.write_bytes(b"precious")
    victims = tmp_path / "victims"
    victims.mkdir()
    out = tmp_path / "out"
    out.mkdir()
    # The names a predictable scheme would use, for every process id there may be.
    pid_max = int(pathlib.Path("/proc/sys/kernel/pid_max").read_text())
    for pid in range(max(1, os.getpid() - 200), min(pid_max, os.getpid() + 2000)):
        os.symlink(victim, out / f"a.npy.{pid}.part")
    (out / "b.npy").symlink_to(victim)  # the output itself
    (out / "sub").symlink_to(victims)  # a folder on the way
    result = run(["corpus", "in", "out", "--format", "npy", "--quiet"], cwd=tmp_path)
    assert result.returncode == 1, result.stderr
    assert victim.read_bytes() == b"precious" and list(victims.iterdir()) == []
    rows = rows_by_name(out)
    assert rows[b"a.wav"]["status"] == "ok"
    check_npy_outputs(out, {"a.wav": values["a.wav"]}, extraction)
    assert rows[b"b.wav"]["identifier"] == "mfcc39:unsafeOutput"
    assert "symlink" in rows[b"b.wav"]["message"]
    assert (out / "b.npy").is_symlink()
    assert rows[b"c.wav"]["status"] == "failed" and "symlink" in rows[b"c.wav"]["message"]
    planted = [path for path in temporary_files(out) if path.name.startswith("a.npy.")]
    assert all(path.readlink() == victim for path in planted)
    assert len(temporary_files(out)) == len(planted), "no temporary file of the run's is left"


def test_an_output_that_is_a_folder_is_not_replaced(tmp_path):
    make_corpus(tmp_path / "in", ["a.wav"])
    (tmp_path / "out" / "a.npy").mkdir(parents=True)
    (tmp_path / "out" / "a.npy" / "kept").write_text("kept")
    result = run(["corpus", "in", "out", "--format", "npy", "--quiet"], cwd=tmp_path)
    assert result.returncode == 1
    row = rows_by_name(tmp_path / "out")[b"a.wav"]
    assert row["identifier"] == "mfcc39:unsafeOutput" and "folder" in row["message"]
    assert (tmp_path / "out" / "a.npy" / "kept").read_text() == "kept"


def test_list_entries_that_climb_stay_inside_outdir(tmp_path):
    lists = tmp_path / "lists" / "deep"
    make_corpus(tmp_path, ["x.wav", "in/y.wav"])
    lists.mkdir(parents=True)
    (lists / "list.txt").write_text(f"a/../../../x.wav\n/../{tmp_path}/in/y.wav\n"
                                    f"/../../{tmp_path}/../{tmp_path.name}/in/../x.wav\n")
    before = {p for p in tmp_path.rglob("*")}
    result = run(["corpus", lists / "list.txt", tmp_path / "o" / "out", "--format", "npy",
                  "--quiet"], cwd=tmp_path)
    assert result.returncode == 1, result.stderr  # x.wav was listed twice
    made = {p for p in tmp_path.rglob("*")} - before
    assert made, "the outputs were made"
    for path in made:
        assert path == tmp_path / "o" or (tmp_path / "o" / "out") in [path, *path.parents], path
    # Outside the list's folder, a file's place is its absolute path without the leading /.
    outside = tmp_path / "o" / "out" / str(tmp_path).lstrip("/")
    assert (outside / "x.npy").is_file()
    assert (outside / "in" / "y.npy").is_file()
    rows = read_report(tmp_path / "o" / "out" / "mfcc39_corpus.tsv")
    assert [row["identifier"] for row in rows] == ["", "", "mfcc39:duplicateInput"]


def test_no_output_replaces_an_input(tmp_path, extraction):
    v = spread_ints(8000)
    write_wav16(tmp_path / "d" / "f", v)  # audio without an extension
    write_wav16(tmp_path / "d" / "g.mat", v)  # audio whose name is an output's
    write_wav16(tmp_path / "d" / "g", v)
    noext = (tmp_path / "d" / "f").read_bytes()
    (tmp_path / "list").write_text("d/f\n")
    result = run(["corpus", "list", ".", "--format", "npy", "--quiet"], cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    assert (tmp_path / "d" / "f").read_bytes() == noext, "an extension is added, not replaced"
    numpy.testing.assert_array_equal(numpy.load(tmp_path / "d" / "f.npy"),
                                     extraction(top_bytes(v), RATE))
    mats = (tmp_path / "d" / "g.mat").read_bytes()
    (tmp_path / "list").write_text("d/g\nd/g.mat\n")
    result = run(["corpus", "list", ".", "--quiet"], cwd=tmp_path)
    assert result.returncode == 1
    assert (tmp_path / "d" / "g.mat").read_bytes() == mats
    rows = read_report(tmp_path / "mfcc39_corpus.tsv")
    assert [row["identifier"] for row in rows] == ["mfcc39:outputIsInput"] * 2
    # The folder walk takes the outdir's own files as inputs too: none is replaced.
    result = run(["corpus", "d", "d", "--format", "npy", "--quiet"], cwd=tmp_path)
    assert (tmp_path / "d" / "g.mat").read_bytes() == mats


# The walk.

def test_symlinked_folders_to_here_and_above_end_with_each_file_once(tmp_path):
    names = ["a.wav", "sub/b.wav", "sub/deeper/c.wav"]
    make_corpus(tmp_path / "in", names)
    (tmp_path / "in" / "here").symlink_to(".")
    (tmp_path / "in" / "sub" / "up").symlink_to("..")
    (tmp_path / "in" / "sub" / "deeper" / "top").symlink_to("../..")
    result = run(["corpus", "in", "out", "--format", "npy", "--quiet"], cwd=tmp_path, timeout=30)
    assert result.returncode == 0, result.stderr
    rows = read_report(tmp_path / "out" / "mfcc39_corpus.tsv")
    assert [row["file"] for row in rows] == [os.fsencode(n) for n in names]


# A folder reached as itself and through a symlink (whichever sorts first) is walked once, where
# it is; one that only a link reaches, under the link. (links, the outputs made)
LINKED = [
    ({"b_link": "a"}, ["a/x.npy", "z/y.npy"]),
    ({"0link": "a", "zz": "z"}, ["a/x.npy", "z/y.npy"]),
    ({"b_link": "../elsewhere"}, ["a/x.npy", "b_link/w.npy", "z/y.npy"]),
]


@pytest.mark.parametrize("links, outputs", LINKED, ids=["after", "before", "outside"])
def test_a_symlinked_folder_does_not_hide_the_real_one(tmp_path, links, outputs):
    make_corpus(tmp_path / "in", ["a/x.wav", "z/y.wav"])
    make_corpus(tmp_path / "elsewhere", ["w.wav"])
    for link, target in links.items():
        (tmp_path / "in" / link).symlink_to(target)
    result = run(["corpus", "in", "out", "--format", "npy", "--quiet"], cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    made = sorted(str(p.relative_to(tmp_path / "out")) for p in (tmp_path / "out").rglob("*.npy"))
    assert made == outputs
    rows = read_report(tmp_path / "out" / "mfcc39_corpus.tsv")
    assert [row["file"] for row in rows] == [os.fsencode(o[:-3] + "wav") for o in outputs]


@needs_root
def test_an_unreadable_folder_is_reported(extraction):
    with scratch_for_nobody() as scratch:
        values = make_corpus(scratch / "in", ["ok.wav", "locked/hidden.wav"])
        (scratch / "in" / "locked").chmod(0o000)
        (scratch / "out").mkdir()
        nobody = pwd.getpwnam("nobody")
        os.chown(scratch / "out", nobody.pw_uid, nobody.pw_gid)
        result = subprocess.run([*NOBODY, scratch / "mfcc39", "corpus", "in", "out", "--format",
                                 "npy", "--quiet"], cwd=scratch, capture_output=True,
                                timeout=RUN_TIMEOUT_SECONDS)
        assert result.returncode == 1, result.stderr
        rows = read_report(scratch / "out" / "mfcc39_corpus.tsv")
        assert [(row["file"], row["status"], row["identifier"]) for row in rows] == [
            (b"locked", "failed", "mfcc39:badFolder"), (b"ok.wav", "ok", "")]
        assert "Permission denied" in rows[0]["message"]
        check_npy_outputs(scratch / "out", {"ok.wav": values["ok.wav"]}, extraction)


def test_a_fifo_fails_without_blocking(tmp_path):
    make_corpus(tmp_path / "in", ["a.wav"])
    os.mkfifo(tmp_path / "in" / "x.wav")
    os.mkfifo(tmp_path / "y.wav")
    (tmp_path / "list").write_text("y.wav\nin/a.wav\n")
    calls = [(["corpus", "in", "out"], 1), (["corpus", "list", "out2"], 1),
             (["corpus", "y.wav", "out3"], 2), (["features", "y.wav"], 1)]
    for args, status in calls:
        result = run(args, cwd=tmp_path, timeout=30)
        assert result.returncode == status, (args, result.stderr)
        assert b"FIFO" in result.stderr or args[1] != "list", result.stderr
    for outdir in ("out", "out2"):
        rows = rows_by_name(tmp_path / outdir)
        fifo = rows[b"x.wav" if outdir == "out" else b"y.wav"]
        assert fifo["identifier"] == "mfcc39:badFile" and "FIFO" in fifo["message"]
        assert rows[b"a.wav"]["status"] == "ok"


def test_names_that_are_not_utf8_are_processed_and_escaped_reversibly(tmp_path, extraction):
    names = [b"caf\xe9.wav", b"\xff\xfe.wav", b"tab\there.wav", b"line\nfeed.wav",
             b"back\\slash x41.wav", "ünï.wav".encode()]
    values = {}
    for i, name in enumerate(names):
        v = spread_ints(6000 + 100 * i, seed=i)
        write_wav16(tmp_path / "in" / os.fsdecode(name), v)
        values[name] = v
    result = run(["corpus", "in", "out", "--format", "npy", "--quiet"], cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    rows = read_report(tmp_path / "out" / "mfcc39_corpus.tsv")
    # In the order of the keys, each escaped in the report as every field is.
    assert [row["file"] for row in rows] == sorted(names, key=lambda n: os.path.splitext(n)[0])
    for row in rows:
        name = row["file"]
        assert row["key"] == os.path.splitext(name)[0]
        assert row["output"] == os.path.splitext(name)[0] + b".npy"
        numpy.testing.assert_array_equal(numpy.load(os.fsdecode(tmp_path) + "/out/" +
                                                    os.fsdecode(row["output"])),
                                         extraction(top_bytes(values[name]), RATE))
    assert result.returncode == 0
    assert run(["corpus", "in", "out", "--format", "mat", "--quiet"], cwd=tmp_path).returncode == 0


@needs_root
def test_a_read_only_outdir_fails_before_any_work(tmp_path):
    make_corpus(tmp_path / "in", ["a.wav", "b.wav"])
    out = tmp_path / "out"
    with mounted_tmpfs(out, "size=4m"):
        assert run(["corpus", "in", "out", "--quiet"], cwd=tmp_path).returncode == 0
        before = snapshot(out)
        (tmp_path / "in" / "c.wav").write_bytes((tmp_path / "in" / "a.wav").read_bytes())
        subprocess.run(["mount", "-o", "remount,ro", out], check=True)
        result = run(["corpus", "in", "out"], cwd=tmp_path)
        assert result.returncode == 2, result.stderr
        assert b"Read-only file system" in result.stderr
        assert b" of 3 files" not in result.stderr, "no work began"
        assert snapshot(out) == before
    with scratch_for_nobody() as scratch:
        make_corpus(scratch / "in", ["a.wav"])
        (scratch / "out").mkdir()
        result = subprocess.run([*NOBODY, scratch / "mfcc39", "corpus", "in", "out"],
                                cwd=scratch, capture_output=True, timeout=RUN_TIMEOUT_SECONDS)
        assert result.returncode == 2, result.stderr
        assert b"Permission denied" in result.stderr and b" of 1 files" not in result.stderr
        assert list((scratch / "out").iterdir()) == []


def test_out_of_memory_fails_one_file_and_the_run_goes_on(tmp_path, extraction):
    values = make_corpus(tmp_path / "in", ["a.wav", "c.wav"])
    # Four hours at 8 kHz in 8 bits: 29 MB of audio, but 225 MB of features.
    rate = 8000
    frames = 4 * 3600 * 100
    long_wav = tmp_path / "in" / "b.wav"
    scipy.io.wavfile.write(long_wav, rate, numpy.full(frames * rate // 100, 128, numpy.uint8))
    limit = 160 << 20  # bytes of address space: enough for the short files' work

    def limit_memory():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    result = run(["corpus", "in", "out", "--format", "npy", "--workers", "1", "--quiet"],
                 cwd=tmp_path, preexec_fn=limit_memory)
    assert result.returncode == 1, result.stderr
    rows = rows_by_name(tmp_path / "out")
    assert rows[b"b.wav"]["identifier"] == "mfcc39:outOfMemory", rows[b"b.wav"]
    assert rows[b"a.wav"]["status"] == "ok" and rows[b"c.wav"]["status"] == "ok"
    check_npy_outputs(tmp_path / "out", values, extraction)


# Input forms.

def test_a_single_audio_file_is_a_corpus_of_one(tmp_path, extraction):
    v = spread_ints(12000)
    write_wav16(tmp_path / "in" / "only.flac.wav", v)
    result = run(["corpus", "in/only.flac.wav", "out", "--format", "npy", "--quiet"],
                 cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    rows = read_report(tmp_path / "out" / "mfcc39_corpus.tsv")
    assert len(rows) == 1 and rows[0]["output"] == b"only.flac.npy"
    assert rows[0]["file"] == b"only.flac.wav" and rows[0]["key"] == b"only.flac"
    check_npy_outputs(tmp_path / "out", {"only.flac.wav": v}, extraction)


def test_a_list_with_a_bom_crlf_comments_and_odd_characters(tmp_path, extraction):
    names = ["with space.wav", " lead.wav", "c:olon.wav", "back\\slash.wav", "#hash.wav"]
    values = make_corpus(tmp_path / "in", names)
    text = "\ufeff# a comment\r\n\r\n  \r\n"
    text += "in/with space.wav\r\nin/ lead.wav\r\n  in/c:olon.wav \r\n\tin/back\\slash.wav\n"
    text += "in/#hash.wav\n#in/with space.wav\nin/with space.wav\r\n"
    (tmp_path / "list.txt").write_bytes(text.encode())
    result = run(["corpus", "list.txt", "out", "--format", "npy", "--quiet"], cwd=tmp_path)
    rows = read_report(tmp_path / "out" / "mfcc39_corpus.tsv")
    files = [row["file"] for row in rows]
    assert files[:-1] == sorted(set(files)), "in the order of the bytes, the duplicate last"
    listed = [os.fsencode("in/" + n) for n in names]  # relative to the list's folder
    assert result.returncode == 1, result.stderr  # a path listed twice
    by_file = {}
    for row in rows:
        by_file.setdefault(row["file"], row)  # the file's row, before its duplicate's
    assert sorted(by_file) == sorted(listed)
    for path in listed:
        assert by_file[path]["status"] == "ok", by_file[path]
    assert [row["identifier"] for row in rows].count("mfcc39:duplicateInput") == 1
    assert not (tmp_path / "out" / "in" / "back").exists(), "a backslash makes no folder"
    check_npy_outputs(tmp_path / "out" / "in", values, extraction)


def test_a_truncated_file_is_read_to_its_end_and_the_message_says_so(tmp_path, extraction):
    v = spread_ints(16000)
    wav = write_wav16(tmp_path / "in" / "cut.wav", v)
    data = wav.read_bytes()
    kept = 9000
    wav.write_bytes(data[:len(data) - 2 * (len(v) - kept)])
    result = run(["corpus", "in", "out", "--format", "npy", "--quiet"], cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    row = read_report(tmp_path / "out" / "mfcc39_corpus.tsv")[0]
    assert row["status"] == "ok"
    assert "truncated" in row["message"] and "read to its end" in row["message"]
    assert float(row["seconds"]) == kept / RATE
    check_npy_outputs(tmp_path / "out", {"cut.wav": v[:kept]}, extraction)
    # Its rerun keeps the note.
    run(["corpus", "in", "out", "--format", "npy", "--quiet"], cwd=tmp_path)
    again = read_report(tmp_path / "out" / "mfcc39_corpus.tsv")[0]
    assert again["status"] == "skipped" and again["message"] == row["message"]


@pytest.mark.parametrize("planted", ["mfcc39_corpus.ark", "mfcc39_corpus.scp", ".mfcc39"])
def test_a_symlink_at_the_archive_or_the_state_folder_redirects_nothing(tmp_path, planted):
    make_corpus(tmp_path / "in", ["a.wav"])
    victim = tmp_path / "victim"
    victim.mkdir()
    (victim / "kept").write_bytes(b"precious")
    (tmp_path / "out").mkdir()
    (tmp_path / "out" / planted).symlink_to(victim if planted == ".mfcc39" else victim / "kept")
    result = run(["corpus", "in", "out", "--format", "ark", "--quiet"], cwd=tmp_path)
    if planted == "mfcc39_corpus.ark":
        # No index names it: the archive takes a name of its own beside it.
        assert result.returncode == 0, result.stderr
        assert len(matrices_by_index(tmp_path / "out" / "mfcc39_corpus.scp")) == 1
    else:
        assert result.returncode == 2, result.stderr
    assert sorted(p.name for p in victim.iterdir()) == ["kept"]
    assert (victim / "kept").read_bytes() == b"precious"
    assert (tmp_path / "out" / planted).is_symlink()
