"""The extension mfcc39._core from the project's own C++ sources, with the flags that keep the bits:
those of the project's one list of them, cmake/exact_arithmetic.txt.
"""

import platform
import struct
from pathlib import Path

from pybind11.setup_helpers import Pybind11Extension, build_ext
from setuptools import setup

# setuptools takes paths relative to this folder only; the extraction's sources sit beside it.
here = Path(__file__).resolve().parent
top = Path("..")
sources = [Path("core.cpp")] + [
    top / folder / path.name for folder in ("samples", "features")
    for path in sorted((here.parent / folder).glob("*.cpp"))]

# The one version of the project, which CMake reads too.
version = (here.parent / "VERSION").read_text().strip()


def exact_flags(family, processor):
    """The flags that keep the arithmetic exact for a compiler family (gnu or msvc) on a
    processor (x86_32 or another), from the project's one list of them."""
    flags = []
    for line in (here.parent / "cmake" / "exact_arithmetic.txt").read_text().splitlines():
        fields = line.split()
        if fields and not line.startswith("#") and fields[0] == family and \
                fields[1] in ("any", processor):
            flags += fields[2:]
    return flags


def this_processor():
    """x86_32 for a 32-bit x86 Python, else other."""
    if struct.calcsize("P") == 4 and platform.machine().lower() in {
            "i386", "i486", "i586", "i686", "x86", "x86_64", "amd64"}:
        return "x86_32"
    return "other"


class ExactBuild(build_ext):
    """build_ext with the exact flags of the compiler it runs."""

    def build_extensions(self):
        family = "msvc" if self.compiler.compiler_type == "msvc" else "gnu"
        for extension in self.extensions:
            extension.extra_compile_args += exact_flags(family, this_processor())
        super().build_extensions()


if __name__ == "__main__":
    setup(
        version=version,
        ext_modules=[
            Pybind11Extension(
                "mfcc39._core",
                [str(source) for source in sources],
                include_dirs=[str(here.parent / "features"), str(here.parent / "samples")],
                cxx_std=17,
                define_macros=[("MFCC39_VERSION", f'"{version}"')],
            )
        ],
        cmdclass={"build_ext": ExactBuild},
    )
