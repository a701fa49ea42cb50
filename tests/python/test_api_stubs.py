"""The shipped type stubs agree with the built module and serve a type checker."""

from __future__ import annotations

import os
import subprocess
import sys
from pathlib import Path

import pytest

pytest.importorskip("mypy")


def run(arguments: list[str], cwd: Path) -> subprocess.CompletedProcess[str]:
    # Under the sanitizers the leak report at exit would judge mypy and its
    # compiled dependencies, which are not ours to check.
    environment = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
    return subprocess.run([sys.executable, "-m", *arguments], cwd=cwd, capture_output=True,
                          text=True, timeout=300, env=environment)


def test_stubtest_finds_no_differences(tmp_path):
    done = run(["mypy.stubtest", "mivora._core"], tmp_path)
    assert done.returncode == 0, done.stdout + done.stderr


def test_type_checker_sees_the_api(tmp_path):
    (tmp_path / "use.py").write_text(
        "from pathlib import Path\n"
        "from mivora._core import Skill, discover_installed_skills, resolve_skills_directory\n"
        "skill = Skill('demo', 'A demo')\n"
        "name: str = skill.name\n"
        "license: str | None = skill.license\n"
        "raw: bytes = skill.raw\n"
        "directory: Path = resolve_skills_directory('claude', global_=True)\n"
        "found: list[Skill] = discover_installed_skills(directory)\n"
        "reveal_type(skill.resources)\n"
        "bad: int = skill.name\n"
        "skill.install_to(overwrite='yes')\n"
    )
    done = run(["mypy", "--cache-dir", str(tmp_path / "cache"), "use.py"], tmp_path)
    out = done.stdout
    assert "list[mivora.skills.SkillResource]\"" in out, out
    assert "use.py:10: error: Incompatible types in assignment" in out, out
    assert "use.py:11: error: Argument \"overwrite\"" in out, out
    assert "Found 2 errors" in out, out
