"""The extension mfcc39._core from the project's own C++ sources, with the flags that keep the bits.

The features are specified bit for bit: no contraction into fused multiply-adds, and on 32-bit x86
SSE2 arithmetic instead of x87's extended precision; never -ffast-math.
"""

import platform
import struct
from pathlib import Path

from pybind11.setup_helpers import Pybind11Extension, build_ext
from setuptools import setup

# setuptools takes paths relative to this folder only; the extraction's sources sit beside it.
here = Path(__file__).resolve().parent
top = Path("..")
features = sorted(top / "features" / path.name for path in (here.parent / "features").glob("*.cpp"))
sources = [Path("extension.cpp"), top / "gateway" / "sample_conversion.cpp",
           top / "gateway" / "value_features.cpp", *features]

# The one version of the project, which CMake reads too.
version = (here.parent / "VERSION").read_text().strip()

flags = ["-ffp-contract=off"]
if struct.calcsize("P") == 4 and platform.machine().lower() in {
        "i386", "i486", "i586", "i686", "x86", "x86_64", "amd64"}:
    flags += ["-msse2", "-mfpmath=sse"]

setup(
    version=version,
    ext_modules=[
        Pybind11Extension(
            "mfcc39._core",
            [str(source) for source in sources],
            include_dirs=[str(here.parent / "features"), str(here.parent / "gateway")],
            cxx_std=17,
            extra_compile_args=flags,
            define_macros=[("MFCC39_VERSION", f'"{version}"')],
        )
    ],
    cmdclass={"build_ext": build_ext},
)
