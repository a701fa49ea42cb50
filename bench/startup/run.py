"""Start-up cost of the installed `mivora` against the bare interpreter.

Runs `python -c pass`, `mivora --version` and `mivora configure --show` in turn,
interleaved so that machine noise hits all three alike, and prints the median
wall time and the median CPU time (user + system, which other load on a shared
machine disturbs far less) of each, with their ratios to the bare interpreter.

    python bench/startup/run.py [--runs N]

Run it with the interpreter that has mivora installed (a venv's python).
"""

from __future__ import annotations

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path


def console_script() -> str:
    beside = Path(sys.executable).parent / "mivora"
    if beside.exists():
        return str(beside)
    found = shutil.which("mivora")
    if found is None:
        sys.exit("mivora is not installed for this interpreter")
    return found


def timed(command: list[str], env: dict[str, str]) -> tuple[float, float]:
    """Wall time and CPU time (user + system) of one run."""
    start = time.perf_counter()
    child = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit(f"{command} failed with status {child.returncode}")
    return wall, usage.ru_utime + usage.ru_stime


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=40)
    options = parser.parse_args()

    mivora = console_script()
    with tempfile.TemporaryDirectory() as home:
        # A configuration with a credential, so that --show parses and renders something.
        Path(home, ".mivora.toml").write_text(
            '[[repositories.providers]]\nprovider = "github"\nurl = "https://h"\ntoken = "t"\n')
        env = dict(os.environ, HOME=home)
        cases = {
            "python -c pass": [sys.executable, "-c", "pass"],
            "mivora --version": [mivora, "--version"],
            "mivora configure --show": [mivora, "configure", "--show"],
        }
        for command in cases.values():  # warm the page cache
            timed(command, env)
        samples: dict[str, list[tuple[float, float]]] = {name: [] for name in cases}
        for _ in range(options.runs):
            for name, command in cases.items():
                samples[name].append(timed(command, env))

    def median(name: str, index: int) -> float:
        return statistics.median(sample[index] for sample in samples[name])

    base_wall, base_cpu = median("python -c pass", 0), median("python -c pass", 1)
    print(f"{'command':<26}{'wall ms':>9}{'ratio':>7}{'cpu ms':>9}{'ratio':>7}"
          f"   ({options.runs} runs, {sys.version.split()[0]})")
    for name in samples:
        wall, cpu = median(name, 0), median(name, 1)
        print(f"{name:<26}{wall * 1000:>9.1f}{wall / base_wall:>7.2f}"
              f"{cpu * 1000:>9.1f}{cpu / base_cpu:>7.2f}")


if __name__ == "__main__":
    main()
