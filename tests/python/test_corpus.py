"""mfcc39.corpus against the command mfcc39 on the same corpus: byte-identical outputs and TSV
reports; the records against the TSV; every digest recomputed with hashlib from the outputs, read
back by numpy, scipy and an archive reader written here, and from mfcc39.read and
mfcc39.features. Then the options, the progress display, the GIL and Ctrl-C."""

import hashlib
import io
import json
import os
import re
import signal
import struct
import subprocess
import sys
import textwrap
import warnings

import numpy
import pytest
import scipy.io
import scipy.io.wavfile

import json_lines
import mfcc39
from audio_files import CASES, make
from conftest import requires_engine

pytestmark = requires_engine
RNG_SEED = 19

# The corpus: its files, by the format case they are made as ("short", "text": made by hand).
LAYOUT = {
    "a.wav": "WAV 16-bit",
    "sub/b.flac": "FLAC 24-bit",
    "sub/deeper/c.aiff": "AIFF 16-bit",
    "D.WAV": "WAV 24-bit",
    "e.ogg": "Ogg Vorbis",
    "f.caf": "CAF 16-bit",
    "g.mp3": "MP3",
    os.fsdecode(b"caf\xe9 tab\\name.wav"): "WAV 32-bit float",
    "mono.wav": "WAV 16-bit mono",
    "short.wav": "short",
    "bad.wav": "text",
    "notes.txt": "text",  # no audio extension: not taken from the folder
}


@pytest.fixture(scope="module")
def corpus_folder(tmp_path_factory):
    folder = tmp_path_factory.mktemp("corpus") / "corpus"
    rng = numpy.random.default_rng(RNG_SEED)
    for name, case in LAYOUT.items():
        path = folder / name
        path.parent.mkdir(parents=True, exist_ok=True)
        if case == "text":
            path.write_text("not audio\n")
        elif case == "short":
            scipy.io.wavfile.write(path, 16000, numpy.arange(100, dtype=numpy.int16))
        else:
            made = path.with_name("made." + CASES[case].suffix)
            make(CASES[case], made, rng)
            made.rename(path)
    return folder


def _unescape(field):
    """The bytes of a report field: \\\\, \\t, \\n, \\r and \\xHH stand for themselves."""
    escapes = {"\\": b"\\", "t": b"\t", "n": b"\n", "r": b"\r"}
    return re.sub(rb"\\(x[0-9A-Fa-f]{2}|.)", lambda m: bytes([int(m[1][1:], 16)])
                  if m[1].startswith(b"x") else escapes[m[1].decode()], field.encode())


def _report(path):
    lines = path.read_text().split("\n")
    assert lines[0] == "file\tkey\toutput\tstatus\tidentifier\tmessage\tframes\tseconds\tfs\tpeak\tsha256"
    assert lines[-1] == ""
    return [line.split("\t") for line in lines[1:-1]]


def _matches_report(record, fields):
    """Whether a record holds what its TSV row says."""
    file, key, output, status, identifier, message, frames, seconds, fs, peak, sha256 = fields
    assert os.fsencode(record.file) == _unescape(file)
    assert os.fsencode(record.key) == _unescape(key)
    assert os.fsencode(record.output) == _unescape(output)
    assert (record.status, record.identifier, record.sha256) == (status, identifier, sha256)
    assert record.message == _unescape(message).decode("utf-8", "backslashreplace")
    assert record.frames == (int(frames) if frames else None)
    assert record.seconds == (float(seconds) if seconds else None)  # the shortest exact text
    assert record.fs == (int(fs) if fs else None)
    if record.peak is None:
        assert peak == ""
    else:
        assert peak == ("-inf" if record.peak == -numpy.inf else f"{record.peak:.2f}")
    return True


def _archive(path):
    """The matrices of an archive by key, read from the start: each entry "KEY " then the binary
    marker "\\0B", the token "FM ", the rows and the columns as a size byte 4 and a little-endian
    int32 each, then rows x columns little-endian float32."""
    data, at, matrices = path.read_bytes(), 0, {}
    while at < len(data):
        space = data.index(b" ", at)
        key = data[at:space]
        assert data[space + 1:space + 6] == b"\0BFM "
        size_rows, rows, size_columns, columns = struct.unpack_from("<bibi", data, space + 6)
        assert (size_rows, size_columns, columns) == (4, 4, 39)
        start = space + 16
        matrices[key] = numpy.frombuffer(data, "<f4", rows * columns, start).reshape(rows, 39)
        at = start + rows * columns * 4
    return matrices


def _digest(feature):
    return hashlib.sha256(numpy.ascontiguousarray(feature, "<f4")).hexdigest()


def _tree(folder):
    """Every file below folder but the engine's state, by relative path: its bytes."""
    files = {}
    for root, folders, names in os.walk(folder):
        folders[:] = [f for f in folders if f != ".mfcc39"]
        for name in names:
            path = os.path.join(root, name)
            files[os.path.relpath(path, folder)] = open(path, "rb").read()
    return files


# name: (mfcc39.corpus's options, the command's, the input: the folder or its files as paths)
OPTION_CASES = {
    "npy": ({}, ["--format", "npy"], "folder"),
    "mat on three workers": ({"format": "mat", "workers": 3}, [], "folder"),
    "ark": ({"format": "ark"}, ["--format", "ark"], "folder"),
    "second channel": ({"channel": 1, "format": "mat"}, ["--channel", "2"], "folder"),
    "peak": ({"normalise": "peak"}, ["--format", "npy", "--normalise", "peak"], "folder"),
    "shard": ({"shard": (1, 3), "format": "ark"}, ["--shard", "2/3", "--format", "ark"],
              "folder"),
    "paths and a list": ({"workers": 1}, ["--format", "npy", "--workers", "1"], "paths"),
}


@pytest.mark.parametrize("case", OPTION_CASES)
def test_the_command_bits_reports_and_digests(corpus_folder, command, tmp_path, monkeypatch,
                                              case):
    options, command_options, kind = OPTION_CASES[case]
    monkeypatch.chdir(tmp_path)
    if kind == "folder":
        source, listed = corpus_folder, corpus_folder
    else:  # every audio file, one twice: as paths for Python, as a list file for the command
        files = sorted(p for p in corpus_folder.rglob("*") if p.is_file() and p.suffix != ".txt")
        source = [*files, files[0]]
        listed = tmp_path / "corpus.list"
        # Keys relative to the corpus, not to the current folder, in both.
        options = {**options, "root": corpus_folder}
        command_options = [*command_options, "--root", str(corpus_folder)]
        listed.write_bytes(b"".join(os.fsencode(p) + b"\n" for p in source))
    # The same OUTDIR for both, as the archive's index names it absolutely: the command's outputs
    # are moved aside before Python writes its own.
    streamed = subprocess.run([command, "corpus", str(listed), "out", "--quiet", "--json",
                               *command_options], check=False, capture_output=True)
    os.rename("out", "out-command")
    records = mfcc39.corpus(source, "out", progress=False, **options)

    theirs, ours = _tree("out-command"), _tree("out")
    assert sorted(ours) == sorted(theirs) and len(ours) > 1
    for name in ours:
        assert ours[name] == theirs[name], name
    (report,) = [name for name in ours if name.endswith(".tsv")]
    rows = _report(tmp_path / "out" / report)
    assert len(rows) == len(records) and all(map(_matches_report, records, rows))
    # The command's JSON lines hold the same records, their texts by the stream's rule.
    file_records = [r for r in json_lines.records(streamed.stdout) if r["type"] == "file"]
    assert len(file_records) == len(records)
    for streamed_record, record, fields in zip(file_records, records, rows):
        assert streamed_record == {
            "type": "file", **record._asdict(),
            "file": json_lines.stream_text(os.fsencode(record.file)),
            "key": json_lines.stream_text(os.fsencode(record.key)),
            "output": json_lines.stream_text(os.fsencode(record.output)),
            "message": json_lines.stream_text(_unescape(fields[5]))}
    taken = {r.file for r in records}  # relative to the folder walked, or to the root
    expected = {name for name, made in LAYOUT.items() if not name.endswith(".txt")}
    if "shard" not in options:
        assert taken == expected
    # Each file's status; the file listed twice is done once and reported again as a duplicate.
    second = options.get("channel", 0) == 1
    duplicates = [i for i, r in enumerate(records) if r.identifier == "mfcc39:duplicateInput"]
    assert len(duplicates) == (1 if kind == "paths" else 0)
    for i in duplicates:
        assert records[i].file == records[i - 1].file == os.path.relpath(source[-1], corpus_folder)
    archived = options.get("format") == "ark"
    for i, record in enumerate(records):
        name = record.file
        if i in duplicates:
            expected = ("failed", "mfcc39:duplicateInput")
        elif name == "bad.wav":
            expected = ("failed", "mfcc39:badFile")
        elif archived and name.startswith("caf"):
            expected = ("failed", "mfcc39:badKey")  # no whitespace or Latin-1 in an index
        elif name in ("short.wav", "mono.wav") and second:
            expected = ("failed", "mfcc39:badChannel")
        else:
            expected = ("short" if name == "short.wav" else "ok", "")
        assert (record.status, record.identifier) == expected, record
        if record.status == "short":
            assert record.sha256 == hashlib.sha256(b"").hexdigest(), "the digest of no bytes"

    matrices = _archive(tmp_path / "out" / "mfcc39_corpus_shard_2_of_3.ark"
                        if "shard" in options else tmp_path / "out" / "mfcc39_corpus.ark") \
        if options.get("format") == "ark" else {}
    checked = 0
    for record in records:
        if record.status != "ok":
            continue
        if options.get("format") == "ark":
            assert record.key == os.path.splitext(record.file)[0]
            stored = matrices[os.fsencode(record.key)]
        elif options.get("format") == "mat":
            stored = scipy.io.loadmat(os.path.join("out", record.output))["feature"].T
        else:
            stored = numpy.load(os.path.join("out", record.output))
        wave, fs = mfcc39.read(os.path.join(corpus_folder, record.file), options.get("channel", 0),
                               normalise=options.get("normalise", "none"))
        assert stored.shape == (record.frames, 39) and fs == record.fs
        assert _digest(stored) == _digest(mfcc39.features(wave, fs)) == record.sha256
        checked += 1
    assert checked >= 2


def test_a_rerun_skips_what_is_up_to_date_and_reports_it_fully(corpus_folder, command, tmp_path,
                                                               monkeypatch):
    monkeypatch.chdir(tmp_path)
    first = mfcc39.corpus(corpus_folder, "out", progress=False)
    again = mfcc39.corpus(corpus_folder, "out", progress=False)
    for before, after in zip(first, again):
        assert after == before._replace(status="skipped" if before.status == "ok"
                                        else before.status)
    # A run of the command goes on from what Python made, and the other way round.
    made = subprocess.run([command, "corpus", str(corpus_folder), "out", "--format", "npy"],
                          capture_output=True, text=True)
    assert f"0 ok, {sum(r.status == 'ok' for r in first)} skipped" in made.stderr
    redone = mfcc39.corpus(corpus_folder, "out", progress=False, overwrite=True)
    assert [r.status for r in redone] == [r.status for r in first]
    assert [r.sha256 for r in redone] == [r.sha256 for r in first]


def test_names_that_are_not_utf8_and_paths_of_every_kind(corpus_folder, tmp_path):
    (name,) = [n for n in os.listdir(corpus_folder) if n.startswith("caf")]
    path = os.path.join(corpus_folder, name)
    single = mfcc39.corpus(path, tmp_path / "one", progress=False)
    as_bytes = mfcc39.corpus([os.fsencode(path)], os.fsencode(tmp_path / "two"), progress=False)
    (record,) = single
    assert record.file == name and record.status == "ok"
    assert os.path.exists(tmp_path / "one" / record.output)
    assert as_bytes[0].sha256 == record.sha256
    assert os.path.exists(tmp_path / "one" / os.fsdecode(b"caf\xe9 tab\\name.npy"))


def test_bad_options_and_unusable_folders(tmp_path):
    wav = tmp_path / "x.wav"
    scipy.io.wavfile.write(wav, 8000, numpy.zeros(800, numpy.int16))
    fifo = tmp_path / "pipe"
    os.mkfifo(fifo)
    empty_list = tmp_path / "empty.list"
    empty_list.write_text("# nothing\n\n")
    no_audio = tmp_path / "no audio"
    no_audio.mkdir()
    (no_audio / "talk.m4a").write_bytes(b"x")
    out = tmp_path / "out"
    cases = [
        (dict(format="wav"), ValueError, "format must be 'mat', 'npy' or 'ark', not 'wav'"),
        (dict(format=1), TypeError, "format must be 'mat', 'npy' or 'ark', not int"),
        (dict(normalise="max"), ValueError, "normalise must be 'none' or 'peak', not 'max'"),
        (dict(channel=-1), ValueError, "channel is -1: it must be 0 or more"),
        (dict(channel=True), TypeError, "channel must be an integer or 'mean', not bool"),
        (dict(workers=0), ValueError, "workers is 0: it must be 1 or more, or None for every "
                                      "processor this process may run on"),
        (dict(workers=2.0), TypeError, "workers must be an integer, not float"),
        (dict(workers=True), TypeError, "workers must be an integer, not bool"),
        (dict(shard=(3, 3)), ValueError, "shard is (3, 3): it must be (k, n) with 0 <= k < n, "
                                         "shard k of n counted from 0"),
        (dict(shard=(-1, 2)), ValueError, "shard is (-1, 2): "),
        (dict(shard=(0, 0)), ValueError, "shard is (0, 0): "),
        (dict(shard=(0,)), TypeError, "shard must be a pair (k, n) of integers, not (0,)"),
        (dict(shard=5), TypeError, "shard must be a pair (k, n) of integers, not 5"),
        (dict(shard=(True, 2)), TypeError, "shard's k must be an integer, not bool"),
        (dict(shard=(0, 2.0)), TypeError, "shard's n must be an integer, not float"),
        (dict(input=tmp_path / "missing"), OSError,
         f"the input must be a folder, a list file or an audio file: '{tmp_path / 'missing'}': "
         f"No such file or directory"),
        (dict(input=fifo), OSError, f"the input must be a folder, a list file or an audio file: "
                                    f"'{fifo}' is none of them"),
        (dict(input=empty_list), OSError, f"the list '{empty_list}' names no file"),
        (dict(input=no_audio), mfcc39.NoFilesError,
         f"no audio file in '{no_audio}' (1 .m4a file left out): a folder's files are taken by "
         f"their extension, in any letter case: wav, flac, "),
        (dict(input=[]), ValueError, "input is an empty sequence: it must name at least one file"),
        (dict(input=5), TypeError, "input must be a path (str, bytes or os.PathLike) or a "
                                   "sequence of paths, not int"),
        (dict(input=[wav, 5]), TypeError, "input's path must be a path (str, bytes or "
                                          "os.PathLike), not int"),
        (dict(input=f"{wav}\0"), ValueError, "input "),
        (dict(outdir=wav), OSError, f"cannot use the output folder: '{wav}' is not a folder"),
        (dict(outdir=f"{out}\0"), ValueError, "outdir "),
    ]
    for arguments, error, message in cases:
        arguments = {"input": wav, "outdir": out, "progress": False, **arguments}
        with pytest.raises(error) as raised:
            mfcc39.corpus(**arguments)
        assert type(raised.value) is error and str(raised.value).startswith(message), arguments
    assert not out.exists()  # nothing was begun
    with pytest.raises(FileNotFoundError) as raised:
        mfcc39.corpus(no_audio, out, progress=False)
    assert raised.value.identifier == "mfcc39:noFiles"


def test_quiet_files_warn_once_and_their_records_say_why(tmp_path):
    # A file at full scale, one at -30 dBFS: the quiet one's features are those of its 8 bits.
    values = numpy.round(numpy.sin(numpy.arange(16000) * 0.05) * 32767).astype(numpy.int16)
    (tmp_path / "in").mkdir()
    scipy.io.wavfile.write(tmp_path / "in" / "loud.wav", 16000, values)
    scipy.io.wavfile.write(tmp_path / "in" / "quiet.wav", 16000, (values / 31.6).astype(numpy.int16))
    with pytest.warns(mfcc39.QuietAudioWarning, match=r"^1 file is quiet: ") as caught:
        records = mfcc39.corpus(tmp_path / "in", tmp_path / "out", progress=False)
    assert len(caught) == 1
    by_name = {os.path.basename(r.file): r for r in records}
    assert by_name["loud.wav"].message == ""
    assert by_name["quiet.wav"].message.startswith("quiet (mfcc39:quietAudio): its peak, -30.")
    wave, fs = mfcc39.read(tmp_path / "in" / "quiet.wav")
    with pytest.warns(mfcc39.QuietAudioWarning, match='normalise="peak"'):
        feature = mfcc39.features(wave, fs)
    numpy.testing.assert_array_equal(numpy.load(tmp_path / "out" / by_name["quiet.wav"].output),
                                     feature)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        mfcc39.corpus(tmp_path / "in", tmp_path / "peak", normalise="peak", progress=False)
        mfcc39.features(*mfcc39.read(tmp_path / "in" / "quiet.wav", normalise="peak"))


def test_a_run_that_redoes_another_runs_outputs_warns_that_its_report_is_removed(tmp_path):
    (tmp_path / "in").mkdir()
    for i in range(4):
        values = numpy.arange(3200, dtype=numpy.int64) * (i + 3) % 20000 - 10000
        scipy.io.wavfile.write(tmp_path / "in" / f"f{i}.wav", 16000, values.astype(numpy.int16))
    out = tmp_path / "out"
    full = mfcc39.corpus(tmp_path / "in", out, format="npy", progress=False)
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # the same options: every output up to date, none redone
        mfcc39.corpus(tmp_path / "in", out, format="npy", shard=(0, 2), progress=False)
    assert (out / "mfcc39_corpus.tsv").exists()
    removed = r"^the report {} of another run is removed: 2 of its outputs were redone$"
    with pytest.warns(UserWarning, match=removed.format(r"mfcc39_corpus\.tsv")):
        mfcc39.corpus(tmp_path / "in", out, format="npy", shard=(0, 2), normalise="peak",
                      progress=False)
    assert not (out / "mfcc39_corpus.tsv").exists()
    with pytest.warns(UserWarning, match=removed.format(r"mfcc39_corpus_shard_1_of_2\.tsv")):
        again = mfcc39.corpus(tmp_path / "in", out, format="npy", progress=False)
    assert [r.status for r in again] == ["ok", "skipped", "ok", "skipped"]
    assert [r.sha256 for r in again] == [r.sha256 for r in full]
    for record in again:
        assert _digest(numpy.load(out / record.output)) == record.sha256


def test_progress_lines_without_tqdm(corpus_folder, tmp_path, monkeypatch, capsys):
    monkeypatch.setitem(sys.modules, "tqdm", None)  # its import now fails
    monkeypatch.chdir(tmp_path)
    records = mfcc39.corpus(corpus_folder, "out")
    total = len(records)
    lines = capsys.readouterr().err.splitlines()
    assert lines[-1].startswith("mfcc39: 9 ok, 0 skipped, 1 short, 1 failed; ")
    assert lines[-1].endswith("; report out/mfcc39_corpus.tsv")
    # By the audio that the files' headers declare.
    progress = [re.fullmatch(rf"mfcc39: (\d+) of {total} files, \d+\.\d{{3}} of \d+\.\d{{3}} h of "
                             rf"audio(, \d+ times real time(, .+ left)?)?", line)
                for line in lines[:-1]]
    assert progress and all(progress), lines
    done = [int(match[1]) for match in progress]
    assert done == sorted(done) and done[-1] == total and len(done) <= 11  # a line a tenth

    class Terminal(io.StringIO):
        def isatty(self):
            return True

    terminal = Terminal()
    monkeypatch.setattr(sys, "stderr", terminal)
    mfcc39.corpus(corpus_folder, "out2")
    # In place: each line after a carriage return, one line feed once the line is done, then the
    # summary.
    shown, summary = terminal.getvalue().rstrip("\n").rsplit("\n", 1)
    assert shown.startswith("\rmfcc39: ") and shown.count("\r") >= 1 and "\n" not in shown
    assert re.search(rf"\rmfcc39: {total} of {total} files, [^\r]*$", shown)
    assert summary.startswith("mfcc39: 9 ok")


def test_progress_bar_with_tqdm_and_none_when_asked(corpus_folder, tmp_path, monkeypatch, capsys):
    pytest.importorskip("tqdm")
    monkeypatch.chdir(tmp_path)
    total = len(mfcc39.corpus(corpus_folder, "out"))
    shown = capsys.readouterr().err
    # A bar of seconds of audio, whose rate is the times real time; the files beside it.
    assert f"{total}/{total}" in shown and "s/s" in shown
    mfcc39.corpus(corpus_folder, "out", progress=False, overwrite=True)
    assert capsys.readouterr().err == ""


@pytest.fixture(scope="module")
def slow_corpus(tmp_path_factory):
    """60 names of one 2 s file at 1 MHz (hard links), whose features take tens of milliseconds
    each, so that a run lasts for many of the engine's ticks."""
    folder = tmp_path_factory.mktemp("slow")
    rate = 1_000_000
    samples = numpy.random.default_rng(RNG_SEED).integers(0, 256, 2 * rate).astype(numpy.uint8)
    scipy.io.wavfile.write(folder / "one.wav", rate, samples)
    corpus = folder / "corpus"
    corpus.mkdir()
    for i in range(60):
        os.link(folder / "one.wav", corpus / f"f{i:02d}.wav")
    expected = mfcc39.features(mfcc39.read(folder / "one.wav")[0], rate)
    return corpus, expected


def _with_shim(**actions):
    """The environment of a Python that preloads the fault shim (tests/support/fault_shim.cpp),
    which acts when a named file is first opened, whatever the machine's speed."""
    environment = dict(os.environ, LD_PRELOAD=os.environ["MFCC39_FAULT_SHIM"])
    environment.update({f"MFCC39_SHIM_{action}": value for action, value in actions.items()})
    return environment


HELD = textwrap.dedent("""
    import os, sys, threading, time, mfcc39
    marker = sys.argv[3]

    def release():
        # Python code, which runs only while the engine does not hold the GIL: the engine waits
        # in the opening of f05.wav until this marker exists.
        while not os.path.exists(marker + ".held"):
            time.sleep(0.001)
        open(marker, "w").close()

    threading.Thread(target=release, daemon=True).start()
    records = mfcc39.corpus(sys.argv[1], sys.argv[2], workers=1, progress=False)
    print(len(records), os.path.exists(marker + ".timedout"))
    """)


def test_the_engine_runs_without_the_gil(slow_corpus, tmp_path):
    # The engine holds the run in the opening of one file until a Python thread has run; had it
    # kept the GIL, the thread could not, and the hold would end by its timeout instead.
    corpus, _ = slow_corpus
    marker = tmp_path / "released"
    run = subprocess.run([sys.executable, "-c", HELD, str(corpus), str(tmp_path / "out"),
                          str(marker)], capture_output=True, text=True, timeout=600,
                         env=_with_shim(HOLD=f"f05.wav:{marker}"))
    assert run.returncode == 0, run.stderr
    assert run.stdout == "60 False\n", run.stdout


INTERRUPTED = textwrap.dedent("""
    import sys
    sys.modules["tqdm"] = None  # the engine's own lines, whose last is the summary
    import mfcc39
    try:
        mfcc39.corpus(sys.argv[1], sys.argv[2], workers=2, progress=sys.argv[3] == "shown")
    except KeyboardInterrupt:
        print("KeyboardInterrupt", flush=True)
        sys.exit(3)
    print("finished")
    """)


@pytest.mark.parametrize("progress", ["shown", "hidden"])
def test_ctrl_c_stops_cleanly(slow_corpus, tmp_path, progress):
    corpus, expected = slow_corpus
    out = tmp_path / "out"
    # Ctrl-C comes as the eleventh file is opened, when the other thread may have taken the
    # twelfth: no file after those is begun, and of those begun (two at a time at most) those that
    # end are done. Shown progress reads each header when the plan is made: the file's decoding
    # is its second opening.
    run = subprocess.run([sys.executable, "-c", INTERRUPTED, str(corpus), str(out), progress],
                         capture_output=True, text=True, timeout=600,
                         env=_with_shim(SIGNAL=f"f10.wav:{int(signal.SIGINT)}",
                                        OPENING="2" if progress == "shown" else "1"))
    assert run.returncode == 3 and run.stdout == "KeyboardInterrupt\n", run.stderr
    done = sorted(path.name for path in out.glob("*.npy"))
    assert 9 <= len(done) <= 12 and done[-1] <= "f11.npy", done
    # Shown progress ends with the summary, the files not done counted, before the exception.
    if progress == "shown":
        assert run.stderr.splitlines()[-1].startswith(
            f"mfcc39: {len(done)} ok, 0 skipped, 0 short, 0 failed, {60 - len(done)} not done; "
        ), run.stderr
    else:
        assert run.stderr == ""

    # Nothing half-written under a final name, no temporary file left, the report of what was done.
    leftovers = [name for _, _, names in os.walk(out) for name in names if name.endswith(".part")]
    assert leftovers == []
    rows = _report(out / "mfcc39_corpus.tsv")
    outputs = sorted(out.glob("*.npy"))
    assert 0 < len(rows) == len(outputs) < 60
    assert {row[2] for row in rows} == {path.name for path in outputs}
    for path in outputs:
        assert numpy.load(path).tobytes() == expected.tobytes(), path
    # A rerun goes on from there.
    records = mfcc39.corpus(corpus, out, progress=False)
    assert sum(r.status == "skipped" for r in records) == len(rows)
    assert sum(r.status == "ok" for r in records) == 60 - len(rows)
    assert all(numpy.load(path).tobytes() == expected.tobytes() for path in out.glob("*.npy"))


# A stand-in tqdm that tells each call of the bar on standard output, as a line of JSON.
FAKE_TQDM = textwrap.dedent("""
    import json, sys

    class tqdm:
        def __init__(self, total, **options):
            self.n, self.total = 0, total
            self._say("made", unit=options.get("unit"))

        def _say(self, what, **more):
            print(json.dumps(dict(what=what, n=self.n, total=self.total, **more)), flush=True)

        def set_postfix_str(self, text, refresh=True):
            self.postfix = text

        def update(self, step):
            self.n += step
            self._say("update", postfix=self.postfix)

        def close(self):
            self._say("close")
    """)

BAR_RUN = textwrap.dedent("""
    import sys, mfcc39
    mfcc39.corpus(sys.argv[1], sys.argv[2], workers=1)
    """)


def _nine_short_and_one_long(tmp_path):
    """Nine files of a second, then one of thirty: 39 s of audio, three quarters in the last."""
    corpus = tmp_path / "corpus"
    corpus.mkdir()
    for i in range(9):
        scipy.io.wavfile.write(corpus / f"f{i:02d}.wav", 16000, numpy.zeros(16000, numpy.int16))
    scipy.io.wavfile.write(corpus / "long.wav", 16000, numpy.zeros(30 * 16000, numpy.int16))
    return corpus


def test_the_bar_advances_by_audio_and_moves_while_a_long_file_is_held(tmp_path):
    # The long file held as it is opened to be decoded: the bar's total is the 39 s the headers
    # declare, it stands at 9 s, and it is told again and again.
    corpus = _nine_short_and_one_long(tmp_path)
    (tmp_path / "tqdm").mkdir()
    (tmp_path / "tqdm" / "__init__.py").write_text("")
    (tmp_path / "tqdm" / "auto.py").write_text(FAKE_TQDM)
    release = tmp_path / "release"
    environment = _with_shim(HOLD=f"long.wav:{release}", OPENING="2")
    environment["PYTHONPATH"] = os.pathsep.join([str(tmp_path), environment["PYTHONPATH"]])
    run = subprocess.Popen([sys.executable, "-c", BAR_RUN, str(corpus), str(tmp_path / "out")],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                           env=environment)
    try:
        said = [json.loads(run.stdout.readline())]
        assert said[0] == dict(what="made", n=0, total=39.0, unit="s")
        while sum(1 for s in said if s["what"] == "update" and s["n"] == 9.0) < 3:
            line = run.stdout.readline()
            assert line, "the run ended before the long file"
            said.append(json.loads(line))
        assert said[-1]["postfix"].startswith("9/10 files, ")
        release.touch()
        said += [json.loads(line) for line in run.stdout]
    finally:
        release.touch()
        run.wait(timeout=600)
    assert run.returncode == 0
    positions = [s["n"] for s in said if s["what"] == "update"]
    assert positions == sorted(positions) and positions[-1] == 39.0
    assert said[-1]["what"] == "close"


def test_a_real_bar_is_redrawn_while_a_long_file_is_held(tmp_path):
    # tqdm itself, which skips a redraw that adds nothing unless told otherwise: held at the long
    # file, the bar at 9 of 39 s is drawn again and again (its clock goes on), never frozen.
    pytest.importorskip("tqdm")
    corpus = _nine_short_and_one_long(tmp_path)
    release = tmp_path / "release"
    run = subprocess.Popen([sys.executable, "-c", BAR_RUN, str(corpus), str(tmp_path / "out")],
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                           env=_with_shim(HOLD=f"long.wav:{release}", OPENING="2"))
    shown = b""
    try:
        while shown.count(b" 9.00/39.0 ") < 4:
            more = os.read(run.stderr.fileno(), 65536)
            assert more, f"the bar stood still while the long file was held: {shown!r}"
            shown += more
        release.touch()
        shown += run.stderr.read()
    finally:
        release.touch()
        run.wait(timeout=600)
    assert run.returncode == 0, shown
    frames = shown.decode().split("\r")
    assert any(" 39.0/39.0 " in frame and "10/10 files" in frame for frame in frames), frames[-3:]


FORKED = textwrap.dedent("""
    import os, select, subprocess, sys, threading, time, mfcc39
    corpus, out, marker, lifetime = sys.argv[1:5]
    first = threading.Thread(target=mfcc39.corpus, args=(corpus, out),
                             kwargs=dict(workers=1, progress=False))
    first.start()
    while not os.path.exists(marker + ".held"):  # the run is held where the case says
        time.sleep(0.001)
    # Released by a process of its own a moment later: a fork that waits for the held thread
    # could not release it (fork holds Python's lock).
    subprocess.Popen(["sh", "-c", 'sleep 0.5; touch "$0"', marker])
    wake, wait = os.pipe()
    child = os.fork()
    if child == 0:  # a worker that lives on, doing nothing of the engine's, for a while at most
        os.close(wait)
        select.select([wake], [], [], float(lifetime))
        os._exit(0)
    os.close(wake)
    first.join()
    # The parent's next run into the same folder, while the child lives.
    try:
        records = mfcc39.corpus(corpus, out, progress=False)
    finally:
        lived = os.waitpid(child, os.WNOHANG) == (0, 0)
        os.close(wait)
        if lived:
            os.waitpid(child, 0)
    print(sorted({r.status for r in records}), lived)
    """)
# Far longer than a run of skips takes: a child that keeps a lock, which the next run waits for,
# ends by then, and the next run finds it gone.
CHILD_LIFETIME_SECONDS = 120


# Where the shim holds the first run when it forks: in the opening of a file, the run's locks
# held; and just after the open of a lock's file, before the run has it.
@pytest.mark.parametrize("hold", ["HOLD=f05.wav", "HOLD_OPENED=mfcc39_corpus.lock",
                                  "HOLD_OPENED=claims.lock"])
def test_a_forked_child_holds_no_lock_of_its_parents_run(slow_corpus, tmp_path, hold):
    corpus, _ = slow_corpus
    marker = tmp_path / "released"
    action, name = hold.split("=")
    run = subprocess.run([sys.executable, "-c", FORKED, str(corpus), str(tmp_path / "out"),
                          str(marker), str(CHILD_LIFETIME_SECONDS)], capture_output=True,
                         text=True, timeout=600, env=_with_shim(**{action: f"{name}:{marker}"}))
    assert run.returncode == 0, run.stderr
    assert run.stdout == "['skipped'] True\n", run.stdout
    assert not (tmp_path / "released.timedout").exists()
