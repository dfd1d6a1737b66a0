"""Whole corpora on the engine: every audio file of a folder, a list file or a sequence of paths
to feature files, on every core, with the report as records."""

import os
import sys
import warnings
from typing import NamedTuple, Optional

from . import _arguments
from ._core import QuietAudioWarning

_SECONDS_PER_HOUR = 3600.0
_COLUMNS = 80  # a terminal's customary width, where it does not tell its own


class NoFilesError(FileNotFoundError):
    """An input folder that holds no audio file: a folder's files are taken by their extension,
    which the message names, with how many files of other extensions were left out. Its
    identifier, mfcc39:noFiles, is the command's and Octave's for the same folder."""

    identifier = "mfcc39:noFiles"


class CorpusRecord(NamedTuple):
    """One file's row of a corpus report: the columns of the report's TSV.

    Attributes
    ----------
    file : str
        The file's path relative to the input's root (the folder walked, a
        list file's folder, or `root`), or its absolute path when it lies
        outside the root; os.fsdecode of its bytes.
    key : str
        The file's key: its relative path without the extension (with it
        for ``keep_extension=True``); the archive's index names its matrix
        by it. Empty when the file has none (a folder that could not be
        read).
    output : str
        The feature file written or kept, relative to `outdir`; for 'ark'
        the archive's name (the index gives each entry's offset). Empty
        when there is none.
    status : str
        'ok', 'skipped' (up to date from an earlier run with the same
        options), 'short' (shorter than one frame: no output) or 'failed'.
    identifier : str
        For a failure, its identifier (mfcc39:badFile, mfcc39:badChannel,
        mfcc39:writeFailed, ...); else empty.
    message : str
        For a failure, what went wrong; else a note (a file shorter than
        its header declares), or empty.
    frames : int or None
        T, the rows of the features; None when not known.
    seconds : float or None
        The audio's duration; None when not known.
    fs : int or None
        The sampling rate in hertz; None when not known.
    peak : float or None
        The largest absolute sample in dB full scale, -inf for silence
        (the TSV rounds it to 0.01 dB); None when not known.
    sha256 : str
        The SHA-256 of the features as little-endian float32 in frame
        order, in hexadecimal (for a file shorter than one frame, that of
        no bytes, as hashing its empty array gives); empty for a failure.
    """

    file: str
    key: str
    output: str
    status: str
    identifier: str
    message: str
    frames: Optional[int]
    seconds: Optional[float]
    fs: Optional[int]
    peak: Optional[float]
    sha256: str


def corpus(input, outdir, *, format=None, channel=0, normalise="none", workers=None,
           shard=None, overwrite=False, progress=True, root=None, keep_extension=False):
    """Compute the features of every audio file of a corpus into feature files, on every core.

    Parameters
    ----------
    input : str, bytes, os.PathLike or a sequence of them
        A folder, walked recursively for files with an audio extension in
        any letter case (wav, flac, ogg, opus, mp3, aiff, caf, sph, ...;
        each folder walked once, where it really is when a symlink leads
        to it too; a folder without one raises NoFilesError); a list file, one path a line
        relative to the list's own folder (blank lines and lines starting
        with # skipped, CRLF line ends and a byte-order mark tolerated); a
        single audio file, a corpus of one; a sequence of paths, each an
        audio file whatever its extension; or a data directory, a folder
        holding wav.scp (or wav.scp itself), with segments, utt2spk and
        spk2utt when there, as ``mfcc39 corpus`` reads it (its paths relative
        to the current folder, its commands run by /bin/sh -c; START and
        END of segments become samples round(START * fs) ... round(END *
        fs) - 1, rounded half to even). Its lines are checked first: a bad
        one raises OSError naming its file and line.
    outdir : str, bytes or os.PathLike
        The folder for the feature files and the report, made if missing.
        Each output lies there at its file's key (its path relative to the
        root, without the extension) with .npy or .mat appended.
    format : {'npy', 'mat', 'ark'}, optional
        The default is 'npy', and 'ark' for a data directory.
        'npy': T x 39 little-endian float32 per file. 'mat': a MAT-file per
        file with the variables feature (39 x T single), fs, first, window,
        shift and source. 'ark': one archive of T x 39 float matrices per
        run or shard, NAME.ark, and its index NAME.scp of ``key path:offset``
        lines, which recognisers' recipes read; one written anew is
        NAME.TOKEN.ark, the old one removed, so that an older copy of the
        index fails rather than read another matrix.
    channel : int or 'mean', default 0
        The channel to read, counted from 0 as in `read`, or 'mean': the
        mean of every channel, by `read`'s rule.
    normalise : {'none', 'peak'}, default 'none'
        'peak' scales each file so that its largest sample reaches full
        scale before the conversion (a second decoding pass).
    workers : int, optional
        Threads, 1 or more; None for every processor this process may run
        on (its CPU affinity, which Slurm and taskset set).
    shard : (int, int), optional
        (k, n): only files k, k + n, k + 2n, ... of the sorted list, k
        counted from 0; None for all. The report of shard (k, n) is named
        mfcc39_corpus_shard_{k + 1}_of_{n}.tsv, as the command's is.
    overwrite : bool, default False
        Redo files whose outputs are up to date.
    progress : bool, default True
        Show the progress on standard error: a tqdm bar where tqdm is
        installed, otherwise the engine's progress line; then the run's
        summary. False shows nothing.
    root : str, bytes or os.PathLike, optional
        The folder that the keys and outputs of a sequence's paths, or of a
        list file's, are relative to. None: the current folder for a
        sequence, the list's own folder for a list file. A path outside the
        root keeps its absolute path, without the leading /, as its
        relative path. Keys never depend on the other paths.
    keep_extension : bool, default False
        Keep each file's extension in its key and output name (a.wav gives
        the key a.wav and a.wav.npy), for a corpus that holds one recording
        in two formats.

    Returns
    -------
    list of CorpusRecord
        The report, one record per file in the plan's order (the bytes of
        the keys, as ``LC_ALL=C sort`` orders them), with the fields of the TSV that the engine
        also writes as OUTDIR/mfcc39_corpus.tsv.

    Raises
    ------
    KeyboardInterrupt
        Ctrl-C stopped the run. The outputs under way were removed, so
        that no output is half-written under its final name; the report
        lists what was done, and a rerun goes on from there. With
        `progress`, the closing line is shown first, and counts the files
        not done ("..., 19 not done").
    NoFilesError
        The input folder holds no audio file (mfcc39:noFiles); the message
        names the extensions taken and the files left out. A
        FileNotFoundError, so an OSError.
    OSError
        The input is missing or is neither a folder, a list file nor an
        audio file, or a list cannot be read or names no file; the output
        folder cannot be made or written in, or another run works on the
        same plan in it; or the report, the archive's index or the run's
        records could not be written (the outputs written stand). The
        message says which and why.
    ValueError
        An option out of range or not one of its values; an empty sequence
        of paths; a path holding a NUL byte.
    TypeError
        An option of the wrong type: channel neither an integer nor a str,
        workers or shard's values not integers (a bool is none of them),
        shard not a pair, format or normalise not a str, a path not a str,
        bytes or os.PathLike.
    ImportError
        This installation of mfcc39 has no corpus engine (mfcc39._engine);
        the message says what to install.

    Warns
    -----
    QuietAudioWarning
        Once, when some file read without normalisation peaks below -20
        dBFS, so that its features describe mostly the rounding to 8 bits;
        its record's message says so (mfcc39:quietAudio). normalise="peak"
        brings each file to full scale.
    UserWarning
        When the run redid outputs that the report of another run into
        `outdir` vouched for (the whole corpus's, or a shard's, made with
        other options), and so removed that report: "the report
        mfcc39_corpus.tsv of another run is removed: 150 of its outputs
        were redone". That run's rerun redoes those files and writes its
        report anew.

    See Also
    --------
    read : One file's samples.
    features : The features of a wave in memory.
    read_scp : The matrices of an archive's index, and the statistics.

    Notes
    -----
    The options are those of the command ``mfcc39 corpus INPUT OUTDIR``,
    with the same outputs, report and digests byte for byte (the command
    counts --channel and --shard K/N from 1). A file that fails is
    reported and the run goes on. Every output is written under a
    temporary name and renamed once complete. A rerun skips a file whose
    output was made from this very input (its resolved path, device and
    inode, size and time) with the same options, and reports it from the
    record of the run that made it. The outputs, the report and the
    digests do not depend on `workers`. The
    engine runs with the GIL released; it checks for Ctrl-C about ten
    times a second.

    The digest of features f, as numpy computes it:
    ``hashlib.sha256(numpy.ascontiguousarray(f, '<f4')).hexdigest()``.

    Examples
    --------
    >>> report = mfcc39.corpus("recordings", "features")   # doctest: +SKIP
    >>> [r.file for r in report if r.status == "failed"]     # doctest: +SKIP
    []

    A data directory in and out: feats.scp, utt2num_frames, utt2dur and the
    speakers' CMVN statistics cmvn.scp, read back with `read_scp`:

    >>> report = mfcc39.corpus("data/train", "data/train_mfcc39")   # doctest: +SKIP
    >>> feats = dict(mfcc39.read_scp("data/train_mfcc39/feats.scp"))  # doctest: +SKIP
    >>> cmvn = dict(mfcc39.read_scp("data/train_mfcc39/cmvn.scp"))    # doctest: +SKIP

    A job array: shard k of n into one folder, then ``mfcc39 combine
    data/train_mfcc39`` once every shard is done.

    >>> mfcc39.corpus("data/train", "data/train_mfcc39", shard=(k, n))  # doctest: +SKIP
    """
    engine = _arguments.engine()
    source = _input_paths(input)
    target = _arguments.fs_path(outdir, "outdir")
    format = "" if format is None else _arguments.choice(format, "format", engine.format_names)
    number = _arguments.channel(channel)
    scaling = _arguments.normalise(engine, normalise)
    threads = _workers(workers)
    k, n = _shard(shard)
    base = b"" if root is None else _arguments.fs_path(root, "root")
    display = _Progress(engine) if progress else None
    try:
        rows, report, summary, quiet, removed, stop = engine.run_corpus(
            source, target, format, number, scaling, threads, k, n, bool(overwrite),
            display.show if display is not None else None, base, bool(keep_extension))
    finally:
        if display is not None:
            display.close()
    if display is not None:  # after Ctrl-C too: what was done, and how many were not
        print(f"mfcc39: {summary}; report {report}", file=sys.stderr)
    if removed:
        warnings.warn(removed, UserWarning, stacklevel=2)
    if stop is not None:
        raise stop
    if quiet:
        files = "1 file is" if quiet == 1 else f"{quiet} files are"
        warnings.warn(f"{files} quiet: their features describe mostly the "
                      f"rounding to 8 bits, as each record's message says (mfcc39:quietAudio); "
                      f"normalise=\"peak\" brings each to full scale", QuietAudioWarning,
                      stacklevel=2)
    return [CorpusRecord(*row) for row in rows]


def _input_paths(input):
    """A single path as bytes, or a sequence's paths as a list of bytes."""
    if isinstance(input, (str, bytes, os.PathLike)):
        return _arguments.fs_path(input, "input")
    try:
        items = list(input)
    except TypeError:
        raise TypeError(f"input must be a path (str, bytes or os.PathLike) or a sequence of "
                        f"paths, not {type(input).__name__}") from None
    if not items:
        raise ValueError("input is an empty sequence: it must name at least one file")
    return [_arguments.fs_path(item, "input's path") for item in items]


def _workers(workers):
    """The engine's threads: 0 for its default."""
    if workers is None:
        return 0
    threads = _arguments.integer(workers, "workers")
    if not 1 <= threads <= _arguments._MOST_INT32:
        raise ValueError(f"workers is {threads}: it must be 1 or more, or None for every "
                         f"processor this process may run on")
    return threads


def _shard(shard):
    """The engine's shard (k from 1) and shards."""
    if shard is None:
        return 1, 1
    try:
        k, n = shard
    except (TypeError, ValueError):
        raise TypeError(f"shard must be a pair (k, n) of integers, not {shard!r}") from None
    k = _arguments.integer(k, "shard's k")
    n = _arguments.integer(n, "shard's n")
    if not 0 <= k < n <= _arguments._MOST_INT32:
        raise ValueError(f"shard is ({k}, {n}): it must be (k, n) with 0 <= k < n, shard k of n "
                         f"counted from 0")
    return k + 1, n


def _is_terminal(stream):
    try:
        return bool(stream.isatty())
    except (AttributeError, ValueError):  # no such method, or closed
        return False


class _Progress:
    """A run's progress on standard error, by the audio where the work's length is known (the
    seconds of audio done, against those its files' headers declare, the part of a long file under
    way included): a tqdm bar where tqdm is installed, otherwise the engine's line, paced as the
    command paces it (in place on a terminal at most a few times a second, cut to the terminal's
    width as it is then, otherwise one line per tenth of the run)."""

    def __init__(self, engine):
        try:
            from tqdm.auto import tqdm
        except ImportError:
            tqdm = None
        self._engine = engine
        self._tqdm = tqdm
        self._bar = None
        self._by_audio = False
        self._pacer = None
        self._terminal = False
        self._in_place = False

    def show(self, *progress):
        """progress: done, total, audio seconds, elapsed seconds, planned seconds, done seconds."""
        if self._tqdm is not None:
            self._advance(*progress)
            return
        stream = sys.stderr
        if self._pacer is None:
            self._terminal = _is_terminal(stream)
            self._pacer = self._engine.ProgressPacer(self._terminal)
        if not self._pacer.due(*progress):
            return
        line = "mfcc39: " + self._engine.progress_line(*progress)
        if self._terminal:
            # Cut short of the last column, the rest of the row cleared: it never wraps.
            columns = _columns(stream)
            stream.write("\r" + line[:columns - 1] + "\x1b[K")
            self._in_place = True
        else:
            stream.write(line + "\n")
        stream.flush()

    def _advance(self, done, total, audio_seconds, elapsed_seconds, planned, done_seconds):
        if self._bar is None:
            # A bar of seconds of audio, whose rate is then the times real time.
            self._by_audio = planned > 0
            # miniters=0: tqdm's own pacing would skip the redraws of a tick that adds nothing,
            # and the bar, its clock too, would stand still while a file is held.
            self._bar = self._tqdm(total=planned if self._by_audio else total, desc="mfcc39",
                                   unit="s" if self._by_audio else "file",
                                   unit_scale=self._by_audio, dynamic_ncols=True, miniters=0)
        if self._by_audio:
            self._bar.total = planned  # which grows by a file whose header did not tell
        self._bar.set_postfix_str(f"{done}/{total} files, {audio_seconds / _SECONDS_PER_HOUR:.3f}"
                                  f" h of audio", refresh=False)
        # Every tick, also while a long file holds the position: the clock and the rate go on.
        self._bar.update((done_seconds if self._by_audio else done) - self._bar.n)

    def close(self):
        if self._bar is not None:
            self._bar.close()
        elif self._in_place:
            sys.stderr.write("\n")


def _tqdm_lock(name):
    """tqdm's lock `name` once tqdm is in use: "th_lock", by which one thread at a time of this
    process draws, or "mp_lock", shared by the processes forked from this one; None before that,
    or in a tqdm without it."""
    writing = getattr(sys.modules.get("tqdm.std"), "TqdmDefaultWriteLock", None)
    return getattr(writing, name, None)


def _hold_tqdm():
    thread_lock = _tqdm_lock("th_lock")
    if thread_lock is not None:
        thread_lock.acquire()


def _release_tqdm():
    thread_lock = _tqdm_lock("th_lock")
    if thread_lock is not None:
        thread_lock.release()


def _release_tqdm_in_child():
    _release_tqdm()
    # The shared lock is a semaphore of both processes: one that a thread of the parent holds,
    # the parent releases. The child's copy of its owner and depth, though, would make the
    # child's next hold one level deeper, which its release would undo without giving the
    # semaphore back: every bar of every process would wait for it for good. The child holds
    # nothing of it, as a process that multiprocessing starts is told.
    shared = getattr(_tqdm_lock("mp_lock"), "_semlock", None)
    if shared is not None and hasattr(shared, "_after_fork"):
        shared._after_fork()


# A run on another thread holds tqdm's locks while it draws its bar: a process forked then would
# find the thread lock held for good, by a thread it does not have, at its first bar. fork()
# waits for the drawing thread to leave that lock, and both sides release it.
if hasattr(os, "register_at_fork"):
    os.register_at_fork(before=_hold_tqdm, after_in_parent=_release_tqdm,
                        after_in_child=_release_tqdm_in_child)


def _columns(stream):
    """The columns of the terminal that stream writes to, as it is now; 80 where it does not
    say."""
    try:
        return os.get_terminal_size(stream.fileno()).columns or _COLUMNS
    except (AttributeError, OSError, ValueError):
        return _COLUMNS
