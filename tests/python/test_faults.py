"""Faults met for real through Python: reads that fail with EIO (the fault shim, preloaded into a
Python of its own) and damaged streams raise BadFileError with the engine's words, never give a
wave; and processes forked while mfcc39.corpus runs on other threads, even while one of them holds
a file half-opened, a lock of libcrypto's or the registration of fork handlers, can use every
function."""

import os
import subprocess
import sys
import textwrap

import numpy
import pytest
import scipy.io.wavfile
import soundfile

from conftest import requires_engine

pytestmark = requires_engine
RATE = 16000
# A child that hangs is killed after this; one that works is done in well under a second.
CHILD_SECONDS = 120
FORKS = 12


def _values(count, seed):
    return ((numpy.arange(count) * 7919 + seed * 104729) % 65536 - 32768).astype(numpy.int16)


def _wav(path, count, seed):
    scipy.io.wavfile.write(path, RATE, _values(count, seed))
    return path


def _python(script, *arguments, **shim):
    """Runs `script` in a Python of its own, with the fault shim preloaded and its actions set."""
    environment = dict(os.environ, LD_PRELOAD=os.environ["MFCC39_FAULT_SHIM"])
    for action, value in shim.items():
        environment[f"MFCC39_SHIM_{action}"] = value
    return subprocess.run([sys.executable, "-c", textwrap.dedent(script), *map(str, arguments)],
                          capture_output=True, text=True, env=environment,
                          timeout=CHILD_SECONDS * 2)


READ_ONE = """
    import sys
    import mfcc39
    try:
        mfcc39.read(sys.argv[1])
    except mfcc39.BadFileError as error:
        print(type(error).__name__, error)
"""


def test_a_read_that_fails_or_a_damaged_stream_raises(tmp_path):
    wav = _wav(tmp_path / "failing.wav", 40000, 1)
    flac = tmp_path / "damaged.flac"
    soundfile.write(flac, _values(40000, 1), RATE, subtype="PCM_16")
    data = bytearray(flac.read_bytes())
    for i in range(len(data) // 2, len(data) // 2 + 8):
        data[i] ^= 0x5A
    flac.write_bytes(bytes(data))
    cases = [
        (wav, dict(EIO="failing.wav:30000"),
         f"BadFileError cannot read '{wav}': Input/output error at byte 30000 of its 80044"),
        (flac, {}, f"BadFileError '{flac}' is damaged: decoding fails after its "),
    ]
    for path, shim, words in cases:
        result = _python(READ_ONE, path, **shim)
        assert result.returncode == 0, result.stderr
        assert result.stdout.startswith(words), result.stdout


# The parent runs a corpus on four threads and forks while it runs; each child reads a file,
# computes its features, runs a corpus of its own and exits 0, or is killed when it hangs. The
# engine is loaded first, on the main thread, as a program does before its threads begin.
FORK_WHILE_A_CORPUS_RUNS = """
    import os, pathlib, signal, subprocess, sys, threading, time
    import mfcc39, mfcc39._engine
    corpus, outdir, probe, held, forks, deadline, bar = sys.argv[1:8]
    bar = bar == "bar"

    # Standard error, whose first write from a thread other than the main one, a progress bar's,
    # waits for the release path.
    class HeldStream:
        def __init__(self, stream):
            self.stream, self.holding = stream, True
        def write(self, text):
            if self.holding and threading.current_thread() is not threading.main_thread():
                self.holding = False
                pathlib.Path(held + ".held").touch()
                while not os.path.exists(held):
                    time.sleep(0.001)
            return self.stream.write(text)
        def __getattr__(self, name):
            return getattr(self.stream, name)

    if bar:
        sys.stderr = HeldStream(sys.stderr)
    report = []
    run = threading.Thread(target=lambda: report.append(
        mfcc39.corpus(corpus, outdir, workers=4, progress=bar)))
    run.start()
    if held:
        # One of the run's threads is held by the shim at the point that the case names: the
        # forks come while it holds what it holds there. A fork that must wait for it waits for a
        # process of its own (fork holds Python's lock) to release it a moment later. A run that
        # ends unheld has nothing of the kind on its threads.
        while not pathlib.Path(held + ".held").exists() and run.is_alive():
            time.sleep(0.001)
        subprocess.Popen(["sh", "-c", 'sleep 0.5; touch "$0"', held])
    children = []
    for fork in range(int(forks)):
        pid = os.fork()
        if pid == 0:
            wave, fs = mfcc39.read(probe)
            ok = mfcc39.features(wave, fs).shape[0] > 0
            rows = mfcc39.corpus([probe], f"{outdir}.child{fork}", progress=bar)
            os._exit(0 if ok and rows[0].status == "ok" else 3)
        children.append(pid)
        time.sleep(0.01)
    statuses = []
    for pid in children:
        for _ in range(int(float(deadline) * 100)):
            done, status = os.waitpid(pid, os.WNOHANG)
            if done:
                statuses.append(os.waitstatus_to_exitcode(status))
                break
            time.sleep(0.01)
        else:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            statuses.append("hung")
    run.join()
    print(statuses, sum(row.status == "ok" for row in report[0]), len(report[0]))
"""


# Where one of the run's threads is held: by the shim (its action and what precedes the release
# path), or in the drawing of the progress bar, parent's and children's, whose first write waits.
HOLDS = [
    pytest.param(("HOLD_READ", "f30.wav:"), False, id="while-a-file-is-half-opened"),
    pytest.param(("HOLD_IN", "CRYPTO_THREAD_write_lock:"), False,
                 id="while-a-digest-holds-a-lock-of-libcrypto"),
    pytest.param(("HOLD_IN", "__cxa_guard_acquire:"), False, id="while-a-static-is-initialised"),
    pytest.param(None, True, id="while-a-progress-bar-is-drawn"),
    pytest.param(None, False, id="at-random"),
]


@pytest.mark.parametrize("shim_hold, bar", HOLDS)
def test_processes_forked_while_a_corpus_runs_use_every_function(tmp_path, shim_hold, bar):
    files = 60
    (tmp_path / "in").mkdir()
    for i in range(files):
        _wav(tmp_path / "in" / f"f{i:02d}.wav", 8000, i)
    probe = _wav(tmp_path / "probe.wav", 16000, 99)
    release = tmp_path / "release"
    held = shim_hold is not None or bar
    shim = {shim_hold[0]: f"{shim_hold[1]}{release}"} if shim_hold else {}
    result = _python(FORK_WHILE_A_CORPUS_RUNS, tmp_path / "in", tmp_path / "out", probe,
                     release if held else "", FORKS, CHILD_SECONDS, "bar" if bar else "",
                     **shim)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split("\n")[0] == f"{[0] * FORKS} {files} {files}", result.stdout
    assert not (tmp_path / "release.timedout").exists()


# A bar that draws holds tqdm's lock shared by the processes forked from this one on its way into
# and out of tqdm's thread lock; here a thread holds the shared lock alone while the process
# forks. The child draws a bar of its own and exits; then the lock is free, and the parent draws.
FORK_WHILE_TQDMS_SHARED_LOCK_IS_HELD = """
    import os, sys, threading
    import tqdm.std
    import mfcc39
    probe, outdir, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
    tqdm.std.tqdm.get_lock()
    shared = tqdm.std.TqdmDefaultWriteLock.mp_lock
    held, forked = threading.Event(), threading.Event()
    def hold():
        with shared:
            held.set()
            forked.wait()
    holder = threading.Thread(target=hold)
    holder.start()
    held.wait()
    pid = os.fork()
    if pid == 0:
        os._exit(0 if mfcc39.corpus([probe], f"{outdir}.child", progress=True)[0].status == "ok"
                 else 3)
    forked.set()
    holder.join()
    child = os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1])
    free = shared.acquire(timeout=seconds)
    if free:
        shared.release()
        free = mfcc39.corpus([probe], outdir, progress=True)[0].status
    print(child, free)
"""


def test_a_child_forked_while_tqdms_shared_lock_is_held_leaves_it_free(tmp_path):
    pytest.importorskip("tqdm")
    probe = _wav(tmp_path / "probe.wav", 16000, 99)
    result = _python(FORK_WHILE_TQDMS_SHARED_LOCK_IS_HELD, probe, tmp_path / "out",
                     CHILD_SECONDS / 2)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split("\n")[0] == "0 ok", result.stdout
