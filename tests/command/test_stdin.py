"""Standard input for one file: `mfcc39 features -` and `mfcc39 samples -` read audio from a pipe
or a redirected file whole before decoding it, and give what the same file gives by its name,
failures included, the input never replaced by the output; a corpus given a pipe by its name
refuses it at once and says how its audio can be read."""

import os
import subprocess

import numpy
import pytest
import soundfile

from engine_files import read_report, run, spread_ints, top_bytes, write_wav16

RATE = 16000
VALUES = spread_ints(40000, seed=11)


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    folder = tmp_path_factory.mktemp("stdin")
    write_wav16(folder / "a.wav", VALUES, RATE)
    soundfile.write(folder / "a.flac", VALUES.astype(numpy.int16), RATE, subtype="PCM_16")
    soundfile.write(folder / "a.mp3", VALUES / 32768.0, RATE, format="MP3",
                    subtype="MPEG_LAYER_III")
    damaged = bytearray((folder / "a.flac").read_bytes())
    for i in range(len(damaged) // 2, len(damaged) // 2 + 8):
        damaged[i] ^= 0x5A
    (folder / "damaged.flac").write_bytes(bytes(damaged))
    (folder / "text.wav").write_text("not audio\n")
    return folder


def _line_fields(result):
    """The one-file line's fields after the file's name."""
    return result.stdout.decode().rstrip("\n").split("\t")[1:]


@pytest.mark.parametrize("name", ["a.wav", "a.flac", "a.mp3"])
def test_standard_input_gives_what_the_file_gives(files, tmp_path, name):
    path = files / name
    by_name = run(["features", path, "--channel", "mean", "-o", tmp_path / "by_name.npy"])
    assert by_name.returncode == 0, by_name.stderr
    piped = run(["features", "-", "--channel", "mean", "-o", tmp_path / "piped.npy"],
                input=path.read_bytes())
    assert piped.returncode == 0, piped.stderr
    assert piped.stdout.decode().startswith("-\t")
    assert _line_fields(piped) == _line_fields(by_name)
    assert (tmp_path / "piped.npy").read_bytes() == (tmp_path / "by_name.npy").read_bytes()
    with open(path, "rb") as redirected:  # a regular file as standard input
        samples = run(["samples", "-", "-o", tmp_path / "samples.npy"], stdin=redirected)
    assert samples.returncode == 0, samples.stderr
    by_name = run(["samples", path, "-o", tmp_path / "by_name_samples.npy"])
    assert numpy.array_equal(numpy.load(tmp_path / "samples.npy"),
                             numpy.load(tmp_path / "by_name_samples.npy"))
    if name != "a.mp3":  # lossless: the top bytes of the values written
        assert numpy.array_equal(numpy.load(tmp_path / "samples.npy"), top_bytes(VALUES))


@pytest.mark.parametrize("name, identifier, words", [
    ("damaged.flac", "mfcc39:corruptAudio", "'standard input' is damaged: decoding fails after"),
    ("text.wav", "mfcc39:badFile", "cannot read 'standard input' as audio: "),
    ("empty", "mfcc39:badFile", "cannot read 'standard input' as audio: "),
])
@pytest.mark.parametrize("subcommand", ["features", "samples"])
def test_standard_input_fails_as_the_file_would(files, tmp_path, name, identifier, words,
                                                subcommand):
    data = b"" if name == "empty" else (files / name).read_bytes()
    result = run([subcommand, "-", "-o", tmp_path / "out.npy"], input=data)
    assert result.returncode == 1
    last = result.stderr.decode().splitlines()[-1]
    assert last.startswith(f"mfcc39: {words}") and last.endswith(f"({identifier})"), last
    assert not (tmp_path / "out.npy").exists()


def test_the_output_never_replaces_standard_input(files, tmp_path):
    audio = tmp_path / "audio.npy"  # audio under an output's name
    audio.write_bytes((files / "a.wav").read_bytes())
    with open(audio, "rb") as redirected:
        result = run(["samples", "-", "-o", audio], stdin=redirected)
    assert result.returncode == 1
    assert b"(mfcc39:outputIsInput)" in result.stderr
    assert audio.read_bytes() == (files / "a.wav").read_bytes()


def test_a_corpus_refuses_a_pipe_and_says_how_to_read_it(files, tmp_path):
    os.mkfifo(tmp_path / "pipe.wav")
    (tmp_path / "in").mkdir()
    os.mkfifo(tmp_path / "in" / "walked.wav")
    hint = ("a corpus never waits on a pipe; give its audio to 'mfcc39 features -' on standard "
            "input, or its command to a data directory's wav.scp")
    given = run(["corpus", tmp_path / "pipe.wav", tmp_path / "out"], timeout=30)
    assert given.returncode == 2 and hint.encode() in given.stderr, given.stderr
    walked = run(["corpus", tmp_path / "in", tmp_path / "out2", "--quiet"], timeout=30)
    assert walked.returncode == 1
    row, = read_report(tmp_path / "out2" / "mfcc39_corpus.tsv")
    assert row["identifier"] == "mfcc39:badFile" and hint in row["message"], row
