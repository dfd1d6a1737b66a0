"""Bad calls of the command: each gives its message on standard error and exit status 2, and does
no work; the good ones it is told apart from."""

import pytest

from engine_files import make_corpus, run

USAGE = 2

# (arguments after "corpus in out", or a whole call, and a part of the message)
BAD_CALLS = [
    (["corpus", "in", "out", "--shard", "3/2"], "1 <= K <= N"),
    (["corpus", "in", "out", "--shard", "0/2"], "1 <= K <= N"),
    (["corpus", "in", "out", "--shard", "1/0"], "1 <= K <= N"),
    (["corpus", "in", "out", "--shard", "1/inf"], "K/N"),
    (["corpus", "in", "out", "--shard", "inf"], "K/N"),
    (["corpus", "in", "out", "--shard", "1/99999999999"], "K/N"),
    (["corpus", "in", "out", "--workers", "0"], "--workers"),
    (["corpus", "in", "out", "--workers", "-3"], "--workers"),
    (["corpus", "in", "out", "--workers", "inf"], "--workers"),
    (["corpus", "in", "out", "--channel", "0"], "--channel"),
    (["corpus", "in", "out", "--format", "wav"], "--format"),
    (["corpus", "in", "out", "--normalise", "rms"], "--normalise"),
    (["corpus", "in", "out", "--no-such-option"], "no-such-option"),
    (["corpus", "in"], "OUTDIR"),
    (["corpus"], "INPUT"),
    (["features"], "FILE"),
    ([], "subcommand"),
    (["transcribe", "in"], "transcribe"),
    (["corpus", "missing", "out"], "missing"),
    (["corpus", "in", ""], "output folder"),
    (["corpus", "", "out"], "input"),
]


@pytest.mark.parametrize("args, message", BAD_CALLS, ids=[" ".join(a) for a, _ in BAD_CALLS])
def test_bad_call_gives_its_message_and_status_2(tmp_path, args, message):
    make_corpus(tmp_path / "in", ["a.wav"])
    result = run(args, cwd=tmp_path)
    assert result.returncode == USAGE, result.stderr
    assert message in result.stderr.decode(), result.stderr
    assert result.stdout == b""
    assert not (tmp_path / "out" / "a.mat").exists()


def test_a_word_that_names_no_command_is_told_every_command(tmp_path):
    result = run(["transcribe", "in"], cwd=tmp_path)
    assert result.returncode == USAGE
    assert b"the commands are corpus, features and samples" in result.stderr, result.stderr
    help_text = run(["--help"]).stdout
    for command in (b"corpus", b"features", b"samples"):
        assert command in help_text


def test_help_and_version_succeed():
    help_text = run(["--help"])
    assert help_text.returncode == 0 and b"corpus" in help_text.stdout
    assert b"Exit status" in help_text.stdout
    version = run(["--version"])
    assert version.returncode == 0 and version.stdout.startswith(b"mfcc39 ")
