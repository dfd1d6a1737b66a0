"""What the tests of the command mfcc39 share: the command, audio files written from integers the
test chose, the extraction's own block for them, and readers of the outputs written from the
formats' descriptions rather than by the code under test."""

import contextlib
import hashlib
import os
import pathlib
import shutil
import struct
import subprocess
import tempfile

import numpy
import scipy.io.wavfile

FEATURES = 39
# A run of a small corpus ends in seconds; a hang is caught by this.
RUN_TIMEOUT_SECONDS = 120


def command():
    return os.environ["MFCC39_COMMAND"]


def run(args, timeout=RUN_TIMEOUT_SECONDS, **kwargs):
    """The command with these arguments, its output and status captured."""
    return subprocess.run([command(), *map(os.fsdecode, args)], capture_output=True,
                          timeout=timeout, **kwargs)


def spread_ints(count, seed=0, low=-32768, high=32767):
    """Deterministic integers spread over low ... high, as int64."""
    k = numpy.arange(count, dtype=numpy.int64) + seed
    span = high - low + 1
    return (k * 7919 + numpy.floor(k ** 1.5).astype(numpy.int64) + seed * 104729) % span + low


def write_wav16(path, values, rate=16000):
    """A 16-bit PCM WAV of these integers (a column, or one column per channel), by scipy."""
    path = pathlib.Path(path)
    path.parent.mkdir(parents=True, exist_ok=True)
    scipy.io.wavfile.write(os.fsdecode(path), rate, numpy.asarray(values, dtype=numpy.int16))
    return path


def top_bytes(values, bits=16):
    """The 8-bit samples of b-bit PCM values: floor(v / 2^(b - 8))."""
    return numpy.floor_divide(numpy.asarray(values, dtype=numpy.int64), 1 << (bits - 8))


def make_corpus(folder, names, seconds=(0.3, 0.7), rate=16000):
    """16-bit WAV files at these relative names (bytes or text), each of its own integers and
    length between the two durations; their values by name."""
    folder = pathlib.Path(folder)
    values = {}
    low, high = seconds
    for i, name in enumerate(names):
        count = int(rate * (low + (high - low) * ((i * 37) % 11) / 10))
        v = spread_ints(count, seed=i + 1)
        write_wav16(folder / os.fsdecode(name), v, rate)
        values[name] = v
    return values


def digest(features):
    """The SHA-256 rule: the features as little-endian float32 in frame order."""
    return hashlib.sha256(numpy.ascontiguousarray(features, "<f4").tobytes()).hexdigest()


def unescape(field):
    """The bytes of a report field: \\\\, \\t, \\n, \\r and \\xHH undone."""
    out = bytearray()
    data = field.encode("utf-8")
    i = 0
    simple = {ord("\\"): b"\\", ord("t"): b"\t", ord("n"): b"\n", ord("r"): b"\r"}
    while i < len(data):
        if data[i] != ord("\\"):
            out.append(data[i])
            i += 1
        elif data[i + 1] == ord("x"):
            out.append(int(data[i + 2:i + 4], 16))
            i += 4
        else:
            out += simple[data[i + 1]]
            i += 2
    return bytes(out)


def read_report(path):
    """The report's rows as dicts of its columns; file, key and output as bytes."""
    lines = pathlib.Path(path).read_text(encoding="utf-8").split("\n")
    assert lines[-1] == "", "the report ends with a line feed"
    header = lines[0].split("\t")
    assert header == ["file", "key", "output", "status", "identifier", "message", "frames", "seconds",
                      "fs", "peak", "sha256"]
    rows = []
    for line in lines[1:-1]:
        fields = line.split("\t")
        assert len(fields) == len(header), line
        row = dict(zip(header, fields))
        row["file"] = unescape(row["file"])
        row["key"] = unescape(row["key"])
        row["output"] = unescape(row["output"])
        row["message"] = unescape(row["message"]).decode("utf-8", "replace")
        rows.append(row)
    return rows


def read_ark(path):
    """Every entry of a binary archive of float matrices, from the format's description: the key,
    a space, "\\0B", "FM ", the rows and the columns each as a byte 4 and a little-endian int32,
    then rows x columns little-endian float32. A list of (key, offset of its "\\0B", matrix)."""
    data = pathlib.Path(path).read_bytes()
    entries = []
    at = 0
    while at < len(data):
        space = data.index(b" ", at)
        key = data[at:space].decode("utf-8")
        header = data[space + 1:space + 1 + 15]
        assert header[:5] == b"\0BFM ", f"entry {key} at {at}: {header!r}"
        assert header[5] == 4 and header[10] == 4
        rows, = struct.unpack("<i", header[6:10])
        columns, = struct.unpack("<i", header[11:15])
        start = space + 1 + 15
        count = rows * columns
        matrix = numpy.frombuffer(data, "<f4", count, start).reshape(rows, columns)
        assert len(data) >= start + 4 * count, f"entry {key} is cut short"
        entries.append((key, space + 1, matrix))
        at = start + 4 * count
    return entries


def read_scp(path):
    """The index's lines as (key, archive path, offset): the offset names the entry's "\\0B",
    just past its key and space."""
    entries = []
    for line in pathlib.Path(path).read_text(encoding="utf-8").splitlines():
        key, specifier = line.split(" ", 1)
        archive, offset = specifier.rsplit(":", 1)
        entries.append((key, archive, int(offset)))
    return entries


def matrices_by_index(index):
    """The matrices an index names, each read where its line says: in the archive at the path it
    gives, at its offset; as a reader of the index alone finds them."""
    matrices = {}
    for key, archive, offset in read_scp(index):
        with open(archive, "rb") as data:
            data.seek(offset - len(key) - 1)
            assert data.read(len(key) + 1) == key.encode() + b" ", f"{key} at {offset}"
            header = data.read(15)
            assert header[:5] == b"\0BFM " and header[5] == 4 and header[10] == 4
            rows, = struct.unpack("<i", header[6:10])
            columns, = struct.unpack("<i", header[11:15])
            values = data.read(4 * rows * columns)
            assert len(values) == 4 * rows * columns, f"entry {key} is cut short"
        assert key not in matrices, f"{key} indexed twice"
        matrices[key] = numpy.frombuffer(values, "<f4").reshape(rows, columns)
    return matrices


def indexed_matrices(outdir, name="mfcc39_corpus"):
    """The matrices that the index names, each read at its offset in the archive its line names:
    what a reader of the index finds, whatever the archive holds past them."""
    index = pathlib.Path(outdir) / f"{name}.scp"
    return matrices_by_index(index) if index.exists() else {}


def archives_of(outdir, name="mfcc39_corpus"):
    """The plan's archives in OUTDIR: NAME.ark, and NAME.TOKEN.ark for one written anew."""
    outdir = pathlib.Path(outdir)
    return sorted(p for p in outdir.iterdir() if p.name == f"{name}.ark" or (
        p.name.startswith(f"{name}.") and p.name.endswith(".ark")
        and len(p.name) == len(name) + 1 + 16 + 4))


def ark_matrices(outdir, name="mfcc39_corpus"):
    """The archive's matrices by key, after checking that its index names every entry once, at
    its offset, in the one archive of the plan in OUTDIR."""
    outdir = pathlib.Path(outdir)
    index = read_scp(outdir / f"{name}.scp")
    archives = archives_of(outdir, name)
    assert len(archives) == 1, f"one archive of {name}, the one its index names: {archives}"
    entries = read_ark(archives[0])
    keys = [key for key, _, _ in index]
    assert len(keys) == len(set(keys)), f"a key indexed twice: {keys}"
    assert sorted(keys) == sorted(key for key, _, _ in entries), "archive and index differ"
    at = {offset: (key, matrix) for key, offset, matrix in entries}
    matrices = {}
    for key, archive, offset in index:
        assert archive == os.path.abspath(archives[0])
        assert at[offset][0] == key
        matrices[key] = at[offset][1]
    return matrices


def temporary_files(folder):
    """The engine's temporary files anywhere below the folder."""
    return [p for p in pathlib.Path(folder).rglob("*") if p.name.endswith(".part")]


def snapshot(folder):
    """Every file below the folder but the engine's own state, with its bytes."""
    folder = pathlib.Path(folder)
    return {p.relative_to(folder): p.read_bytes() for p in sorted(folder.rglob("*"))
            if p.is_file() and ".mfcc39" not in p.relative_to(folder).parts}


# The opening of a file that a corpus run showing its progress decodes it in: its first reads its
# header, when the plan is made (the shim's MFCC39_SHIM_OPENING).
DECODING = "2"


def shim_environment(**actions):
    """The environment with the fault shim preloaded (tests/support/fault_shim.cpp) and its
    actions set, e.g. SIGNAL="f20.wav:2": the shim acts when the named file is first opened (or,
    with OPENING=DECODING, opened to be decoded), at a point of the run that no machine's speed
    moves."""
    environment = dict(os.environ, LD_PRELOAD=os.environ["MFCC39_FAULT_SHIM"])
    for action, value in actions.items():
        environment[f"MFCC39_SHIM_{action}"] = value
    return environment


@contextlib.contextmanager
def scratch_for_nobody():
    """A folder outside the test's own (which only root may enter), that other users can reach,
    with a copy of the command in it (the build tree may lie where they cannot go)."""
    folder = pathlib.Path(tempfile.mkdtemp(prefix="mfcc39-nobody-"))
    try:
        folder.chmod(0o755)
        shutil.copy(command(), folder / "mfcc39")
        yield folder
    finally:
        for path in [folder, *folder.rglob("*")]:
            if path.is_dir() and not path.is_symlink():
                path.chmod(0o755)
        shutil.rmtree(folder)
