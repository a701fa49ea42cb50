"""Loading 1,000 skill directories: mivora._core.skill_from_dir against other validators.

Run with an interpreter that has mivora installed, and optionally skills-ref and
skills-ref-rs:  python bench/api/bench_api.py [--count 1000] [--rounds 5]
Every loader reads the same directories in one process; the best round counts.
mivora also reads every resource file of a skill, the others only SKILL.md, so
the run is repeated on skills that hold a SKILL.md alone.
"""

from __future__ import annotations

import argparse
import importlib
import tempfile
import time
from pathlib import Path
from typing import Callable

from mivora import _core

DOC = """---
name: {name}
description: Helps with task number {i}. Use when the user asks for {name}.
license: MIT
compatibility: Requires Python 3.10 or later
metadata:
  author: bench
  version: "1.{i}"
---
# {name}

Step one. Step two. Step three.
""" + "Some longer instructions for the agent.\n" * 20


def make_skills(root: Path, count: int, with_resources: bool = True) -> list[Path]:
    directories = []
    for i in range(count):
        name = f"bench-skill-{i:04d}"
        directory = root / name
        directory.mkdir(parents=True)
        (directory / "SKILL.md").write_text(DOC.format(name=name, i=i))
        if with_resources:
            (directory / "scripts").mkdir()
            (directory / "references").mkdir()
            (directory / "scripts" / "run.py").write_text("print('hello')\n" * 10)
            (directory / "references" / "guide.md").write_text("# Guide\n" + "text\n" * 50)
        directories.append(directory)
    return directories


def best_rate(load: Callable[[Path], object], directories: list[Path], rounds: int) -> float:
    best = float("inf")
    for _ in range(rounds):
        start = time.perf_counter()
        for directory in directories:
            load(directory)
        best = min(best, time.perf_counter() - start)
    return len(directories) / best


def reference_loader(module_name: str) -> Callable[[Path], object] | None:
    try:
        module = importlib.import_module(module_name)
    except ImportError:
        return None

    def load(directory: Path) -> object:
        problems = module.validate(directory)
        assert not problems, problems
        return module.read_properties(directory)
    return load


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--count", type=int, default=1000)
    parser.add_argument("--rounds", type=int, default=5)
    options = parser.parse_args()

    for with_resources in (True, False):
        print("skills with two resource files:" if with_resources else "skills with SKILL.md only:")
        run(options, with_resources)


def run(options: argparse.Namespace, with_resources: bool) -> None:
    with tempfile.TemporaryDirectory() as temporary:
        directories = make_skills(Path(temporary), options.count, with_resources)
        loaders: dict[str, Callable[[Path], object] | None] = {
            "mivora skill_from_dir": _core.skill_from_dir,
            "skills_ref validate+read_properties": reference_loader("skills_ref"),
            "skills_ref_rs validate+read_properties": reference_loader("skills_ref_rs"),
        }
        rates = {}
        for label, load in loaders.items():
            if load is None:
                print(f"  {label:42s} not installed")
                continue
            rates[label] = best_rate(load, directories, options.rounds)
        ours = rates["mivora skill_from_dir"]
        for label, rate in rates.items():
            print(f"  {label:42s} {rate:10.0f} skills/s   mivora is {ours / rate:6.1f}x")


if __name__ == "__main__":
    main()
