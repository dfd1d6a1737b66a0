"""cmake --install of the build into a prefix of the test's own, used as a new user would use it:
the tree holds each part where the README says; the libraries carry their SONAME and export what
their public headers declare, and no other header is installed; programs in C++ and C built
against the prefix through find_package and through pkg-config, the installed command, and the
functions in Octave after one addpath (with neither MFCC39_COMMAND nor a PATH to the command) all
give the bits of the build's own command on a recording the test writes."""

import hashlib
import json
import os
import pathlib
import shutil
import subprocess

import numpy
import pytest
import scipy.io.wavfile

TOP = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(os.environ["MFCC39_BUILD_DIR"])
COMMAND = os.environ["MFCC39_COMMAND"]
CMAKE = os.environ["MFCC39_CMAKE"]
OCTAVE = os.environ.get("MFCC39_OCTAVE") or None
VERSION = (TOP / "VERSION").read_text().strip()
MAJOR = VERSION.split(".")[0]
RATE = 16000


def run(*command, **options):
    result = subprocess.run([str(part) for part in command], capture_output=True, text=True,
                            **options)
    assert result.returncode == 0, f"{command[:4]} failed:\n{result.stdout}{result.stderr}"
    return result.stdout


def cache(name):
    """A setting of the build's CMake cache."""
    for line in (BUILD / "CMakeCache.txt").read_text().splitlines():
        if line.startswith(f"{name}:"):
            return line.partition("=")[2]
    raise KeyError(name)


LIBDIR = cache("CMAKE_INSTALL_LIBDIR")


@pytest.fixture(scope="module")
def prefix(tmp_path_factory):
    root = tmp_path_factory.mktemp("prefix")
    run(CMAKE, "--install", BUILD, "--prefix", root)
    return root


@pytest.fixture(scope="module")
def recording(tmp_path_factory):
    """A WAV file of 2.5 s of 16-bit noise shaped like speech's level changes, written here."""
    folder = tmp_path_factory.mktemp("recording")
    generator = numpy.random.default_rng(39)
    envelope = numpy.repeat(generator.uniform(0.05, 1.0, 25), RATE // 10)
    samples = (generator.standard_normal(envelope.size) * envelope * 8000).clip(-32768, 32767)
    path = folder / "speech.wav"
    scipy.io.wavfile.write(path, RATE, samples.astype(numpy.int16))
    return path


@pytest.fixture(scope="module")
def expected(recording, tmp_path_factory):
    """The build's own command's features of the recording, as float32 bytes, frame by frame."""
    out = tmp_path_factory.mktemp("expected") / "speech.npy"
    run(COMMAND, "features", recording, "-o", out)
    features = numpy.load(out)
    assert features.dtype == numpy.float32 and features.shape[1] == 39 and len(features) > 200
    return features.tobytes()


def public_headers():
    """The public headers that cmake/components.txt names, read here from the list itself."""
    found = []
    for line in (TOP / "cmake" / "components.txt").read_text().splitlines():
        if line.strip() and not line.startswith("#"):
            for word in line.split()[1:]:
                if word.endswith(".h"):
                    found += TOP.glob(word)
    return sorted(found)


def test_the_tree_holds_each_part_where_the_readme_says(prefix):
    host = prefix / "lib" / "mfcc39" / "matlab"
    expected = [
        prefix / "bin" / "mfcc39",
        prefix / "share" / "man" / "man1" / "mfcc39.1.gz",
        prefix / "share" / "bash-completion" / "completions" / "mfcc39",
        prefix / LIBDIR / "cmake" / "mfcc39" / "mfcc39Config.cmake",
        prefix / LIBDIR / "cmake" / "mfcc39" / "mfcc39ConfigVersion.cmake",
        prefix / LIBDIR / "pkgconfig" / "mfcc39.pc",
        prefix / LIBDIR / "pkgconfig" / "mfcc39-corpus.pc",
        prefix / "share" / "doc" / "mfcc39" / "copyright",
        prefix / "share" / "doc" / "mfcc39" / "changelog.gz",
    ]
    if OCTAVE:
        expected += [host / "mfcc39.mex", host / "mfcc39.m", host / "private" / "mfcc39_rules.mex"]
        expected += [host / path.name for path in (TOP / "functions").glob("*.m")]
        expected += [host / "private" / path.name
                     for path in (TOP / "functions" / "private").glob("*.m")]
    missing = [str(path.relative_to(prefix)) for path in expected if not path.is_file()]
    assert not missing, f"cmake --install put no {missing}"
    assert os.access(prefix / "bin" / "mfcc39", os.X_OK)
    if OCTAVE:
        link = host / "private" / "mfcc39"
        assert link.is_symlink() and not os.path.isabs(os.readlink(link)), "a relative link"
        assert link.resolve() == (prefix / "bin" / "mfcc39").resolve()
    run("bash", "-n", prefix / "share" / "bash-completion" / "completions" / "mfcc39")


@pytest.mark.parametrize("name,needs", [("features", []), ("corpus", ["features"])])
def test_each_library_carries_its_soname_and_links_its_own_kind_by_it(prefix, name, needs):
    folder = prefix / LIBDIR
    soname = f"libmfcc39_{name}.so.{MAJOR}"
    assert (folder / f"libmfcc39_{name}.so.{VERSION}").is_file()
    assert (folder / soname).resolve() == (folder / f"libmfcc39_{name}.so.{VERSION}").resolve()
    assert (folder / f"libmfcc39_{name}.so").resolve() == (folder / soname).resolve()
    dynamic = run("readelf", "-d", folder / soname)
    assert f"Library soname: [{soname}]" in dynamic
    for other in needs:
        assert f"Shared library: [libmfcc39_{other}.so.{MAJOR}]" in dynamic


def test_only_the_public_headers_are_installed_and_each_compiles_alone(prefix, tmp_path):
    include = prefix / "include" / "mfcc39"
    installed = sorted(path.name for path in include.iterdir())
    assert installed == sorted(path.name for path in public_headers()), \
        "the installed headers are the public ones that cmake/components.txt names, no other"
    for header in include.iterdir():
        run("c++", "-std=c++17", "-fsyntax-only", "-Wall", "-Wextra", "-Werror", "-I", include,
            "-x", "c++", "-", input=f'#include "{header.name}"\n')
    run("cc", "-std=c99", "-fsyntax-only", "-Wall", "-Wextra", "-Werror", "-pedantic", "-I",
        include, "-x", "c", "-", input='#include "mfcc39_c.h"\n')


def one_structor(symbol):
    """A mangled name with a constructor's or destructor's variants (C1, C2, D0, D1, D2: complete
    object, base object, deleting) taken as one, C1 or D1, as clang's syntax tree names them."""
    if not symbol.startswith("_ZN"):
        return symbol
    at = 3
    while at < len(symbol) and symbol[at].isdigit():
        end = at
        while symbol[end].isdigit():
            end += 1
        at = end + int(symbol[at:end])
    if symbol[at:at + 1] in ("C", "D") and symbol[at + 1:at + 2] in "0123" and \
            symbol[at + 2:at + 3] == "E":
        return symbol[:at + 1] + "1" + symbol[at + 2:]
    return symbol


def declared_functions(header, include):
    """The mangled names of the functions that `header` itself declares without defining them,
    read from clang's syntax tree of it."""
    tree = json.loads(run("clang++", "-std=c++17", "-fsyntax-only", "-Xclang", "-ast-dump=json",
                          "-I", include, "-x", "c++", header))
    names, state = set(), {"file": None}

    def visit(node):
        for place in (node.get("loc", {}), node.get("range", {}).get("begin", {})):
            place = place.get("expansionLoc", place)
            if "file" in place:
                state["file"] = place["file"]
        here = state["file"] == str(header)
        if here and node.get("kind") in ("FunctionDecl", "CXXMethodDecl", "CXXConstructorDecl",
                                         "CXXDestructorDecl") and \
                not node.get("isImplicit") and not node.get("inline") and \
                not node.get("constexpr") and node.get("storageClass") != "static" and \
                not node.get("explicitlyDeleted") and not node.get("explicitlyDefaulted") and \
                not any(child.get("kind") == "CompoundStmt" for child in node.get("inner", [])):
            names.add(node["mangledName"])
        for child in node.get("inner", []):
            visit(child)

    visit(tree)
    return names


def test_the_libraries_export_what_the_headers_declare_and_nothing_else(prefix):
    if shutil.which("clang++") is None:
        pytest.skip("no clang++ to read the headers with")
    include = prefix / "include" / "mfcc39"
    exported = {}
    for name in ("features", "corpus"):
        library = f"libmfcc39_{name}.so.{MAJOR}"
        listed = run("nm", "-D", "--defined-only", "--format=posix", prefix / LIBDIR / library)
        for line in listed.splitlines():
            symbol, kind = line.split()[:2]
            if kind == "T":
                symbol = one_structor(symbol)
                if symbol in exported and exported[symbol] != library:
                    raise AssertionError(f"{exported[symbol]} and {library} export {symbol}")
                exported[symbol] = library
    declared = set()
    for header in include.iterdir():
        declared |= declared_functions(header, include)
    assert declared, "no function declared in the public headers: the test no longer reads them"
    unexported = sorted(declared - exported.keys())
    assert not unexported, (f"no library exports {unexported}, which the public headers "
                            "declare: cmake/install.cmake takes a function's name from a "
                            "declaration that starts a line with its type")
    undeclared = sorted(f"{exported[symbol]}: {symbol}" for symbol in exported.keys() - declared)
    assert not undeclared, f"exported, but declared in no public header: {undeclared}"


def test_a_cpp_and_a_c_program_built_through_find_package(prefix, recording, expected, tmp_path):
    build = tmp_path / "build"
    run(CMAKE, "-S", TOP / "tests" / "install" / "consumer", "-B", build, "-G", "Ninja",
        f"-DCMAKE_PREFIX_PATH={prefix}")
    run(CMAKE, "--build", build)
    run(build / "corpus_consumer", recording, tmp_path / "cpp.f32")
    assert (tmp_path / "cpp.f32").read_bytes() == expected
    samples = samples_file(prefix, recording, tmp_path)
    run(build / "c_consumer", samples, RATE, tmp_path / "c.f32")
    assert (tmp_path / "c.f32").read_bytes() == expected


def samples_file(prefix, recording, tmp_path):
    """The recording's samples as the installed command gives them, as native 32-bit integers."""
    run(prefix / "bin" / "mfcc39", "samples", recording, "-o", tmp_path / "samples.npy")
    path = tmp_path / "samples.i32"
    numpy.load(tmp_path / "samples.npy").astype(numpy.int32).tofile(path)
    return path


def test_a_cpp_and_a_c_program_built_through_pkg_config(prefix, recording, expected, tmp_path):
    environment = {**os.environ, "PKG_CONFIG_PATH": str(prefix / LIBDIR / "pkgconfig")}
    consumer = TOP / "tests" / "install" / "consumer"
    flags = run("pkg-config", "--cflags", "--libs", "mfcc39-corpus", env=environment).split()
    run("c++", "-std=c++17", consumer / "corpus_consumer.cpp", *flags, "-o", tmp_path / "cpp",
        env=environment)
    flags = run("pkg-config", "--cflags", "--libs", "mfcc39", env=environment).split()
    run("cc", "-std=c99", consumer / "c_consumer.c", *flags, "-o", tmp_path / "c", env=environment)
    # Without a run path: the loader is told where the prefix's libraries are, as for ~/.local.
    environment["LD_LIBRARY_PATH"] = str(prefix / LIBDIR)
    run(tmp_path / "cpp", recording, tmp_path / "cpp.f32", env=environment)
    assert (tmp_path / "cpp.f32").read_bytes() == expected
    samples = samples_file(prefix, recording, tmp_path)
    run(tmp_path / "c", samples, RATE, tmp_path / "c.f32", env=environment)
    assert (tmp_path / "c.f32").read_bytes() == expected


def test_the_installed_command_and_its_manual_page(prefix, recording, expected, tmp_path):
    command = prefix / "bin" / "mfcc39"
    assert run(command, "--version").startswith(f"mfcc39 {VERSION} ")
    run(command, "features", recording, "-o", tmp_path / "speech.npy")
    assert numpy.load(tmp_path / "speech.npy").tobytes() == expected
    environment = {**os.environ, "MANPATH": str(prefix / "share" / "man"), "MANPAGER": "cat",
                   "PAGER": "cat", "MANWIDTH": "80"}
    shown = subprocess.run(["man", "--warnings", "mfcc39"], capture_output=True, text=True,
                           env=environment)
    assert shown.returncode == 0 and shown.stderr == "", shown.stderr
    assert "mfcc39 corpus" in shown.stdout and "EXIT STATUS" in shown.stdout


def test_the_functions_after_one_addpath_find_the_command_beside_them(prefix, recording, expected,
                                                                      tmp_path):
    if not OCTAVE:
        pytest.skip("no Octave module in this build")
    folder = prefix / "lib" / "mfcc39" / "matlab"
    script = (f"addpath('{folder}'); [wave, fs] = mfcc39_read('{recording}'); "
              f"fid = fopen('{tmp_path / 'octave.f32'}', 'w'); "
              "fwrite(fid, mfcc39(wave, fs), 'float32'); fclose(fid); "
              f"report = mfcc39_corpus('{recording.parent}', '{tmp_path / 'out'}', 'quiet', true); "
              "printf('%s %s\\n', report(1).status, report(1).sha256);")
    # Neither MFCC39_COMMAND nor PATH leads to a command: only the one beside the functions.
    environment = {key: value for key, value in os.environ.items() if key != "MFCC39_COMMAND"}
    environment["PATH"] = str(tmp_path / "nowhere")
    said = run(OCTAVE, "--no-gui", "--no-history", "--norc", "--eval", script, env=environment,
               cwd=tmp_path)
    assert (tmp_path / "octave.f32").read_bytes() == expected
    assert said.split()[-2:] == ["ok", hashlib.sha256(expected).hexdigest()], said
