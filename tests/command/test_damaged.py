"""Audio that cannot be read whole is never reported as ok. A read that fails with EIO mid-file
(the fault shim) fails the file with mfcc39:readFailed; a stream with bytes changed by the test
(FLAC, Ogg Vorbis, Opus, MP3) fails with mfcc39:corruptAudio, saying where; only a file cut short,
whose size proves it shorter than its header declares, is read to its end, with a note. A failed
file is failed again by every rerun until it reads whole, and is then done like any other."""

import os
import re
import subprocess

import numpy
import pytest
import soundfile

from engine_files import read_report, run, shim_environment, spread_ints, top_bytes, write_wav16

RATE = 16000
COUNT = 48000  # 3 s
VALUES = spread_ints(COUNT, seed=7)
# Where the shim's reads begin to fail: inside every file of the table.
FAILING_BYTE = 20000
# The damaged files' name: the shim fails the reads of every file of this name.
FAILING_NAME = "eio.wav"


def encode(path, kind):
    """VALUES as a file of this kind: WAV by scipy, FLAC and Ogg Vorbis by sox, Opus and MP3 by
    soundfile."""
    path.parent.mkdir(parents=True, exist_ok=True)
    if kind == "wav":
        write_wav16(path, VALUES, RATE)
    elif kind in ("flac", "vorbis"):
        raw = path.with_name(path.name + ".raw")
        VALUES.astype("<i2").tofile(raw)
        options = ["-t", "flac"] if kind == "flac" else ["-t", "vorbis", "-C", "3"]
        subprocess.run([os.environ["MFCC39_SOX"], "-t", "raw", "-r", str(RATE), "-e",
                        "signed-integer", "-b", "16", "-c", "1", "-L", raw, *options, path],
                       check=True)
        raw.unlink()
    else:
        subtype = {"opus": ("OGG", "OPUS"), "mp3": ("MP3", "MPEG_LAYER_III")}[kind]
        soundfile.write(path, VALUES / 32768.0, RATE, format=subtype[0], subtype=subtype[1])
    return path


def flip(path, count, value=0x5A):
    """`count` bytes from the middle of the file XORed with `value`, or set to 0 for None;
    returns the first byte changed."""
    data = bytearray(path.read_bytes())
    middle = len(data) // 2
    for i in range(middle, middle + count):
        data[i] = 0 if value is None else data[i] ^ value
    path.write_bytes(bytes(data))
    return middle


def cut(path, fraction=0.6):
    data = path.read_bytes()
    path.write_bytes(data[:int(len(data) * fraction)])


# Each file of the corpus: its place, what it holds, what is done to it, and what its row says
# (status, identifier, a pattern of its message after the file's quoted path or its note).
CASES = [
    ("eio/wav/" + FAILING_NAME, "wav", "eio", "failed", "mfcc39:readFailed",
     rf"cannot read '[^']*': Input/output error at byte {FAILING_BYTE} of its \d+"),
    ("eio/flac/" + FAILING_NAME, "flac", "eio", "failed", "mfcc39:readFailed",
     rf"cannot read '[^']*': Input/output error at byte {FAILING_BYTE} of its \d+"),
    ("flipped/flac.flac", "flac", "flip", "failed", "mfcc39:corruptAudio",
     r"'[^']*' is damaged: decoding fails after its (\d+)(st|nd|rd|th) sample \(\w+\)"),
    ("flipped/vorbis.ogg", "vorbis", "flip", "failed", "mfcc39:corruptAudio",
     r"'[^']*' is damaged: its stream has a gap at byte (\d+), which the decoder skipped"),
    ("flipped/opus.opus", "opus", "flip", "failed", "mfcc39:corruptAudio",
     r"'[^']*' is damaged: its stream has a gap at byte (\d+), which the decoder skipped"),
    ("zeroed/a.mp3", "mp3", "zero", "failed", "mfcc39:corruptAudio",
     r"'[^']*' is damaged: (decoding stops after|it decodes to) \d+ of the 48000 samples its "
     r"header declares(, before the end of the file| though it holds the whole stream; the "
     r"decoder skipped frames it could not read)"),
    ("cut/flac.flac", "flac", "cut", "ok", "",
     r"truncated: the file ends after \d+ of the 48000 samples its header declares; read to its "
     r"end"),
    ("cut/vorbis.ogg", "vorbis", "cut", "ok", "",
     r"truncated: the file is shorter than its header declares; read to its end"),
    ("cut/mp3.mp3", "mp3", "cut", "ok", "",
     r"truncated: the file ends after \d+ of the 48000 samples its header declares; read to its "
     r"end"),
    ("whole/a.wav", "wav", "none", "ok", "", r""),
]


@pytest.fixture
def corpus(tmp_path):
    """The corpus of the table, under tmp_path/in; each case's first changed byte."""
    changed = {}
    for place, kind, damage, *_ in CASES:
        path = encode(tmp_path / "in" / place, kind)
        if damage == "flip":
            changed[place] = flip(path, 8)
        elif damage == "zero":
            changed[place] = flip(path, 600, None)
        elif damage == "cut":
            cut(path)
    return changed


def rows(outdir):
    return {os.fsdecode(row["file"]): row for row in read_report(outdir / "mfcc39_corpus.tsv")}


def check_row(row, case, changed, folder):
    place, kind, _, status, identifier, pattern = case
    assert (row["status"], row["identifier"]) == (status, identifier), row
    match = re.fullmatch(pattern, row["message"])
    assert match, (place, row["message"])
    size = (folder / "in" / place).stat().st_size
    if "gap at byte" in pattern:
        # The decoder goes on from the first whole page past the bytes changed, if any.
        assert changed[place] <= int(match.group(1)) <= size, row["message"]
    elif "decoding fails after" in pattern:
        assert 0 < int(match.group(1)) < COUNT, row["message"]


def test_damage_fails_the_file_and_every_rerun_until_it_reads_whole(corpus, tmp_path, extraction):
    arguments = ["corpus", "in", "out", "--format", "npy", "--quiet"]
    failing = shim_environment(EIO=f"{FAILING_NAME}:{FAILING_BYTE}")
    first = run(arguments, cwd=tmp_path, env=failing)
    assert first.returncode == 1, first.stderr
    got = rows(tmp_path / "out")
    for case in CASES:
        check_row(got[case[0]], case, corpus, tmp_path)
        output = tmp_path / "out" / (os.path.splitext(case[0])[0] + ".npy")
        assert output.exists() == (case[3] == "ok"), output
    # Read whole once the disk reads again: done, with the features of the values written.
    second = run(arguments, cwd=tmp_path)
    assert second.returncode == 1, second.stderr
    again = rows(tmp_path / "out")
    expected = extraction(top_bytes(VALUES), RATE)
    for place, kind, damage, status, identifier, _ in CASES:
        if damage == "eio":
            assert (again[place]["status"], again[place]["identifier"]) == ("ok", ""), place
            features = numpy.load(tmp_path / "out" / (os.path.splitext(place)[0] + ".npy"))
            numpy.testing.assert_array_equal(features, expected, err_msg=place)
        elif status == "failed":
            assert again[place] == got[place], "a damaged file is failed again, never skipped"
        else:
            assert again[place]["status"] == "skipped" and again[place]["message"] == got[
                place]["message"], place
    # A failed read of a file already done changes nothing: its output is up to date.
    third = run(arguments, cwd=tmp_path, env=failing)
    assert {place: row["status"] for place, row in rows(tmp_path / "out").items()
            if place.startswith("eio/")} == {CASES[0][0]: "skipped", CASES[1][0]: "skipped"}
    assert third.returncode == 1


@pytest.mark.parametrize("case", [c for c in CASES if c[3] == "failed"], ids=lambda c: c[0])
@pytest.mark.parametrize("subcommand", ["features", "samples"])
def test_one_file_commands_fail_alike(corpus, tmp_path, case, subcommand):
    place, _, damage, _, identifier, pattern = case
    environment = shim_environment(EIO=f"{FAILING_NAME}:{FAILING_BYTE}") if damage == "eio" \
        else None
    output = tmp_path / "one.npy"
    result = run([subcommand, tmp_path / "in" / place, "-o", output], env=environment)
    assert result.returncode == 1, result.stderr
    lines = result.stderr.decode().splitlines()
    assert re.fullmatch(rf"mfcc39: {pattern} \({identifier}\)", lines[-1]), lines
    assert not output.exists()
