"""Dependency scans against their reading floors, side by side in one run.

  python bench/dependencies/run.py [--distributions 2000] [--packages 5000] [--rounds 5]

- `mivora util venv` on a venv of N distributions (1 in 100 ships a skill; every
  RECORD lists 60 files) against `cat` of every METADATA and RECORD;
- `mivora scan` on a node_modules of M packages (half of them scoped, 1 in
  100 ships a skill, every one declared) against
  `find node_modules -maxdepth 3 -name package.json | xargs cat`.
Each package also installs a tree of files that neither command may walk.
Prints the best wall time of each, the ratio, and the peak resident memory.
"""

from __future__ import annotations

import argparse
import json
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

SKILL = "---\nname: {name}\ndescription: Skill {name} for benchmarks\n---\n" + "Instructions.\n" * 40


def mivora() -> list[str]:
    beside = Path(sys.executable).parent / "mivora"
    return [str(beside)] if beside.exists() else [shutil.which("mivora") or "mivora"]


def make_venv(root: Path, count: int) -> Path:
    site = root / ".venv" / "lib" / "python3.12" / "site-packages"
    for i in range(count):
        name = f"dist{i:05d}"
        info = site / f"{name}-1.0.dist-info"
        info.mkdir(parents=True)
        (info / "METADATA").write_text(
            f"Metadata-Version: 2.1\nName: {name}\nVersion: 1.0\nSummary: s\n\n" + "Long text.\n" * 200)
        rows = [f"{name}/module_{j}.py,sha256=abcdefghijklmnopqrstuvwxyz0123456789ABCDEFG,1234" for j in range(60)]
        package = site / name
        package.mkdir()
        for j in range(3):
            (package / f"module_{j}.py").write_text("x = 1\n")
        if i % 100 == 0:
            skill = package / "skills" / f"skill-{i}"
            skill.mkdir(parents=True)
            (skill / "SKILL.md").write_text(SKILL.format(name=f"skill-{i}"))
            rows.append(f"{name}/skills/skill-{i}/SKILL.md,sha256=x,100")
        rows.append(f"{info.name}/RECORD,,")
        (info / "RECORD").write_text("\n".join(rows) + "\n")
    return root / ".venv"


def make_node(root: Path, count: int) -> None:
    modules = root / "node_modules"
    declared = {}
    for i in range(count):
        name = f"@scope{i % 50}/pkg{i}" if i % 2 else f"pkg{i}"
        package = modules / name
        (package / "lib").mkdir(parents=True)
        (package / "package.json").write_text(json.dumps({"name": name, "version": "1.0.0",
                                                          "description": "d" * 200}))
        for j in range(3):
            (package / "lib" / f"file{j}.js").write_text("module.exports = 1;\n")
        if i % 100 == 0:
            skill = package / "skills" / f"skill-{i}"
            skill.mkdir(parents=True)
            (skill / "SKILL.md").write_text(SKILL.format(name=f"skill-{i}"))
        declared[name] = "1.0.0"
    (root / "package.json").write_text(json.dumps({"name": "app", "dependencies": declared}))


def best(command: list[str] | str, cwd: Path, rounds: int, shell: bool = False) -> float:
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        subprocess.run(command, cwd=cwd, shell=shell, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        times.append(time.perf_counter() - start)
    return min(times)


def peak_kib(command: list[str], cwd: Path) -> int:
    before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    subprocess.run(command, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return max(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss, before)


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--distributions", type=int, default=2000)
    parser.add_argument("--packages", type=int, default=5000)
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as temp:
        root = Path(temp)
        (root / "py").mkdir()
        (root / "node").mkdir()
        make_venv(root / "py", args.distributions)
        make_node(root / "node", args.packages)
        env_home = {"HOME": str(root)}
        os.environ.update(env_home)

        venv_cmd = [*mivora(), "util", "venv", "--path", ".venv"]
        venv_floor = ("cat .venv/lib/python3.12/site-packages/*.dist-info/METADATA "
                      ".venv/lib/python3.12/site-packages/*.dist-info/RECORD > /dev/null")
        scan_cmd = [*mivora(), "scan"]
        scan_floor = "find node_modules -maxdepth 3 -name package.json | xargs cat > /dev/null"

        rows = [
            ("util venv", best(venv_cmd, root / "py", args.rounds),
             best(venv_floor, root / "py", args.rounds, shell=True), peak_kib(venv_cmd, root / "py")),
            ("scan", best(scan_cmd, root / "node", args.rounds),
             best(scan_floor, root / "node", args.rounds, shell=True), peak_kib(scan_cmd, root / "node")),
        ]
        print(f"{args.distributions} distributions, {args.packages} packages, best of {args.rounds}")
        for name, ours, floor, peak in rows:
            print(f"{name:10s} {ours * 1000:8.1f} ms  floor {floor * 1000:8.1f} ms  "
                  f"ratio {ours / floor:5.2f}x  peak RSS {peak / 1024:6.1f} MiB")


if __name__ == "__main__":
    main()
