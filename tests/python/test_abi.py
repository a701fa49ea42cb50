"""One stable-ABI build of the module serves every CPython from 3.10 on."""

from __future__ import annotations

import glob
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import mivora
from mivora import _core

PYENV_VERSIONS = Path.home() / ".pyenv" / "versions"


def interpreters() -> list[Path]:
    found = []
    for candidate in sorted(glob.glob(str(PYENV_VERSIONS / "3.*" / "bin" / "python3"))):
        version = Path(candidate).parents[1].name.split(".")
        if len(version) >= 2 and version[1].isdigit() and int(version[1]) >= 10:
            found.append(Path(candidate))
    return found


@pytest.fixture(scope="module")
def package_copy(tmp_path_factory) -> Path:
    """The installed package (host code and the one built abi3 file), alone in a directory."""
    root = tmp_path_factory.mktemp("abi")
    shutil.copytree(Path(mivora.__file__).parent, root / "mivora",
                    ignore=shutil.ignore_patterns("__pycache__"))
    return root


def test_the_module_is_a_single_abi3_file():
    assert Path(_core.__file__).name == "_core.abi3.so"
    built = list(Path(mivora.__file__).parent.glob("_core*.so"))
    assert [p.name for p in built] == ["_core.abi3.so"]


# Other interpreters (and the launchers in front of them) are not ours to
# check for leaks; the sanitized run covers this interpreter only.
@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="other interpreters are not checked under the sanitizers")
@pytest.mark.parametrize("python", interpreters() or [None],
                         ids=lambda p: p.parents[1].name if p else "none")
def test_imports_and_runs_under_every_cpython(python, package_copy, tmp_path):
    if python is None:
        pytest.skip(f"no CPython 3.10 or later under {PYENV_VERSIONS}")
    code = ("import sys; sys.path.insert(0, sys.argv[1]); from mivora import _core; "
            "assert _core.__file__.startswith(sys.argv[1]), _core.__file__; "
            "sys.exit(_core.run_cli(['--version']))")
    env = {"HOME": str(tmp_path), "PATH": os.environ.get("PATH", "")}
    done = subprocess.run([str(python), "-S", "-c", code, str(package_copy)], env=env,
                          capture_output=True, text=True, timeout=60)
    assert (done.returncode, done.stdout, done.stderr) == (0, f"mivora {mivora.__version__}\n", "")


SUBINTERPRETER = """
import sys
import mivora._core
# An isolated interpreter (the default from 3.12) refuses every single-phase
# module before it runs; a legacy one lets the module's own check speak.
try:
    import _xxsubinterpreters as interpreters
    interp = interpreters.create(isolated=False)
except ImportError:
    import _interpreters as interpreters
    interp = interpreters.create("legacy")
code = '''
try:
    import mivora._core
except ImportError as error:
    raise SystemExit("import-error: " + str(error))
raise SystemExit("imported")
'''
try:
    result = interpreters.run_string(interp, code)
except Exception as error:  # 3.10 to 3.12 raise the sub-interpreter's failure here
    print(error)
else:
    print(result)
"""


def test_a_second_interpreter_cannot_import_the_module():
    try:
        import _xxsubinterpreters  # noqa: F401
    except ImportError:
        pytest.importorskip("_interpreters")
    done = subprocess.run([sys.executable, "-c", SUBINTERPRETER], capture_output=True, text=True,
                          timeout=60)
    assert "import-error: mivora._core cannot be loaded in more than one interpreter" in (
        done.stdout + done.stderr), done


def test_importing_again_returns_the_same_module():
    import importlib
    assert importlib.import_module("mivora._core") is _core


@pytest.mark.parametrize("bad", ["--version", b"--version", 3, None, [b"--version"],
                                 ["--version", 1], ("--help", None)])
def test_run_cli_refuses_args_that_are_not_texts(bad):
    with pytest.raises(TypeError, match="args"):
        _core.run_cli(bad)


def test_undecodable_arguments_reach_the_core_as_their_bytes(capfd):
    # sys.argv holds undecodable bytes as surrogate escapes; they must not crash the entry.
    assert _core.run_cli([os.fsdecode(b"\xff")]) == 2
    assert capfd.readouterr().out == ""
