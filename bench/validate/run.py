"""`mivora validate` over a generated collection against a reading floor, side by side.

  python bench/validate/run.py [--skills 10000] [--rounds 3]

The tree holds N skill directories, each a SKILL.md (with a list-valued
allowed-tools, a nested metadata entry and an unknown key, so the full YAML
reading is timed) and two small resources. The floor is a Python loop that
only reads every SKILL.md and parses its frontmatter with PyYAML (skipped when
PyYAML is not importable): no name or description rules, no resources.
Prints the best wall time of each and skills per second.
"""

from __future__ import annotations

import argparse
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

SKILL = """---
name: {name}
description: Skill {name} for the validate benchmark. Use when measuring.
license: MIT
allowed-tools:
  - Read
  - Grep
argument-hint: "[path]"
metadata:
  author: bench
  owner:
    team: perf
---
# {name}

""" + "Instructions.\n" * 30


def mivora() -> list[str]:
    beside = Path(sys.executable).parent / "mivora"
    return [str(beside)] if beside.exists() else [shutil.which("mivora") or "mivora"]


def make_tree(root: Path, count: int) -> None:
    for i in range(count):
        name = f"skill-{i:05d}"
        skill = root / f"group-{i // 1000:02d}" / name
        (skill / "scripts").mkdir(parents=True)
        (skill / "SKILL.md").write_text(SKILL.format(name=name))
        (skill / "scripts" / "run.sh").write_text("#!/bin/sh\necho run\n")
        (skill / "reference.md").write_text("# Reference\n" + "Details.\n" * 20)


def best_of(rounds: int, work) -> float:
    best = float("inf")
    for _ in range(rounds):
        started = time.perf_counter()
        work()
        best = min(best, time.perf_counter() - started)
    return best


def pyyaml_floor(root: Path):
    import yaml  # noqa: PLC0415

    documents = sorted(root.rglob("SKILL.md"))
    # The C reader where PyYAML was built with it: the fastest floor there is.
    loader = getattr(yaml, "CSafeLoader", yaml.SafeLoader)

    def work() -> None:
        for path in documents:
            text = path.read_text(encoding="utf-8")
            end = text.index("\n---", 3)
            yaml.load(text[4:end], Loader=loader)

    return work


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--skills", type=int, default=10000)
    parser.add_argument("--rounds", type=int, default=3)
    options = parser.parse_args()
    with tempfile.TemporaryDirectory() as temporary:
        root = Path(temporary) / "collection"
        make_tree(root, options.skills)

        def validate() -> None:
            done = subprocess.run([*mivora(), "validate", str(root)], capture_output=True, text=True)
            expected = f"{options.skills} of {options.skills} skills valid"
            if done.returncode != 0 or done.stdout.strip().splitlines()[-1] != expected:
                raise SystemExit(f"validate failed: {done.returncode}\n{done.stdout[-500:]}{done.stderr}")

        validate()  # warm the page cache for both
        seconds = best_of(options.rounds, validate)
        print(f"mivora validate: {seconds:.3f} s, {options.skills / seconds:,.0f} skills/s")
        try:
            floor = pyyaml_floor(root)
        except ImportError:
            print("PyYAML floor: skipped (PyYAML is not installed)")
            return
        floor_seconds = best_of(options.rounds, floor)
        print(f"PyYAML read-and-parse floor: {floor_seconds:.3f} s, "
              f"{options.skills / floor_seconds:,.0f} skills/s")
        print(f"ratio (floor time / validate time): {floor_seconds / seconds:.2f}")


if __name__ == "__main__":
    main()
