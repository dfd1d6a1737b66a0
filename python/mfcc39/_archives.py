"""Readers of binary archives and their indexes, as recognisers' recipes write them and the corpus
engine writes them for 'ark' and for data directories, in numpy alone."""

import os
import struct

import numpy

_MARKER = b"\0B"
_TOKENS = {b"FM ": numpy.dtype("<f4"), b"DM ": numpy.dtype("<f8")}
_SIZE_BYTE = 4
_HEADER = struct.Struct("<2s3sbibi")  # marker, token, size byte, rows, size byte, columns


def _matrix(data, offset, where):
    """The matrix whose binary marker is at `offset` of the bytes, and the offset past it."""
    if offset + _HEADER.size > len(data):
        raise ValueError(f"{where}: no binary matrix header at offset {offset}")
    marker, token, size_rows, rows, size_columns, columns = _HEADER.unpack_from(data, offset)
    if marker != _MARKER or token not in _TOKENS or size_rows != _SIZE_BYTE or \
            size_columns != _SIZE_BYTE or rows < 0 or columns < 0:
        raise ValueError(f"{where}: no binary FM or DM matrix at offset {offset}")
    dtype = _TOKENS[token]
    start = offset + _HEADER.size
    end = start + rows * columns * dtype.itemsize
    if end > len(data):
        raise ValueError(f"{where}: the matrix at offset {offset} is cut short")
    matrix = numpy.frombuffer(data, dtype, rows * columns, start).reshape(rows, columns)
    return matrix.astype(dtype.newbyteorder("="), copy=True), end


def read_ark(path):
    """Yield the matrices of a binary archive in its order, from its start.

    Parameters
    ----------
    path : str, bytes or os.PathLike
        An archive of binary matrices: each entry its key, a space, the
        marker ``\\0B``, ``FM `` (float32) or ``DM `` (float64), the rows
        and the columns (each a byte 4 and a little-endian int32), then
        the values row after row, little-endian. The features' archives
        of ``mfcc39 corpus --format ark`` and ``cmvn.ark`` are such.

    Yields
    ------
    key : str
        The entry's key (UTF-8).
    matrix : numpy.ndarray
        float32 of shape (T, 39) for features, float64 for statistics
        (2, 40), a copy in the machine's byte order.

    Raises
    ------
    ValueError
        An entry is not a binary FM or DM matrix, or is cut short.
    OSError
        The archive cannot be read.

    See Also
    --------
    read_scp : The matrices an index names.
    corpus : The features of a corpus into such an archive.

    Examples
    --------
    >>> features = dict(mfcc39.read_ark("out/feats.ark"))   # doctest: +SKIP
    """
    with open(path, "rb") as archive:
        data = archive.read()
    where = os.fsdecode(path)
    at = 0
    while at < len(data):
        space = data.find(b" ", at)
        if space < 0:
            raise ValueError(f"{where}: an entry at offset {at} has no key")
        key = data[at:space].decode("utf-8")
        matrix, at = _matrix(data, space + 1, where)
        yield key, matrix


def read_scp(path):
    """Yield the matrices an index names, in its order, each read where its line points.

    Parameters
    ----------
    path : str, bytes or os.PathLike
        An index of ``key archive:offset`` lines (``feats.scp``,
        ``cmvn.scp``, ``mfcc39_corpus.scp``), the offset that of the
        matrix's marker ``\\0B`` in the archive. A relative archive path is
        relative to the current folder, as recipes write them.

    Yields
    ------
    key : str
        The line's key.
    matrix : numpy.ndarray
        As `read_ark` gives it: float32 (T, 39) features, float64 (2, 40)
        statistics.

    Raises
    ------
    ValueError
        A line is not ``key archive:offset``, or names no binary matrix.
    OSError
        The index or an archive cannot be read.

    See Also
    --------
    read_ark : An archive's matrices from its start.
    corpus : A data directory's features and statistics.

    Notes
    -----
    The CMVN statistics of a data directory read back as a dictionary by
    speaker, ``cmvn = dict(mfcc39.read_scp("out/cmvn.scp"))``: row 0 of
    each holds the sums of the 39 values over the speaker's frames and
    then the frame count, row 1 the sums of their squares and then 0, so
    that the means are ``cmvn[s][0, :39] / cmvn[s][0, 39]`` and the
    variances ``cmvn[s][1, :39] / cmvn[s][0, 39] - means ** 2``.

    Examples
    --------
    >>> for key, features in mfcc39.read_scp("out/feats.scp"):   # doctest: +SKIP
    ...     print(key, features.shape)
    """
    archives = {}
    with open(path, "rb") as index:
        lines = index.read().splitlines()
    where = os.fsdecode(path)
    for number, line in enumerate(lines, 1):
        if not line.strip():
            continue
        parts = line.split(None, 1)
        specifier = parts[1].strip() if len(parts) == 2 else b""
        archive, colon, offset = specifier.rpartition(b":")
        if not colon or not archive or not offset.isdigit():
            raise ValueError(f"{where}:{number}: not an index line 'key archive:offset'")
        if archive not in archives:
            with open(archive, "rb") as file:
                archives[archive] = file.read()
        matrix, _ = _matrix(archives[archive], int(offset), os.fsdecode(archive))
        yield parts[0].decode("utf-8"), matrix
