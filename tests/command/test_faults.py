"""Faults that must never end in a wrong result reported as ok, each injected for real: closed
standard streams and a hung-up terminal, names that would break a message, a full standard
output. After every run, the report and the disk agree: each row's output holds the features
its digest names, and nothing else lies in OUTDIR."""

import contextlib
import fcntl
import grp
import json
import os
import pathlib
import pty
import shutil
import signal
import subprocess
import termios
import time

import numpy
import pytest

from engine_files import (DECODING, RUN_TIMEOUT_SECONDS, command, digest, make_corpus,
                          matrices_by_index, read_report, run, scratch_for_nobody,
                          shim_environment, spread_ints, temporary_files, top_bytes, write_wav16)

RATE = 16000
HANGUP_STATUS = 128 + 1
# How long a test waits for a run to reach a point that it holds at, before calling it a hang.
HOLD_TIMEOUT_SECONDS = 60


def wait_for(path):
    """Waits until the file exists: a run that the shim holds has reached its point."""
    deadline = time.monotonic() + HOLD_TIMEOUT_SECONDS
    while not path.exists():
        assert time.monotonic() < deadline, f"the run never reached {path.name}"
        time.sleep(0.01)


def outputs_on_disk(outdir):
    """Every NumPy feature file below OUTDIR but the engine's own state, by path."""
    return {p for p in outdir.rglob("*") if p.is_file() and p.suffix == ".npy"
            and ".mfcc39" not in p.relative_to(outdir).parts}


def check_report_matches_disk(cwd, outdir, name="mfcc39_corpus", alone=True):
    """Each row that vouches for an output (ok, skipped) names one that holds the features of its
    digest; no other feature file lies in OUTDIR, when the report is `alone` there. The rows, for
    further checks."""
    rows = read_report(outdir / f"{name}.tsv")
    vouched = set()
    for row in rows:
        if row["status"] in ("ok", "skipped"):
            output = pathlib.Path(cwd) / outdir / os.fsdecode(row["output"])  # below OUTDIR
            assert digest(numpy.load(output)) == row["sha256"], row
            vouched.add(output)
        else:
            assert row["output"] == b"", row
    if alone:
        assert outputs_on_disk(outdir) == vouched, "OUTDIR holds only what the report vouches for"
    assert temporary_files(outdir) == []
    return rows


# Standard error that nobody reads any more, and a terminal that goes away.

def take_terminal():
    """In the child, after setsid: the pseudo-terminal on its standard input becomes its
    controlling terminal, so that closing the other side hangs up its session."""
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


@pytest.mark.parametrize("end", ["reader of standard error gone", "terminal closed"])
def test_a_closed_stream_costs_only_messages_and_a_hangup_stops_cleanly(tmp_path, end):
    names = [f"f{i:02d}.wav" for i in range(12)]
    make_corpus(tmp_path / "in", names)
    go = tmp_path / "go"
    held = tmp_path / "go.held"
    hung_up = tmp_path / "hung up"
    args = [command(), "corpus", "in", "out", "--format", "npy", "--workers", "1"]
    # The run waits as it opens f05.wav until the test has closed its end, and, once the kernel
    # has sent its SIGHUP (when it sees fit, after the terminal's last close), the command's
    # handler has run.
    environment = shim_environment(HOLD=f"f05.wav:{go}", OPENING=DECODING,
                                   HANDLED=f"{int(signal.SIGHUP)}:{hung_up}")
    if end == "terminal closed":
        master, slave = pty.openpty()
        victim = subprocess.Popen(args, cwd=tmp_path, env=environment, stdin=slave,
                                  stdout=slave, stderr=slave, start_new_session=True,
                                  preexec_fn=take_terminal)
        os.close(slave)
        wait_for(held)
        os.close(master)  # the kernel hangs up the session: SIGHUP, then EIO on every write
        wait_for(hung_up)
    else:
        reader, writer = os.pipe()
        victim = subprocess.Popen(args, cwd=tmp_path, env=environment,
                                  stdout=subprocess.DEVNULL, stderr=writer)
        os.close(writer)
        wait_for(held)
        os.close(reader)  # as `2>&1 | head -1` does once it has its line
    go.touch()
    status = victim.wait(timeout=RUN_TIMEOUT_SECONDS)
    rows = check_report_matches_disk(tmp_path, tmp_path / "out")
    done = [os.path.basename(os.fsdecode(row["file"])) for row in rows]
    assert all(row["status"] == "ok" for row in rows)
    if end == "terminal closed":
        assert status == HANGUP_STATUS
        assert done == names[:len(done)] and len(done) <= names.index("f05.wav") + 1
    else:
        assert status == 0, "the run went on without its standard error"
        assert done == names


# Messages and results that cannot reach their reader as they are.

HOSTILE_NAME = b"bad\x1b[2J\x1b]0;owned\x07name\nline.wav"


@pytest.mark.parametrize("call", [["corpus", "in", "out"],
                                  ["features", b"in/" + HOSTILE_NAME],
                                  ["features", "in/good.wav", "-o", b"no/" + HOSTILE_NAME[:-4]
                                   + b".npy"]])
def test_messages_escape_names_as_the_report_does(tmp_path, call):
    make_corpus(tmp_path / "in", ["good.wav"])
    (tmp_path / "in" / os.fsdecode(HOSTILE_NAME)).write_bytes(b"not audio at all")
    result = run(call, cwd=tmp_path)
    assert result.returncode == 1, result.stderr
    assert b"\x1b" not in result.stderr and b"\x07" not in result.stderr
    lines = result.stderr.decode().splitlines()
    assert lines and all(line.startswith("mfcc39: ") for line in lines), lines
    assert "bad\\x1b[2J\\x1b]0;owned\\x07name\\nline" in result.stderr.decode()


@pytest.mark.parametrize("call", [["features", "in/a.wav"], ["--version"], ["--help"],
                                  ["features", "in/a.wav", "--json"],
                                  ["corpus", "in", "out", "--json", "--quiet"]])
def test_a_result_that_standard_output_refuses_fails_the_command(tmp_path, call):
    make_corpus(tmp_path / "in", ["a.wav"])
    with open("/dev/full", "wb") as full:
        result = subprocess.run([command(), *call], cwd=tmp_path, stdout=full,
                                stderr=subprocess.PIPE, timeout=RUN_TIMEOUT_SECONDS)
    assert result.returncode == 1, result.stderr
    assert (b"cannot write the standard output" in result.stderr
            or b"No space left on device" in result.stderr), result.stderr


# An output folder that a group shares.

needs_root = pytest.mark.skipif(os.geteuid() != 0, reason="needs root: other users")


def account_tool(*args):
    """groupadd, useradd, userdel or groupdel, which wait their turn at the account files."""
    subprocess.run(args, check=True, capture_output=True, timeout=RUN_TIMEOUT_SECONDS)


@contextlib.contextmanager
def group_of_two():
    """A group and two users whose group it is (no home, no login), made for the test and
    removed after; their names, (group, first, second), are this process's own."""
    group = f"mfcc39-{os.getpid()}"
    users = [f"{group}-a", f"{group}-b"]
    made = []
    try:
        account_tool("groupadd", group)
        made.append(("groupdel", group))
        for user in users:
            account_tool("useradd", "--no-create-home", "--no-user-group", "--gid", group,
                         "--shell", "/usr/sbin/nologin", user)
            made.insert(0, ("userdel", user))
        yield group, *users
    finally:
        for tool, name in made:
            account_tool(tool, name)


def as_member(user, group, args, cwd):
    """The command run as `user` of `group`, with the groups the account files give it and the
    umask of a shared folder."""
    return subprocess.run(["setpriv", f"--reuid={user}", f"--regid={group}", "--init-groups",
                           cwd / "mfcc39", *args], cwd=cwd, capture_output=True, umask=0o002,
                          timeout=RUN_TIMEOUT_SECONDS)


@needs_root
@pytest.mark.parametrize("fmt", ["npy", "ark"])
def test_a_second_member_of_the_group_goes_on_in_a_shared_setgid_outdir(fmt):
    with scratch_for_nobody() as scratch, group_of_two() as (group, first, second):
        gid = grp.getgrnam(group).gr_gid
        make_corpus(scratch / "in", ["a.wav", "sub/b.wav"])
        shared = scratch / "shared"
        shared.mkdir()
        os.chown(shared, 0, gid)
        shared.chmod(0o2775)
        done = as_member(first, group, ["corpus", "in", "shared/out", "--format", fmt, "--quiet"],
                         scratch)
        assert done.returncode == 0, done.stderr
        make_corpus(scratch / "in", ["c.wav"])
        more = as_member(second, group, ["corpus", "in", "shared/out", "--format", fmt, "--quiet"],
                         scratch)
        assert more.returncode == 0, more.stderr
        rows = read_report(shared / "out" / "mfcc39_corpus.tsv")
        assert sorted(row["status"] for row in rows) == ["ok", "skipped", "skipped"]
        again = as_member(second, group, ["corpus", "in", "shared/out", "--format", fmt, "--quiet",
                                   "--overwrite"], scratch)
        assert again.returncode == 0, again.stderr
        for path in [shared / "out", *(shared / "out").rglob("*")]:
            mode = path.lstat().st_mode
            assert path.lstat().st_gid == gid, path
            if path.is_dir():
                assert mode & 0o7777 == 0o2775, (path, oct(mode))
            else:
                assert mode & 0o777 == 0o664, (path, oct(mode))


# FIFOs planted where the engine keeps its own files.

# (the place below OUTDIR, the format, and whether the run goes on: a FIFO that the run replaces
# or passes by; otherwise it refuses OUTDIR, naming the FIFO)
PLANTED_FIFOS = [
    ("mfcc39_corpus.tsv", "npy", True),
    ("a.npy", "npy", True),
    ("mfcc39_corpus.scp", "ark", False),
    ("mfcc39_corpus.ark", "ark", True),  # the archive takes a name of its own
    (".mfcc39/mfcc39_corpus.records", "npy", False),
    (".mfcc39/mfcc39_corpus_shard_1_of_2.records", "npy", True),
    (".mfcc39/mfcc39_corpus.lock", "npy", False),
    (".mfcc39/run-0123456789abcdef.lock", "npy", True),
    (".mfcc39/run-0123456789abcdef.lock.new", "npy", True),
    ("../copies/b.wav", "npy", True),  # a decoded copy that is none: the file itself is read
]


@pytest.mark.parametrize("stop", [None, "SIGTERM"])
@pytest.mark.parametrize("place, fmt, goes_on", PLANTED_FIFOS,
                         ids=[place for place, _, _ in PLANTED_FIFOS])
def test_a_fifo_in_the_engines_own_places_never_blocks_the_run(tmp_path, place, fmt, goes_on,
                                                               stop):
    if stop and not goes_on:
        pytest.skip("refused before any file is read")
    make_corpus(tmp_path / "in", ["a.wav", "b.wav", "c.wav"])
    (tmp_path / "out" / ".mfcc39").mkdir(parents=True)
    (tmp_path / "copies").mkdir()
    os.mkfifo(tmp_path / "out" / place)
    # A SIGTERM as b.wav opens: b.wav, begun, is finished, c.wav never begun, and the stop
    # writes the report and index over the FIFOs too.
    environment = shim_environment(SIGNAL=f"b.wav:{int(signal.SIGTERM)}") if stop else None
    result = run(["corpus", "in", "out", "--format", fmt, "--quiet", "--workers", "1",
                  "--decoded", "copies"], cwd=tmp_path, env=environment)
    if not goes_on:
        assert result.returncode == 2, result.stderr
        assert b"FIFO" in result.stderr and os.path.basename(place).encode() in result.stderr
        return
    assert result.returncode == (128 + signal.SIGTERM if stop else 0), result.stderr
    if fmt == "ark":
        rows = read_report(tmp_path / "out" / "mfcc39_corpus.tsv")
        matrices = matrices_by_index(tmp_path / "out" / "mfcc39_corpus.scp")
        assert {os.fsdecode(row["key"]): row["sha256"] for row in rows} == {
            key: digest(matrix) for key, matrix in matrices.items()}
    else:
        rows = check_report_matches_disk(tmp_path, tmp_path / "out")
    assert [row["status"] for row in rows] == ["ok"] * (2 if stop else 3)


def shards_of_data_directory(folder, fmt):
    """A data directory of three recordings and two speakers, run in two shards into OUTDIR
    `folder`/out, not yet combined."""
    make_corpus(folder, ["a.wav", "b.wav", "c.wav"])
    (folder / "data").mkdir()
    (folder / "data" / "wav.scp").write_text("r1 a.wav\nr2 b.wav\nr3 c.wav\n")
    (folder / "data" / "utt2spk").write_text("r1 s1\nr2 s1\nr3 s2\n")
    for k in (1, 2):
        result = run(["corpus", "data", "out", "--shard", f"{k}/2", "--format", fmt, "--quiet"],
                     cwd=folder)
        assert result.returncode == 0, result.stderr


# (the place below OUTDIR, the shards' format, and whether combine goes on: it replaces what it
# writes; what it reads, it refuses, naming the FIFO)
COMBINED_FIFOS = [
    ("mfcc39_corpus_shard_2_of_2.tsv", "ark", False),
    ("feats_shard_2_of_2.scp", "ark", False),
    ("feats_shard_2_of_2.ark", "ark", False),
    ("utt2spk", "ark", False),
    ("r3.npy", "npy", False),
    ("feats.scp", "ark", True),
    ("cmvn.ark", "ark", True),
    ("utt2num_frames", "npy", True),
]


@pytest.mark.parametrize("place, fmt, goes_on", COMBINED_FIFOS,
                         ids=[place for place, _, _ in COMBINED_FIFOS])
def test_a_fifo_where_combine_reads_or_writes_never_blocks_it(tmp_path, place, fmt, goes_on):
    shards_of_data_directory(tmp_path, fmt)
    (tmp_path / "out" / place).unlink(missing_ok=True)
    os.mkfifo(tmp_path / "out" / place)
    result = run(["combine", "out"], cwd=tmp_path)
    if goes_on:
        assert result.returncode == 0, result.stderr
        assert (tmp_path / "out" / place).is_file()
    else:
        assert result.returncode == 2, result.stderr
        assert b"FIFO" in result.stderr and place.encode() in result.stderr, result.stderr


# What a rerun may skip: only the output of its very input.

def twin_corpora(folder, names):
    """Two corpora A and B of the same relative names, sizes and modification times, with other
    samples: fixed-length clips unpacked from two archives. B's samples by name."""
    values = {}
    for i, name in enumerate(names):
        a = write_wav16(folder / "A" / name, spread_ints(6000, seed=i + 1))
        b_values = spread_ints(6000, seed=i + 101)
        b = write_wav16(folder / "B" / name, b_values)
        times = a.stat()
        os.utime(b, ns=(times.st_atime_ns, times.st_mtime_ns))
        assert b.stat().st_size == times.st_size
        values[name] = b_values
    return values


@pytest.mark.parametrize("second, skipped", [("B", False), ("B/list.txt", False),
                                             ("A through a symlink", True)])
def test_a_rerun_skips_only_the_output_of_its_own_input(tmp_path, extraction, second, skipped):
    names = ["x.wav", "sub/y.wav"]
    values = twin_corpora(tmp_path, names)
    (tmp_path / "A" / "list.txt").write_text("".join(f"{name}\n" for name in names))
    first = "A/list.txt" if second == "B/list.txt" else "A"
    assert run(["corpus", first, "out", "--format", "npy", "--quiet"], cwd=tmp_path).returncode == 0
    if second == "B/list.txt":
        os.rename(tmp_path / "A" / "list.txt", tmp_path / "B" / "list.txt")  # the list moved
    elif skipped:
        (tmp_path / "link").symlink_to("A")
        second = "link"
    result = run(["corpus", second, "out", "--format", "npy", "--quiet"], cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    rows = check_report_matches_disk(tmp_path, tmp_path / "out")
    assert [row["status"] for row in rows] == ["skipped" if skipped else "ok"] * len(names)
    if not skipped:
        for name, v in values.items():
            features = numpy.load(tmp_path / "out" / (os.path.splitext(name)[0] + ".npy"))
            numpy.testing.assert_array_equal(features, extraction(top_bytes(v), RATE))


# Paths as the kernel resolves them.

def test_reading_writing_and_indexing_agree_with_the_kernel(tmp_path, extraction):
    # spk1/link leads to elsewhere/inner: spk1/link/../x.wav is elsewhere/x.wav for the kernel,
    # not the decoy spk1/x.wav beside the link.
    corpus = tmp_path / "corpus"
    real = spread_ints(7000, seed=5)
    write_wav16(corpus / "elsewhere" / "x.wav", real)
    write_wav16(corpus / "spk1" / "x.wav", spread_ints(7000, seed=6))
    (corpus / "elsewhere" / "inner").mkdir()
    (corpus / "spk1" / "link").symlink_to("../elsewhere/inner")
    (corpus / "list.txt").write_text("spk1/link/../x.wav\n")
    # And an OUTDIR through a symlink and '..': o/link/../out is deep/out.
    (tmp_path / "deep" / "inner").mkdir(parents=True)
    (tmp_path / "o").mkdir()
    (tmp_path / "o" / "link").symlink_to("../deep/inner")
    expected = extraction(top_bytes(real), RATE)
    single = run(["features", "spk1/link/../x.wav"], cwd=corpus)
    assert single.returncode == 0, single.stderr
    assert single.stdout.decode().rstrip("\n").endswith("sha256 " + digest(expected))
    for fmt in ("npy", "ark"):
        outdir = f"o/link/../out-{fmt}"
        result = run(["corpus", "corpus/list.txt", outdir, "--format", fmt, "--quiet"],
                     cwd=tmp_path)
        assert result.returncode == 0, result.stderr
        written = tmp_path / "deep" / f"out-{fmt}"
        assert not (tmp_path / "o" / f"out-{fmt}").exists()
        rows = read_report(written / "mfcc39_corpus.tsv")
        assert [row["sha256"] for row in rows] == [digest(expected)]
        assert rows[0]["file"] == b"elsewhere/x.wav", rows[0]
        if fmt == "npy":
            numpy.testing.assert_array_equal(numpy.load(written / "elsewhere" / "x.npy"), expected)
        else:
            matrices = matrices_by_index(written / "mfcc39_corpus.scp")
            numpy.testing.assert_array_equal(matrices["elsewhere/x"], expected)


# Outputs that a file system folds into one name.

@contextlib.contextmanager
def folding_file_system(folder):
    """A FAT file system, which folds letter case, mounted at `folder` through FUSE (fusefat on
    an image of mkfs.vfat's), unmounted and its daemon gone afterwards."""
    for program in ("fusefat", "mkfs.vfat", "fusermount"):
        assert shutil.which(program), f"{program} is missing: scripts/install-deps.sh installs it"
    image = folder.with_suffix(".img")
    with open(image, "wb") as blank:
        blank.truncate(32 << 20)
    subprocess.run(["mkfs.vfat", image], check=True, capture_output=True)
    folder.mkdir()
    daemon = subprocess.Popen(["fusefat", "-f", "-o", "rw+", image, folder],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + HOLD_TIMEOUT_SECONDS
        while not os.path.ismount(folder):
            assert daemon.poll() is None and time.monotonic() < deadline, "fusefat did not mount"
            time.sleep(0.01)
        yield folder
    finally:
        subprocess.run(["fusermount", "-u", folder], capture_output=True)
        try:
            daemon.wait(timeout=RUN_TIMEOUT_SECONDS)
        finally:
            if daemon.poll() is None:
                daemon.kill()
                daemon.wait()


FOLDED_NAMES = [  # (what folds, the names in plan order, the one that fails, the earlier one)
    ("letter case, on FAT", ["A.wav", "a.wav", "b.wav"], 1, 0),
    ("NFD and NFC, here", ["b.wav", "e\u0301te\u0301.wav", "\u00e9t\u00e9.wav"], 2, 1),
]


@needs_root
@pytest.mark.parametrize("names, duplicate, earlier", [case[1:] for case in FOLDED_NAMES],
                         ids=[case[0] for case in FOLDED_NAMES])
def test_outputs_that_a_file_system_folds_together_fail_but_the_first(tmp_path, extraction,
                                                                     names, duplicate, earlier):
    values = {}
    for i, name in enumerate(names):
        values[name] = spread_ints(5000 + 100 * i, seed=i + 1)
        write_wav16(tmp_path / "in" / name, values[name])
    fat = "A.wav" in names
    with (folding_file_system(tmp_path / "fat") if fat else contextlib.nullcontext()):
        outdir = tmp_path / ("fat/out" if fat else "out")
        result = run(["corpus", "in", outdir, "--format", "npy", "--quiet"], cwd=tmp_path)
        assert result.returncode == 1, result.stderr
        rows = check_report_matches_disk(tmp_path, outdir)
        assert [os.fsdecode(row["file"]) for row in rows] == names
        for i, (row, name) in enumerate(zip(rows, names)):
            if i == duplicate:
                assert row["identifier"] == "mfcc39:duplicateOutput", row
                assert f"'{names[earlier]}'" in row["message"], row["message"]
            else:
                assert row["status"] == "ok", row
                numpy.testing.assert_array_equal(
                    numpy.load(outdir / os.fsdecode(row["output"])),
                    extraction(top_bytes(values[name]), RATE))


# Inputs where the run writes its own files.

# (the input's place, the format, whether it is the list itself)
INPUTS_IN_OUTDIR = [
    ("out/mfcc39_corpus.tsv", "npy", True),
    ("out/mfcc39_corpus.scp", "ark", True),
    ("out/mfcc39_corpus.ark", "ark", False),  # audio, listed
    ("out/mfcc39_corpus.tsv", "mat", False),
]


@pytest.mark.parametrize("place, fmt, is_list", INPUTS_IN_OUTDIR,
                         ids=[f"{place} {fmt}" for place, fmt, _ in INPUTS_IN_OUTDIR])
def test_an_input_where_the_run_writes_its_report_or_index_is_refused(tmp_path, place, fmt,
                                                                       is_list):
    make_corpus(tmp_path / "in", ["a.wav", "b.wav"])
    (tmp_path / "out").mkdir()
    target = tmp_path / place
    if is_list:
        target.write_text("../in/a.wav\n../in/b.wav\n")
        listed = place
    else:
        os.link(tmp_path / "in" / "b.wav", target)  # the same file under the engine's name
        (tmp_path / "list.txt").write_text(f"in/a.wav\n{place}\n")
        listed = "list.txt"
    before = target.read_bytes()
    result = run(["corpus", listed, "out", "--format", fmt, "--json", "--quiet"], cwd=tmp_path)
    assert result.returncode == 2, result.stderr
    assert b'"identifier":"mfcc39:badInput"' in result.stdout, result.stdout
    assert place.encode() in result.stderr and b"refused" in result.stderr, result.stderr
    assert target.read_bytes() == before, "the input stays as it was"
    assert sorted(p.name for p in (tmp_path / "out").iterdir()) == [".mfcc39", target.name]


# Runs that overlap.

def test_a_run_whose_outputs_a_live_run_writes_is_refused(tmp_path):
    names = [f"f{i:02d}.wav" for i in range(12)]
    make_corpus(tmp_path / "in", names)
    go = tmp_path / "go"
    full = subprocess.Popen([command(), "corpus", "in", "out", "--format", "npy", "--workers",
                             "1", "--quiet"], cwd=tmp_path, stderr=subprocess.PIPE,
                            env=shim_environment(HOLD=f"f05.wav:{go}"))
    try:
        wait_for(tmp_path / "go.held")  # the full run lives, five of its outputs written
        shard = ["corpus", "in", "out", "--format", "npy", "--shard", "1/2", "--normalise", "peak",
                 "--quiet"]
        refused = run(shard + ["--json"], cwd=tmp_path)
        assert refused.returncode == 2, refused.stderr
        assert f"another run (pid {full.pid})".encode() in refused.stderr, refused.stderr
        assert b"6 of this run's outputs" in refused.stderr, refused.stderr
        assert b'"identifier":"mfcc39:badOutdir"' in refused.stdout
        # A run whose outputs are others goes on meanwhile.
        other = run(["corpus", "in", "out", "--format", "mat", "--shard", "1/2", "--quiet"],
                    cwd=tmp_path)
        assert other.returncode == 0, other.stderr
    finally:
        go.touch()
        _, errors = full.communicate(timeout=RUN_TIMEOUT_SECONDS)
    assert full.returncode == 0, errors
    rows = check_report_matches_disk(tmp_path, tmp_path / "out")
    assert [row["status"] for row in rows] == ["ok"] * len(names)
    # Once it has ended, the refused run goes on, and its report matches the disk in turn.
    again = run(shard, cwd=tmp_path)
    assert again.returncode == 0, again.stderr
    check_report_matches_disk(tmp_path, tmp_path / "out", "mfcc39_corpus_shard_1_of_2", False)


# An archive written anew.

@pytest.mark.parametrize("change", ["an input changed", "--overwrite"])
def test_an_old_copy_of_the_index_fails_and_never_reads_another_matrix(tmp_path, extraction,
                                                                     change):
    names = ["a.wav", "b.wav", "c.wav"]
    values = make_corpus(tmp_path / "in", names)
    base = ["corpus", "in", "out", "--format", "ark", "--quiet"]
    copies = []
    for generation in range(3):
        result = run(base + (["--overwrite"] if change == "--overwrite" else []), cwd=tmp_path)
        assert result.returncode == 0, result.stderr
        matrices = matrices_by_index(tmp_path / "out" / "mfcc39_corpus.scp")
        for name, v in values.items():
            numpy.testing.assert_array_equal(matrices[name[:-4]],
                                             extraction(top_bytes(v), RATE), err_msg=name)
        for old in copies:  # each older index names an archive that is gone
            with pytest.raises(FileNotFoundError):
                matrices_by_index(old)
        copy = tmp_path / f"index{generation}.scp"
        copy.write_bytes((tmp_path / "out" / "mfcc39_corpus.scp").read_bytes())
        copies.append(copy)
        if change == "an input changed":  # b shorter, so that the entries after it move
            values["b.wav"] = spread_ints(3000, seed=50 + generation)
            write_wav16(tmp_path / "in" / "b.wav", values["b.wav"])


# Outputs whose input is gone or fails now.

# (what became of b.wav, the environment of the rerun, b's row then: status and identifier)
BECAME = [
    ("short", {}, ("short", "")),
    ("unreadable", {"EIO": "b.wav:2000"}, ("failed", "mfcc39:readFailed")),
    ("not audio", {}, ("failed", "mfcc39:badFile")),
    ("a FIFO", {}, ("failed", "mfcc39:badFile")),
    ("deleted", {}, None),
]


@pytest.mark.parametrize("became, shim, row", BECAME, ids=[case[0] for case in BECAME])
def test_outdir_holds_only_what_the_report_vouches_for(tmp_path, became, shim, row):
    names = ["a.wav", "b.wav", "sub/c.wav"]
    make_corpus(tmp_path / "in", names)
    base = ["corpus", "in", "out", "--format", "npy", "--quiet", "--json"]
    assert run(base, cwd=tmp_path).returncode == 0
    assert (tmp_path / "out" / "b.npy").exists()
    b = tmp_path / "in" / "b.wav"
    if became == "short":
        write_wav16(b, spread_ints(100))
    elif became == "unreadable":
        os.utime(b, ns=(0, 10**9))  # as a file copied anew, so that the rerun reads it again
    elif became == "not audio":
        b.write_bytes(b"no longer audio")
    elif became == "a FIFO":
        b.unlink()
        os.mkfifo(b)
    else:
        b.unlink()
    result = run(base, cwd=tmp_path, env=shim_environment(**shim) if shim else None)
    rows = check_report_matches_disk(tmp_path, tmp_path / "out")
    assert not (tmp_path / "out" / "b.npy").exists()
    by_file = {os.fsdecode(r["file"]): r for r in rows}
    assert [by_file[n]["status"] for n in ("a.wav", "sub/c.wav")] == ["skipped", "skipped"]
    summary = json.loads(result.stdout.decode().splitlines()[-1])
    if row is None:
        assert result.returncode == 0, result.stderr
        assert "b.wav" not in by_file and summary["removed"] == 1, summary
    else:
        assert (by_file["b.wav"]["status"], by_file["b.wav"]["identifier"]) == row
        assert "its output 'b.npy' of an earlier run was removed" in by_file["b.wav"]["message"]
        assert summary["removed"] == 0


# Stable storage.

@pytest.mark.parametrize("call", [["corpus", "in", "out", "--format", "npy", "--quiet"],
                                  ["corpus", "in", "out", "--format", "ark", "--quiet"],
                                  ["features", "in/a.wav", "-o", "one.npy"],
                                  ["samples", "in/a.wav", "-o", "one.mat"]])
def test_outputs_that_cannot_reach_stable_storage_fail_the_command(tmp_path, call):
    make_corpus(tmp_path / "in", ["a.wav", "b.wav"])
    again = call + (["--overwrite"] if call[0] == "corpus" else [])
    if call[0] == "corpus":
        assert run(call, cwd=tmp_path).returncode == 0
    result = run(again, cwd=tmp_path, env=shim_environment(SYNC_EIO="1"))
    assert result.returncode == 1, result.stderr
    assert b"Input/output error" in result.stderr, result.stderr
    if call[0] == "corpus":
        # No report vouches for what the disk may not keep, nor does the earlier one any more.
        assert b"stable storage" in result.stderr, result.stderr
        assert not (tmp_path / "out" / "mfcc39_corpus.tsv").exists()
    else:
        assert not (tmp_path / call[-1]).exists(), "no name for a file the disk may not keep"
    # Where the disk keeps what it is given, each succeeds.
    assert run(again, cwd=tmp_path).returncode == 0


# Lists and paths taken exactly as they are.

EXACT_NAMES = ["t.wav ", " lead.wav", "#hash.wav", "line\nbreak.wav", "-dash.wav",
               "\u00fcn\u00ef \u00e9.wav", "\U0001d11e clef.wav"]


def write_named(folder, names):
    """A file of its own samples at each name, and beside each a decoy at its trimmed name. The
    samples by name."""
    values = {}
    for i, name in enumerate(names + [name.strip() for name in names]):
        if name not in values:
            values[name] = spread_ints(4000 + 50 * i, seed=i + 7)
            write_wav16(folder / name, values[name])
    return values


@pytest.mark.parametrize("encoding", ["NUL-separated", "utf-16-le", "utf-16-be"])
def test_a_list_is_taken_exactly_or_in_utf16(tmp_path, extraction, encoding):
    values = write_named(tmp_path / "in", EXACT_NAMES)
    if encoding == "NUL-separated":
        names = EXACT_NAMES
        (tmp_path / "in" / "names").write_bytes(b"".join(n.encode() + b"\0" for n in names))
        call = ["corpus", "--null", "in/names", "out"]
    else:
        # What a list of lines holds: no spaces at either end, no '#' first, no line break.
        names = [n for n in EXACT_NAMES if n == n.strip() and "\n" not in n and n[0] != "#"]
        text = "\r\n".join(names) + "\r\n"
        (tmp_path / "in" / "names").write_bytes(("\ufeff" + text).encode(encoding))
        call = ["corpus", "in/names", "out"]
    result = run(call + ["--format", "npy", "--quiet"], cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    rows = check_report_matches_disk(tmp_path, tmp_path / "out")
    assert sorted(os.fsdecode(row["file"]) for row in rows) == sorted(names)
    for row in rows:
        features = numpy.load(tmp_path / "out" / os.fsdecode(row["output"]))
        numpy.testing.assert_array_equal(
            features, extraction(top_bytes(values[os.fsdecode(row["file"])]), RATE))


def test_a_broken_utf16_list_says_that_lists_are_utf8(tmp_path):
    (tmp_path / "names").write_bytes("\ufeffa.wav\n".encode("utf-16-le") + b"\x00\xd8a\x00")
    result = run(["corpus", "names", "out", "--quiet"], cwd=tmp_path)
    assert result.returncode == 2, result.stderr
    assert b"UTF-16" in result.stderr and b"UTF-8" in result.stderr, result.stderr


@pytest.mark.parametrize("call", [["corpus", "--format", "npy", "--quiet", "--", "-in", "-out"],
                                  ["features", "--", "-in/-dash.wav"],
                                  ["samples", "--output=-s.npy", "--", "-in/-dash.wav"]])
def test_paths_that_begin_with_a_dash_go_after_two_dashes(tmp_path, call):
    write_wav16(tmp_path / "-in" / "-dash.wav", spread_ints(5000))
    result = run(call, cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    # Without "--" the word is taken for an option, and the message says so.
    refused = run([word for word in call if word != "--"], cwd=tmp_path)
    assert refused.returncode == 2
    assert b"unknown option '-in" in refused.stderr, refused.stderr
    assert b"goes after '--'" in refused.stderr, refused.stderr
