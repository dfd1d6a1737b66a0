"""What read and corpus share: the engine's module, and the checks of their arguments in Python's
spelling (channels and shards counted from 0) before the engine takes them (counted from 1)."""

import importlib
import operator
import os

import numpy

# The engine counts channels, threads and shards in signed 32-bit integers.
_MOST_INT32 = 2 ** 31 - 1

_ENGINE_MISSING = (
    "mfcc39.read and mfcc39.corpus run on the corpus engine, the module mfcc39._engine, which "
    "this installation of mfcc39 lacks: it is built only where pkg-config finds libsndfile, "
    "libmatio, OpenSSL's libcrypto and libutf8proc. Install them (Debian: apt-get install "
    "pkg-config libsndfile1-dev libmatio-dev libssl-dev libutf8proc-dev) and reinstall mfcc39 "
    "(python3 -m pip install --no-build-isolation --force-reinstall ./python from the "
    "checkout). mfcc39.features, "
    "mfcc39.convert and mfcc39.frames work without it.")


def engine():
    """The module mfcc39._engine; an ImportError that says what to install when it is missing or
    cannot be loaded."""
    name = f"{__package__}._engine"
    try:
        # Not "from . import _engine": that says only "cannot import name" of a missing module.
        return importlib.import_module(name)
    except ModuleNotFoundError as error:
        if error.name != name:
            raise
        raise ImportError(_ENGINE_MISSING, name=name) from error
    except ImportError as error:
        raise ImportError(
            f"mfcc39._engine, the corpus engine that mfcc39.read and mfcc39.corpus run on, is "
            f"installed but cannot be loaded: {error}. Install the libraries it was built with "
            f"(Debian: libsndfile1, libmatio11, libssl3, libutf8proc2) or reinstall mfcc39 on "
            f"this machine.",
            name=name) from error


def fs_path(path, name):
    """path as the bytes the file system names it by. A str goes through os.fsencode, so that a
    name that is not valid UTF-8, as os.listdir gives it, stays itself; a NUL byte, which no name
    holds, is an error rather than the end of a shorter path."""
    try:
        data = os.fsencode(path)
    except TypeError:
        raise TypeError(f"{name} must be a path (str, bytes or os.PathLike), not "
                        f"{type(path).__name__}") from None
    if b"\0" in data:
        raise ValueError(f"{name} {path!r} holds a NUL byte, which no file name can")
    return data


def integer(value, name):
    """value as an int: anything with __index__ but a bool, which is a truth value, not a count."""
    if isinstance(value, (bool, numpy.bool_)):
        raise TypeError(f"{name} must be an integer, not bool")
    try:
        return operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be an integer, not {type(value).__name__}") from None


# The channel that reads the mean of every channel, as read and corpus take it.
MEAN = "mean"


def channel(value):
    """The engine's channel (1 for the first) of a channel counted from 0, or of MEAN, the mean of
    every channel."""
    if isinstance(value, str):
        if value != MEAN:
            raise ValueError(f"channel must be an integer or {MEAN!r}, not {value!r}")
        return engine().mean_of_channels
    if isinstance(value, (bool, numpy.bool_)) or not hasattr(value, "__index__"):
        raise TypeError(f"channel must be an integer or {MEAN!r}, not {type(value).__name__}")
    channel = operator.index(value)
    if not 0 <= channel < _MOST_INT32:
        raise ValueError(f"channel is {channel}: it must be 0 or more (channels are counted from "
                         f"0) and below {_MOST_INT32}")
    return channel + 1


def choice(value, name, choices):
    """value, one of the strings `choices`."""
    spelled = " or ".join(", ".join(repr(c) for c in choices).rsplit(", ", 1))
    if not isinstance(value, str):
        raise TypeError(f"{name} must be {spelled}, not {type(value).__name__}")
    if value not in choices:
        raise ValueError(f"{name} must be {spelled}, not {value!r}")
    return value


def normalise(engine, value):
    """value, one of the engine's scalings."""
    return choice(value, "normalise", engine.normalise_names)
