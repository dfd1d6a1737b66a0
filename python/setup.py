"""Builds the Python package mfcc39 from the project's own C++ sources with the flags that keep the
bits, those of the project's one list of them (cmake/exact_arithmetic.txt): mfcc39._core from the
extraction alone, and mfcc39._engine on the corpus engine where pkg-config finds its libraries.

pip runs this file through setuptools' own backend in the folder it was given: python/ of the
checkout, or an unpacked sdist. Either way the build first gathers every file it needs into a
temporary folder laid out as the sdist is (the package, and under project/ the folders of the
project that the extensions are made of, as its list of components, cmake/components.txt, names
them) and runs there, so that nothing is written into the folder pip was given and an sdist made
this way holds all that a wheel needs.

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
# The extensions, by the components of the project's list that they are, and its other files.
CORE, ENGINE = "python_core", "python_engine"
PROJECT_FILES = ("VERSION", "LICENSE", "cmake/exact_arithmetic.txt", "cmake/components.txt")
# The Debian packages that provide the engine's libraries.
ENGINE_PACKAGES = "pkg-config libsndfile1-dev libmatio-dev libssl-dev libutf8proc-dev"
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


def component(name, root=None):
    """What the project's list of components makes component `name` of, with everything it builds
    on: its sources (a folder's found in `root`, by default the project's), the folders whose
    headers they include, and the pkg-config names of the libraries of other projects it links,
    in the order of the list; paths relative to `root`."""
    root = project_root(HERE) if root is None else Path(root)
    made = {}
    for line in (root / "cmake" / "components.txt").read_text().splitlines():
        words = line.split()
        if words and not words[0].startswith("#"):
            made[words[0]] = words[1:]
    closure, pending = [], [name]
    while pending:
        current = pending.pop(0)
        closure.append(current)
        pending += [word[1:] for word in made[current]
                    if word.startswith("+") and word[1:] not in closure + pending]
    sources, folders, libraries = [], [], []
    for current in (c for c in made if c in closure):
        for word in made[current]:
            if word.startswith("="):
                libraries.append(word[1:])
            elif word.endswith("/"):
                folders.append(word.rstrip("/"))
                sources += [f"{folders[-1]}/{path.name}"
                            for path in (root / folders[-1]).glob("*.cpp")]
            elif not word.startswith("+"):
                folders.append(word.rsplit("/", 1)[0])
                if word.endswith(".cpp"):
                    sources.append(word)
    return sorted(set(sources)), sorted(set(folders)), list(dict.fromkeys(libraries))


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
    shutil.copytree(folder / "mfcc39", tree / "mfcc39",
                    ignore=shutil.ignore_patterns("__pycache__", "*.so", "*.pyd"))
    for part in sorted(set(component(CORE, root)[1] + component(ENGINE, root)[1])):
        (tree / "project" / part).mkdir(parents=True)
        for source in sorted((root / part).glob("*.cpp")) + sorted((root / part).glob("*.h")):
            shutil.copy2(source, tree / "project" / part / source.name)
    for name in PROJECT_FILES:
        (tree / "project" / name).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(root / name, tree / "project" / name)
    return tree


def pkg_config(libraries, *arguments):
    """pkg-config's words for `libraries`, or None where they or pkg-config are missing."""
    try:
        result = subprocess.run(["pkg-config", *arguments, *libraries],
                                capture_output=True, text=True, check=False)
    except OSError:
        return None
    return result.stdout.split() if result.returncode == 0 else None


def engine_settings(libraries):
    """The compile and link settings of mfcc39._engine, which links `libraries`, or None when it
    is not to be built."""
    setting = os.environ.get("MFCC39_ENGINE", "auto")
    if setting not in ("auto", "on", "off"):
        raise SystemExit(f"MFCC39_ENGINE is {setting!r}: it must be auto, on or off")
    if setting == "off":
        return None
    compile_flags = pkg_config(libraries, "--cflags") if os.name == "posix" else None
    link_flags = pkg_config(libraries, "--libs") if compile_flags is not None else None
    if link_flags is None:
        missing = (f"mfcc39: building without mfcc39._engine (mfcc39.read, mfcc39.corpus): "
                   f"pkg-config finds no {', '.join(libraries)} (Debian: {ENGINE_PACKAGES})"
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
    sources, folders, _ = component(CORE, "project")
    modules = [Pybind11Extension(
        "mfcc39._core", [f"project/{source}" for source in sources],
        include_dirs=[f"project/{folder}" for folder in folders], **common)]
    sources, folders, libraries = component(ENGINE, "project")
    engine = engine_settings(libraries)
    if engine is not None:
        engine["include_dirs"] = [f"project/{folder}" for folder in folders] + \
            engine["include_dirs"]
        modules.append(Pybind11Extension(
            "mfcc39._engine", [f"project/{source}" for source in sources], **engine, **common))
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
