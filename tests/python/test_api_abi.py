"""One built module serves every CPython from 3.10 on that the machine has."""

from __future__ import annotations

import glob
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import mivora

EXERCISE = r'''
import sys, tempfile, pathlib
from mivora import _core
from mivora._core import Skill
from mivora.skills import SkillBundleError, SkillResource
assert _core.__file__.startswith(sys.argv[1]), _core.__file__

root = pathlib.Path(tempfile.mkdtemp())
source = root / "src" / "demo"
(source / "scripts").mkdir(parents=True)
(source / "SKILL.md").write_text("---\nname: demo\ndescription: A demo\n---\nBody\n")
(source / "scripts" / "run.sh").write_bytes(b"echo\n")

loaded = _core.skill_from_dir(source)
assert [r.kind for r in loaded.resources] == ["script"]
installed = loaded.install_to(root / "dest")
assert installed.metadata["mivora-source"] == "unknown"
assert [s.name for s in _core.discover_installed_skills(root / "dest")] == ["demo"]
assert _core.remove_skill("demo", root / "dest") == installed

bundle = Skill.from_bundle(b"---\nname: demo\ndescription: d\n---\n",
                           [SkillResource(relative_path=pathlib.PurePosixPath("a.txt"), kind="other", raw=b"1")])
assert bundle.get_resource("a.txt").raw == b"1"
try:
    Skill.from_bundle(b"\xff")
except SkillBundleError as error:
    assert error.code == "invalid_utf8"
else:
    raise AssertionError("no bundle error")
try:
    hash(bundle)
except TypeError:
    pass
else:
    raise AssertionError("hashable")
assert repr(Skill("a\"b", "d")) == 'Skill(name="a\\"b", path=None)'
assert _core.run_cli(["--version"]) == 0
print("ok", sys.version_info[:2])
'''


def interpreters() -> list[str]:
    candidates = [shutil.which(f"python3.{minor}") for minor in range(10, 20)]
    pyenv_root = os.environ.get("PYENV_ROOT", os.path.expanduser("~/.pyenv"))
    candidates += sorted(glob.glob(os.path.join(pyenv_root, "versions", "3.*", "bin", "python3")))
    candidates += [sys.executable]
    found: dict[str, str] = {}
    for candidate in filter(None, candidates):
        try:
            done = subprocess.run([candidate, "-c", "import sys; print('%d.%d' % sys.version_info[:2])"],
                                  capture_output=True, text=True, timeout=30)
        except OSError:
            continue
        version = done.stdout.strip()
        if done.returncode == 0 and version and tuple(map(int, version.split("."))) >= (3, 10):
            found.setdefault(version, candidate)
    return [found[v] for v in sorted(found, key=lambda v: tuple(map(int, v.split("."))))]


INTERPRETERS = interpreters()


@pytest.fixture(scope="module")
def package_copy(tmp_path_factory) -> Path:
    root = tmp_path_factory.mktemp("abi")
    shutil.copytree(Path(mivora.__file__).parent, root / "mivora",
                    ignore=shutil.ignore_patterns("__pycache__"))
    return root


# Other interpreters (and the launchers in front of them) are not ours to
# check for leaks; the sanitized run covers this interpreter only.
@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="other interpreters are not checked under the sanitizers")
@pytest.mark.parametrize("python", INTERPRETERS)
def test_the_same_built_file_works_under(python, package_copy):
    environment = {k: v for k, v in os.environ.items() if not k.startswith("PYTHON")}
    environment["PYTHONPATH"] = str(package_copy)
    done = subprocess.run([python, "-c", EXERCISE, str(package_copy)], capture_output=True,
                          text=True, timeout=120, env=environment, cwd=package_copy)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines()[-1].startswith("ok (3, ")


def test_the_built_file_is_a_stable_abi_build():
    # Beside the module sit only the plain stand-in libraries (lib*.so).
    built = [p.name for p in Path(mivora.__file__).parent.iterdir()
             if p.suffix == ".so" and not p.name.startswith("lib")]
    assert built == ["_core.abi3.so"]
