"""The interpreter lock: released for disk work, safe under concurrent callers."""

from __future__ import annotations

import threading
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import pytest

from mivora import _core
from mivora._core import Skill

from conftest import ticks_while
from test_api_host_file_system import MemoryFileSystem, DOC as HOST_DOC


def make_skills(root: Path, count: int) -> Path:
    root.mkdir()
    for i in range(count):
        directory = root / f"skill-{i:05d}"
        directory.mkdir()
        (directory / "SKILL.md").write_text(f"---\nname: skill-{i:05d}\ndescription: number {i}\n---\n")
        (directory / "notes.txt").write_text("n" * 200)
    return root


@pytest.fixture(scope="module")
def many_skills(tmp_path_factory) -> Path:
    return make_skills(tmp_path_factory.mktemp("many") / "skills", 3000)


def test_other_threads_run_while_a_native_call_works(many_skills):
    window: dict[str, float] = {}
    result: list[list[Skill]] = []

    def discover():
        window["start"] = time.perf_counter()
        result.append(_core.discover_installed_skills(many_skills))
        window["end"] = time.perf_counter()

    ticks = ticks_while(discover)

    inside = [t for t in ticks if window["start"] < t < window["end"]]
    assert len(result[0]) == 3000
    # With the lock held for the whole listing this thread could not tick at all.
    assert len(inside) > 1000, (len(inside), window["end"] - window["start"])


def test_skill_from_text_with_a_path_releases_the_lock_for_its_disk_work(many_skills):
    window: dict[str, float] = {}

    def load():
        window["start"] = time.perf_counter()
        # The whole tree of skills is this one skill's resources.
        skill = _core.skill_from_text("---\nname: all\ndescription: d\n---\n", path=many_skills)
        window["end"] = time.perf_counter()
        assert len(skill.resources) == 6000

    ticks = ticks_while(load)
    # Holding the lock would leave one gap as long as the whole load.
    inside = [window["start"], *(t for t in ticks if window["start"] < t < window["end"]),
              window["end"]]
    longest = max(b - a for a, b in zip(inside, inside[1:]))
    assert longest < (window["end"] - window["start"]) / 2, (longest, window)


def test_eight_threads_get_correct_results(tmp_path, many_skills):
    sources = sorted(many_skills.iterdir())[:40]

    def work(index: int) -> list[str]:
        seen = []
        destination = tmp_path / f"dest-{index}"
        for round_ in range(5):
            for source in sources[index::8]:
                loaded = _core.skill_from_dir(source)
                assert loaded.name == source.name and loaded.path == source
                assert [str(r.relative_path) for r in loaded.resources] == ["notes.txt"]
                installed = loaded.replace_to(destination)
                assert installed.path == destination / source.name
                seen.append(loaded.name)
            # A host file system in every thread too: the lock is taken per call.
            fs = MemoryFileSystem({"/s/demo/SKILL.md": HOST_DOC})
            assert _core.skill_from_dir("/s/demo", file_system=fs).name == "demo"
        found = _core.discover_installed_skills(destination)
        assert [s.name for s in found] == sorted(s.name for s in sources[index::8])
        return seen

    with ThreadPoolExecutor(max_workers=8) as pool:
        results = list(pool.map(work, range(8)))
    assert sorted(name for seen in results for name in seen) == sorted(
        [s.name for s in sources] * 5)


class MemoryResource:
    def __init__(self, relative_path: str):
        self.relative_path, self.kind, self.raw = relative_path, "script", b"#!/bin/sh\n"


def test_skill_instances_read_from_many_threads():
    skill = Skill.from_bundle(HOST_DOC, [MemoryResource("scripts/a.sh")])
    barrier = threading.Barrier(8)

    def read(_):
        barrier.wait()
        return [(skill.text, skill.metadata, skill.scripts, skill == skill) for _ in range(500)]

    with ThreadPoolExecutor(max_workers=8) as pool:
        results = list(pool.map(read, range(8)))
    assert all(r == results[0] for r in results)
