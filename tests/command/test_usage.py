"""Bad calls of the command: each gives its message on standard error and exit status 2, names the
help to read, and does no work; the good ones it is told apart from; the help itself."""

import os

import numpy
import pytest

from engine_files import make_corpus, read_report, run

USAGE = 2
SUBCOMMANDS = ("corpus", "features", "samples")
HELP_COLUMNS = 80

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
    (["corpus", "-in", "out"], "a path that begins with '-' goes after '--'"),
    (["features", "-in/a.wav"], "unknown option '-in/a.wav'"),
    (["corpus", "in"], "OUTDIR"),
    (["corpus"], "INPUT"),
    (["features"], "FILE"),
    ([], "subcommand"),
    (["transcribe", "in"], "transcribe"),
    # What each value wants, and a misspelt option or command named with the one meant.
    (["corpus", "in", "out", "--workers", "x"], "--workers: must be a whole number >= 1, not 'x'"),
    (["corpus", "in", "out", "--workers", "1.5"], "must be a whole number >= 1, not '1.5'"),
    (["corpus", "in", "out", "--workers", "99999999999"], "from 1 to 2147483647"),
    (["corpus", "in", "out", "--channel", "first"],
     "--channel: must be a whole number from 1 to 2147483647 or mean, not 'first'"),
    (["corpus", "in", "out", "--overwite"], "unknown option '--overwite': did you mean "
                                            "'--overwrite'?"),
    (["corpus", "in", "out", "--worker", "2"], "did you mean '--workers'?"),
    (["corpus", "in", "out", "--norm", "peak"], "did you mean '--normalise'?"),
    (["corpus", "in", "out", "--formats=npy"], "did you mean '--format'?"),
    (["corpus", "in", "out", "--colour"], "unknown option '--colour'\n"),
    (["features", "in/a.wav", "--format", "npy"], "'--format' is an option of corpus, not of "
                                                  "features"),
    (["corpu", "in", "out"], "the commands are corpus, features, samples, combine and cmvn (did you mean "
                             "corpus?)"),
    # The one-file commands: their operands, and -o's extension before anything is decoded (the
    # missing file would fail otherwise).
    (["samples"], "FILE is required"),
    (["samples", "in/a.wav"], "--output is required"),
    (["samples", "in/a.wav", "-o", "x.npy", "--bogus"], "unknown option '--bogus'"),
    (["samples", "in/a.wav", "-o", "in/a.wav"], "--output: must end in .npy or .mat"),
    (["samples", "missing.wav", "-o", "x.npz"], "--output: must end in .npy or .mat"),
    (["features", "missing.wav", "-o", "x.txt"], "--output: must end in .npy or .mat"),
    (["features", "missing.wav", "-o", ".npy"], "--output: must end in .npy or .mat"),
]


@pytest.mark.parametrize("args, message", BAD_CALLS, ids=[" ".join(a) for a, _ in BAD_CALLS])
def test_bad_call_gives_its_message_and_status_2(tmp_path, args, message):
    make_corpus(tmp_path / "in", ["a.wav"])
    before = (tmp_path / "in" / "a.wav").read_bytes()
    result = run(args, cwd=tmp_path)
    assert result.returncode == USAGE, result.stderr
    text = result.stderr.decode()
    assert message in text, text
    assert result.stdout == b""
    assert not (tmp_path / "out" / "a.mat").exists()
    assert sorted(os.listdir(tmp_path)) == ["in"], "nothing written"
    assert (tmp_path / "in" / "a.wav").read_bytes() == before
    named = args[0] if args and args[0] in SUBCOMMANDS else None
    help_call = f"mfcc39 {named} --help" if named else "mfcc39 --help"
    assert text.endswith(f"\nRun '{help_call}' for the usage.\n"), text


# Calls the parser takes whose INPUT or OUTDIR cannot be used: the same status, the message alone.
UNUSABLE = [
    (["corpus", "missing", "out"], "missing"),
    (["corpus", "in", ""], "output folder"),
    (["corpus", "", "out"], "input"),
]


@pytest.mark.parametrize("args, message", UNUSABLE, ids=[" ".join(a) for a, _ in UNUSABLE])
def test_an_unusable_input_or_outdir_gives_status_2(tmp_path, args, message):
    make_corpus(tmp_path / "in", ["a.wav"])
    result = run(args, cwd=tmp_path)
    assert result.returncode == USAGE, result.stderr
    assert message in result.stderr.decode() and b"--help" not in result.stderr
    assert not (tmp_path / "out" / "a.mat").exists()


# Calls that the bad ones are told apart from: a call, and the same call as users also write it,
# which must give the same outputs (OUT the output folder).
SAME_CALLS = [
    (["corpus", "in", "OUT", "--format", "npy", "--normalise", "peak"],
     ["corpus", "in", "OUT", "--format", "npy", "--normalize", "peak"]),
    (["corpus", "in", "OUT", "--format", "npy", "--workers", "2"],
     ["corpus", "in", "OUT", "--format=npy", "--workers=02"]),
    (["features", "in/a.wav", "-o", "OUT/a.npy"], ["features", "in/a.wav", "-o", "OUT/a.NPY"]),
    (["samples", "in/a.wav", "-o", "OUT/a.mat"], ["samples", "in/a.wav", "--output", "OUT/a.Mat"]),
]


@pytest.mark.parametrize("first, second", SAME_CALLS, ids=[" ".join(b) for _, b in SAME_CALLS])
def test_spellings_users_write_give_the_same_outputs(tmp_path, first, second):
    make_corpus(tmp_path / "in", ["a.wav", "b.wav"])
    outputs = []
    for number, args in enumerate((first, second)):
        outdir = tmp_path / f"out{number}"
        outdir.mkdir()
        result = run([word.replace("OUT", outdir.name) for word in args], cwd=tmp_path)
        assert result.returncode == 0, result.stderr
        # The reports name their own folder; the feature files are compared.
        made = {p.name.lower(): p.read_bytes() for p in outdir.iterdir()
                if p.is_file() and p.suffix != ".tsv"}
        assert any(name.endswith((".npy", ".mat")) for name in made), made.keys()
        outputs.append(made)
    assert outputs[0] == outputs[1]


def test_a_word_that_names_no_command_is_told_every_command(tmp_path):
    result = run(["transcribe", "in"], cwd=tmp_path)
    assert result.returncode == USAGE
    assert b"the commands are corpus, features, samples, combine and cmvn" in result.stderr, result.stderr
    help_text = run(["--help"]).stdout
    for command in (b"corpus", b"features", b"samples"):
        assert command in help_text


def test_help_and_version_succeed():
    help_text = run(["--help"])
    assert help_text.returncode == 0 and b"corpus" in help_text.stdout
    assert b"Exit status" in help_text.stdout
    version = run(["--version"])
    assert version.returncode == 0 and version.stdout.startswith(b"mfcc39 ")


# Each subcommand's help: the options users have, both spellings of --normalise; not the hosts'
# own --decoded, which it still takes.
HELP_OPTIONS = {
    "corpus": ["--format", "--channel", "--normalise,--normalize", "--workers", "--shard",
               "--overwrite", "--null", "--root", "--keep-extension", "--quiet", "--json"],
    "features": ["--channel", "--normalise,--normalize", "-o,--output", "--json"],
    "samples": ["--channel", "--normalise,--normalize", "-o,--output", "--json"],
}


@pytest.mark.parametrize("subcommand", [None, *SUBCOMMANDS])
def test_help_fits_a_terminal_line_and_lists_what_users_have(subcommand):
    result = run([subcommand, "--help"] if subcommand else ["--help"])
    assert result.returncode == 0 and result.stderr == b""
    lines = result.stdout.decode().splitlines()
    assert max(len(line) for line in lines) <= HELP_COLUMNS, lines
    listed = [line.split()[0] for line in lines if line.startswith("  -")]
    if subcommand is None:
        for name in SUBCOMMANDS:
            assert any(line.startswith(f"  {name} ") for line in lines)
        return
    assert listed == ["-h,--help", *HELP_OPTIONS[subcommand]]
    assert "--decoded" not in result.stdout.decode()


def test_the_hosts_own_option_is_taken(tmp_path):
    make_corpus(tmp_path / "in", ["a.wav"])
    make_corpus(tmp_path / "copies", ["a.wav"])
    result = run(["corpus", "in", "out", "--decoded", "copies", "--quiet"], cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    assert [r["status"] for r in read_report(tmp_path / "out" / "mfcc39_corpus.tsv")] == ["ok"]
