import os
from typing import Tuple, Union

import numpy
import numpy.typing

__version__: str

class SampleWrapWarning(UserWarning): ...
class BadFileError(OSError): ...

def features(wave: numpy.typing.ArrayLike, fs: float) -> numpy.typing.NDArray[numpy.float32]: ...
def frames(
    count: int, fs: float
) -> Tuple[numpy.typing.NDArray[numpy.int64], int, int]: ...
def read(
    path: Union[str, bytes, os.PathLike[str], os.PathLike[bytes]], channel: int = 0
) -> Tuple[numpy.typing.NDArray[numpy.int8], int]: ...
