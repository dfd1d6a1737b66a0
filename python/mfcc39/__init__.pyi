import os
from typing import BinaryIO, Iterable, Iterator, List, Literal, NamedTuple, Optional, Tuple, Union

import numpy
import numpy.typing

_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]

__version__: str

class SampleWrapWarning(UserWarning): ...
class SilentWaveWarning(UserWarning): ...
class QuietAudioWarning(UserWarning): ...
class TruncatedFileWarning(UserWarning): ...
class NarrowAudioWarning(UserWarning): ...
class BadFileError(OSError): ...
class NoFilesError(FileNotFoundError):
    identifier: str

class CorpusRecord(NamedTuple):
    file: str
    key: str
    output: str
    status: Literal["ok", "skipped", "short", "failed"]
    identifier: str
    message: str
    frames: Optional[int]
    seconds: Optional[float]
    fs: Optional[int]
    peak: Optional[float]
    sha256: str

def features(wave: numpy.typing.ArrayLike, fs: float) -> numpy.typing.NDArray[numpy.float32]: ...
def frames(count: int, fs: float) -> Tuple[numpy.typing.NDArray[numpy.int64], int, int]: ...
def convert(
    x: numpy.typing.ArrayLike, bits: Optional[int] = None
) -> numpy.typing.NDArray[numpy.int8]: ...
def read(
    path: Union[_Path, BinaryIO, bytearray, memoryview],
    channel: Union[int, Literal["mean"]] = 0,
    *,
    normalise: Literal["none", "peak"] = "none",
) -> Tuple[numpy.typing.NDArray[numpy.int8], int]: ...
def corpus(
    input: Union[_Path, Iterable[_Path]],
    outdir: _Path,
    *,
    format: Optional[Literal["npy", "mat", "ark"]] = None,
    channel: Union[int, Literal["mean"]] = 0,
    normalise: Literal["none", "peak"] = "none",
    workers: Optional[int] = None,
    shard: Optional[Tuple[int, int]] = None,
    overwrite: bool = False,
    progress: bool = True,
    root: Optional[_Path] = None,
    keep_extension: bool = False,
) -> List[CorpusRecord]: ...
def read_ark(path: _Path) -> Iterator[Tuple[str, numpy.typing.NDArray[numpy.floating]]]: ...
def read_scp(path: _Path) -> Iterator[Tuple[str, numpy.typing.NDArray[numpy.floating]]]: ...
