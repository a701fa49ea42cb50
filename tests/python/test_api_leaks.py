"""A long loop across the API keeps the resident memory flat."""

from __future__ import annotations

import gc
import os
from pathlib import Path, PureWindowsPath

import pytest

from mivora import _core
from mivora._core import Skill
from mivora.skills import SkillBundleError

from fake_providers import tar_gz
from test_api_host_file_system import MemoryFileSystem, DOC

CALLS = 100_000
# A leak of one small record per call would be several times this.
BOUND_BYTES = 24 * 1024 * 1024


def resident_bytes() -> int:
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


class Transport:
    """A GitHub-shaped repository with one skill, answered by URL ending."""

    archive = tar_gz({"demo/SKILL.md": DOC, "demo/notes.txt": b"n" * 256}, "acme-skills-ccccccc")

    def get(self, url, headers, params):
        if url.endswith("/commits/main"):
            return b'{"sha": "' + b"c" * 40 + b'"}'
        return self.archive


class Resource:
    relative_path = PureWindowsPath("scripts\\run.sh")
    kind = "script"
    raw = b"x" * 512


def calls(directory: Path):
    skill = Skill("demo", "d" * 200, path=str(directory), metadata={"k": "v" * 100},
                  resources=[Resource()])
    fs = MemoryFileSystem({"/s/demo/SKILL.md": DOC, "/s/demo/scripts/a": b"y" * 256})

    def expect(error, call):
        def run():
            try:
                call()
            except error:
                return
            raise AssertionError("no error")
        return run

    return [
        lambda: Skill("demo", "d", path="/p", metadata={"a": "b"}, resources=(Resource(),)),
        lambda: (skill.resources, skill.scripts, skill.metadata, skill.path, skill.raw, skill.text),
        lambda: (skill.get_resource("scripts\\run.sh"), skill.managed_metadata(), repr(skill)),
        lambda: skill == Skill("demo", "d"),
        lambda: _core.skill_from_text(DOC.decode()),
        lambda: _core.skill_from_dir(directory),
        # The recorder's own list of calls is emptied each time.
        lambda: (_core.skill_from_dir("/s/demo", file_system=fs).resources, fs.calls.clear()),
        lambda: Skill.from_bundle(DOC, [Resource()]),
        expect(SkillBundleError, lambda: Skill.from_bundle(b"\xff")),
        expect(RuntimeError, lambda: _core.skill_from_dir(directory / "missing")),
        expect(RuntimeError, lambda: _core.skill_from_dir("/x", file_system=object())),
        expect(TypeError, lambda: Skill("demo", 3)),
        expect(AttributeError, lambda: Skill("demo", "d", resources=[object()])),
        lambda: _core.discover_installed_skills(directory.parent),
        lambda: _core.parse_repository_location("https://github.com/acme/skills/tree/main/x"),
        lambda: _core.discover_repository_skills("https://github.com/acme/skills/tree/main",
                                                 Transport())[0].resources,
        expect(RuntimeError, lambda: _core.discover_repository_skills(
            "https://github.com/acme/skills/tree/main", object())),
        lambda: (_core.repository_versions_match(skill, skill),
                 _core.available_repository_update(skill, [Skill("demo", "d"), skill])),
    ]


@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="the sanitizer's quarantine holds freed memory; LeakSanitizer checks this run")
@pytest.mark.parametrize("rounds", [CALLS])
def test_memory_stays_flat(tmp_path, rounds):
    directory = tmp_path / "skills" / "demo"
    directory.mkdir(parents=True)
    (directory / "SKILL.md").write_bytes(DOC)
    (directory / "notes.txt").write_bytes(b"n" * 1024)
    work = calls(directory)

    for i in range(2000):
        work[i % len(work)]()
    gc.collect()
    before = resident_bytes()
    for i in range(rounds):
        work[i % len(work)]()
    gc.collect()
    grown = resident_bytes() - before
    assert grown < BOUND_BYTES, f"resident memory grew by {grown / 1048576:.1f} MiB"
