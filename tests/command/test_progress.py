"""Progress a user can trust: it follows the audio the files' headers declare rather than the count
of files, so that a long file last does not leave it near its end; on a terminal each line is cut
to the terminal's width as it is then, and never wraps; its JSON record says the same. Held at a
known file by the fault shim, never by the clock."""

import fcntl
import json
import os
import pathlib
import pty
import select
import struct
import subprocess
import termios
import time

import pytest

from engine_files import (DECODING, RUN_TIMEOUT_SECONDS, command, shim_environment, spread_ints,
                          write_wav16)

RATE = 16000
# Nine files of a second, then one of thirty: the last file is three quarters of the work.
LENGTHS = {**{f"f{i:02d}.wav": RATE for i in range(9)}, "long.wav": 30 * RATE}


@pytest.fixture
def corpus(tmp_path):
    for i, (name, count) in enumerate(LENGTHS.items()):
        write_wav16(tmp_path / "in" / name, spread_ints(count, seed=i))
    return tmp_path / "in"


def wait_until(condition, what, victim):
    """Waits for `condition` (an event of the run's, never a time); the run's time limit catches a
    run that never gets there."""
    deadline = time.monotonic() + RUN_TIMEOUT_SECONDS
    while not condition():
        assert victim.poll() is None, f"the run ended before {what}"
        assert time.monotonic() < deadline, f"no {what}"
        time.sleep(0.01)


def test_the_stream_counts_the_audio_the_headers_declare(corpus, tmp_path):
    release = tmp_path / "release"
    victim = subprocess.Popen(
        [command(), "corpus", corpus, tmp_path / "out", "--workers", "1", "--json"],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
        env=shim_environment(HOLD=f"long.wav:{release}", OPENING=DECODING))
    try:
        records = []
        # Held as the long file is opened to be decoded: the nine short ones are done, and a
        # progress record comes within a second of the last.
        while not (records and records[-1]["type"] == "progress" and records[-1]["done"] == 9):
            line = victim.stdout.readline()
            assert line, "the stream ended before the long file"
            records.append(json.loads(line))
        held = records[-1]
        assert held["plannedSeconds"] == sum(LENGTHS.values()) / RATE == 39.0
        assert held["doneSeconds"] == 9.0 and held["seconds"] == 9.0
        release.touch()
        rest = [json.loads(line) for line in victim.stdout]
    finally:
        release.touch()
        victim.wait(timeout=RUN_TIMEOUT_SECONDS)
    assert victim.returncode == 0
    progress = [r for r in records + rest if r["type"] == "progress"]
    done = [r["doneSeconds"] for r in progress]
    assert done == sorted(done) and all(d <= r["plannedSeconds"] for d, r in zip(done, progress))
    assert rest[-1]["type"] == "summary" and rest[-1]["seconds"] == 39.0


def set_columns(fd, columns):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))


def test_a_terminal_line_fits_the_terminal_and_follows_a_resize(corpus, tmp_path):
    master, slave = pty.openpty()
    set_columns(slave, 200)
    release = tmp_path / "release"
    victim = subprocess.Popen(
        [command(), "corpus", corpus, tmp_path / "out", "--workers", "1"], stdin=slave,
        stdout=slave, stderr=slave, env=shim_environment(HOLD=f"long.wav:{release}",
                                                         OPENING=DECODING))
    os.close(slave)
    shown = bytearray()

    def lines():
        """The lines shown in place so far, each whole (after its carriage return, up to the
        clearing of the rest of the row)."""
        while select.select([master], [], [], 0)[0]:
            try:
                shown.extend(os.read(master, 65536))
            except OSError:  # the run has ended and the terminal is gone
                break
        return [part[:-3].decode() for part in bytes(shown).split(b"\r")[1:]
                if part.endswith(b"\x1b[K")]

    try:
        # At 200 columns, a whole line: the audio, the rate and the time left.
        wait_until(lambda: any(line.startswith("mfcc39: 9 of 10 files, ") for line in lines()),
                   "line of the held run", victim)
        whole = [line for line in lines() if line.startswith("mfcc39: 9 of 10 files, ")][-1]
        assert " of 0.011 h of audio, " in whole and " times real time, " in whole, whole
        assert whole.endswith(" left")
        before = len(lines())
        set_columns(master, 30)
        wait_until(lambda: len(lines()) > before and len(lines()[-1]) < 30, "narrower line",
                   victim)
        release.touch()
        victim.wait(timeout=RUN_TIMEOUT_SECONDS)
        seen = lines()  # to the end: the run is gone, and its terminal has all it wrote
    finally:
        release.touch()
        if victim.poll() is None:
            victim.kill()
        os.close(master)
    assert victim.returncode == 0
    narrow = next(k for k, line in enumerate(seen) if len(line) < 30)
    assert all(len(line) < 200 for line in seen[:narrow]), "cut short of the last column"
    assert all(len(line) <= 29 for line in seen[narrow:]), "every line after the resize fits"
    # In place: no line feed until the run's last line, then the closing summary on its own row.
    text = bytes(shown).decode()
    in_place, closing = text.rsplit("\x1b[K", 1)
    assert "\n" not in in_place
    assert closing.lstrip("\r\n").startswith("mfcc39: 10 ok, 0 skipped, 0 short, 0 failed; ")
