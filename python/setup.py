"""Builds the Python package mfcc39 from the project's own C++ sources with the flags that keep the
bits, those of the project's one list of them (cmake/exact_arithmetic.txt): mfcc39._core from the
extraction alone, and mfcc39._engine on the corpus engine where pkg-config finds its libraries.

pip runs this file through setuptools' own backend in the folder it was given: python/ of the
checkout, or an unpacked sdist. Either way the build first gathers every file it needs into a
temporary folder laid out as the sdist is (the package, the extensions' sources, and under
project/ the parts of the project they are made of) and runs there, so that nothing is written
into the folder pip was given and an sdist made this way holds all that a wheel needs.

    MFCC39_ENGINE=auto|on|off   mfcc39._engine: where its libraries are found (the default),
                                always (their absence is an error), or never
    MFCC39_BUILD_JOBS=N         compilers run at once (default 4, at most 8)
"""

import atexit
import os
import platform
import shutil
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
# This folder's files that the build and the sdist take.
PACKAGE_FILES = ("pyproject.toml", "setup.py", "README.md", "MANIFEST.in")
# The project's folders whose C++ sources the extensions are made of, and its other files.
CORE_PARTS = ("features", "features/include", "samples")
ENGINE_PARTS = ("audio", "corpus")
PROJECT_FILES = ("VERSION", "LICENSE", "cmake/exact_arithmetic.txt")
# The engine's libraries, by their pkg-config names, and the Debian packages that provide them.
ENGINE_LIBRARIES = ("sndfile", "matio", "libcrypto")
ENGINE_PACKAGES = "pkg-config libsndfile1-dev libmatio-dev libssl-dev"
DEFAULT_JOBS, MOST_JOBS = 4, 8


def project_root(folder):
    """Where the project's parts lie for the package folder `folder`: its project/ in an sdist or a
    gathered folder, else the checkout that holds it."""
    gathered = folder / "project"
    return gathered if gathered.is_dir() else folder.parent


def exact_flags(family, processor):
    """The flags that keep the arithmetic exact for a compiler family (gnu or msvc) on a
    processor (x86_32 or another), from the project's one list of them."""
    flags = []
    for line in (project_root(HERE) / "cmake" / "exact_arithmetic.txt").read_text().splitlines():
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


def gather(folder):
    """Copies what the build needs from the package folder `folder` into a new temporary folder,
    removed when this process ends, and returns it."""
    tree = Path(tempfile.mkdtemp(prefix="mfcc39-build-"))
    atexit.register(shutil.rmtree, tree, ignore_errors=True)
    root = project_root(folder)
    for name in PACKAGE_FILES:
        shutil.copy2(folder / name, tree / name)
    for source in folder.glob("*.cpp"):
        shutil.copy2(source, tree / source.name)
    shutil.copytree(folder / "mfcc39", tree / "mfcc39",
                    ignore=shutil.ignore_patterns("__pycache__", "*.so", "*.pyd"))
    for part in CORE_PARTS + ENGINE_PARTS:
        (tree / "project" / part).mkdir(parents=True)
        for source in sorted((root / part).glob("*.[ch]*")):
            shutil.copy2(source, tree / "project" / part / source.name)
    for name in PROJECT_FILES:
        (tree / "project" / name).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(root / name, tree / "project" / name)
    return tree


def sources(*parts):
    """The C++ sources of the project's parts, relative to the gathered folder."""
    return [str(path) for part in parts for path in sorted(Path("project", part).glob("*.cpp"))]


def pkg_config(*arguments):
    """pkg-config's words for the engine's libraries, or None where they or pkg-config are
    missing."""
    try:
        result = subprocess.run(["pkg-config", *arguments, *ENGINE_LIBRARIES],
                                capture_output=True, text=True, check=False)
    except OSError:
        return None
    return result.stdout.split() if result.returncode == 0 else None


def engine_settings():
    """The compile and link settings of mfcc39._engine, or None when it is not to be built."""
    setting = os.environ.get("MFCC39_ENGINE", "auto")
    if setting not in ("auto", "on", "off"):
        raise SystemExit(f"MFCC39_ENGINE is {setting!r}: it must be auto, on or off")
    if setting == "off":
        return None
    compile_flags = pkg_config("--cflags") if os.name == "posix" else None
    link_flags = pkg_config("--libs") if compile_flags is not None else None
    if link_flags is None:
        missing = (f"mfcc39: building without mfcc39._engine (mfcc39.read, mfcc39.corpus): "
                   f"pkg-config finds no {', '.join(ENGINE_LIBRARIES)} (Debian: {ENGINE_PACKAGES})"
                   if os.name == "posix" else
                   "mfcc39: the corpus engine builds on POSIX systems only")
        if setting == "on":
            raise SystemExit(missing)
        print(missing, file=sys.stderr)
        return None
    settings = {"include_dirs": [], "library_dirs": [], "libraries": [],
                "extra_compile_args": ["-pthread"], "extra_link_args": ["-pthread"]}
    for word in compile_flags:
        if word.startswith("-I"):
            settings["include_dirs"].append(word[2:])
        else:
            settings["extra_compile_args"].append(word)
    for word in link_flags:
        if word.startswith("-L"):
            settings["library_dirs"].append(word[2:])
        elif word.startswith("-l"):
            settings["libraries"].append(word[2:])
        else:
            settings["extra_link_args"].append(word)
    return settings


def extensions(version):
    from pybind11.setup_helpers import Pybind11Extension

    common = {"cxx_std": 17, "define_macros": [("MFCC39_VERSION", f'"{version}"')]}
    modules = [Pybind11Extension(
        "mfcc39._core", ["core.cpp", *sources(*CORE_PARTS)],
        include_dirs=[f"project/{part}" for part in CORE_PARTS], **common)]
    engine = engine_settings()
    if engine is not None:
        include_dirs = [f"project/{part}" for part in CORE_PARTS + ENGINE_PARTS]
        engine["include_dirs"] = include_dirs + engine["include_dirs"]
        modules.append(Pybind11Extension(
            "mfcc39._engine", ["engine.cpp", *sources(*CORE_PARTS, *ENGINE_PARTS)],
            **engine, **common))
    return modules


def main():
    from pybind11.setup_helpers import ParallelCompile, build_ext
    from setuptools import setup

    class ExactBuild(build_ext):
        """build_ext with the exact flags of the compiler it runs."""

        def build_extensions(self):
            family = "msvc" if self.compiler.compiler_type == "msvc" else "gnu"
            for extension in self.extensions:
                extension.extra_compile_args += exact_flags(family, this_processor())
            super().build_extensions()

    os.chdir(gather(HERE))
    # The one version of the project, which CMake reads too.
    version = Path("project", "VERSION").read_text().strip()
    ParallelCompile("MFCC39_BUILD_JOBS", default=DEFAULT_JOBS, max=MOST_JOBS).install()
    setup(version=version, ext_modules=extensions(version), cmdclass={"build_ext": ExactBuild})


if __name__ == "__main__":
    main()
