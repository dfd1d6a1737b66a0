"""The package as users meet it: help in numpy's conventions for everything public, type stubs that
match the functions, examples that run, and what an import says when a compiled module is
missing."""

import ast
import doctest
import inspect
import os
import pathlib
import pydoc
import re
import subprocess
import sys

import numpy
import pytest

import mfcc39

TOP = pathlib.Path(__file__).resolve().parents[2]
FUNCTIONS = [mfcc39.features, mfcc39.frames, mfcc39.convert, mfcc39.read, mfcc39.corpus,
             mfcc39.read_ark, mfcc39.read_scp]
CLASSES = [mfcc39.BadFileError, mfcc39.CorpusRecord, mfcc39.NarrowAudioWarning,
           mfcc39.NoFilesError, mfcc39.QuietAudioWarning, mfcc39.SampleWrapWarning,
           mfcc39.SilentWaveWarning, mfcc39.TruncatedFileWarning]


def _section(doc, name):
    return f"\n{name}\n{'-' * len(name)}\n" in doc


@pytest.mark.parametrize("function", FUNCTIONS, ids=lambda f: f.__name__)
def test_docstrings_in_numpys_conventions(function):
    doc = inspect.getdoc(function)
    given = "Yields" if inspect.isgeneratorfunction(function) else "Returns"
    for section in ("Parameters", given, "Raises", "See Also", "Examples"):
        assert _section(doc, section), section
    for name in inspect.signature(function).parameters:
        assert re.search(rf"^{name} : ", doc, re.MULTILINE), name
    # help() shows the signature, for the compiled functions too.
    assert f"{function.__name__}{inspect.signature(function)}" in pydoc.render_doc(
        function, renderer=pydoc.plaintext)


def test_every_public_name_is_documented_and_where_users_find_it():
    assert sorted(mfcc39.__all__) == sorted(c.__name__ for c in CLASSES + FUNCTIONS)
    for public in CLASSES + FUNCTIONS:
        assert public.__module__ == "mfcc39" and public.__doc__, public
    assert _section(inspect.getdoc(mfcc39.CorpusRecord), "Attributes")
    for field in mfcc39.CorpusRecord._fields:
        assert re.search(rf"^{field} : ", inspect.getdoc(mfcc39.CorpusRecord), re.MULTILINE)
    assert mfcc39.__doc__ and all(f.__name__ in mfcc39.__doc__ for f in FUNCTIONS)


def test_the_stubs_match_the_package():
    stubs = ast.parse((pathlib.Path(mfcc39.__file__).parent / "__init__.pyi").read_text())
    defined = {node.name: node for node in stubs.body
               if isinstance(node, (ast.FunctionDef, ast.ClassDef))}
    assert set(mfcc39.__all__) <= set(defined)
    for function in FUNCTIONS:
        stub = defined[function.__name__].args
        parameters = list(inspect.signature(function).parameters.values())
        positional = [p for p in parameters if p.kind is not p.KEYWORD_ONLY]
        keyword = [p for p in parameters if p.kind is p.KEYWORD_ONLY]
        assert [a.arg for a in stub.args] == [p.name for p in positional], function
        assert [a.arg for a in stub.kwonlyargs] == [p.name for p in keyword], function
        defaults = [ast.literal_eval(d) for d in stub.defaults + stub.kw_defaults]
        assert defaults == [p.default for p in parameters if p.default is not p.empty], function
    record = defined["CorpusRecord"]
    assert [n.target.id for n in record.body if isinstance(n, ast.AnnAssign)] == \
        list(mfcc39.CorpusRecord._fields)


@pytest.mark.parametrize("function", [mfcc39.features, mfcc39.frames, mfcc39.convert],
                         ids=lambda f: f.__name__)
def test_the_examples_run(function):
    finder = doctest.DocTestFinder()
    runner = doctest.DocTestRunner(optionflags=doctest.NORMALIZE_WHITESPACE)
    (test,) = finder.find(function, function.__name__, globs={"numpy": numpy, "mfcc39": mfcc39})
    assert test.examples
    assert runner.run(test).failed == 0


def _bare_environment():
    return {k: v for k, v in os.environ.items() if not k.startswith("PYTHON")} | {
        "PYTHONDONTWRITEBYTECODE": "1"}


def test_import_from_the_source_folder_says_how_to_build_or_install():
    result = subprocess.run([sys.executable, "-c", "import mfcc39"], cwd=TOP / "python",
                            env=_bare_environment(), capture_output=True, text=True)
    assert result.returncode == 1
    last = result.stderr.strip().splitlines()[-1]
    assert last.startswith("ModuleNotFoundError: mfcc39's compiled module mfcc39._core is "
                           f"missing from {TOP / 'python' / 'mfcc39'}: this is the package's "
                           "source folder, not a built package.")
    assert "pip install --no-build-isolation ./python" in last and "CMake" in last


def test_without_the_engine_read_and_corpus_say_what_to_install(monkeypatch, tmp_path):
    # As where the engine's libraries were not found at build time: no module mfcc39._engine.
    monkeypatch.setitem(sys.modules, "mfcc39._engine", None)
    for call in (lambda: mfcc39.read(tmp_path / "x.wav"),
                 lambda: mfcc39.corpus(tmp_path, tmp_path / "out")):
        with pytest.raises(ImportError) as raised:
            call()
        text = str(raised.value)
        assert text.startswith("mfcc39.read and mfcc39.corpus run on the corpus engine, the "
                               "module mfcc39._engine, which this installation of mfcc39 lacks")
        assert "apt-get install pkg-config libsndfile1-dev libmatio-dev libssl-dev" in text
        assert raised.value.name == "mfcc39._engine"
    # What needs no engine works all the same.
    wave = mfcc39.convert(numpy.zeros(1600, numpy.int16))
    assert mfcc39.features(wave, 16000).shape == (9, 39)
    assert not (tmp_path / "out").exists()
