"""Start-up cost of the installed `mivora` against the bare interpreter.

Runs `python -c pass`, `mivora --version` and `mivora configure --show` in turn,
interleaved so that machine noise hits all three alike, and prints the median
wall time of each and its ratio to the bare interpreter.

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


def timed(command: list[str], env: dict[str, str]) -> float:
    start = time.perf_counter()
    subprocess.run(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   stdin=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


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
        samples: dict[str, list[float]] = {name: [] for name in cases}
        for _ in range(options.runs):
            for name, command in cases.items():
                samples[name].append(timed(command, env))

    base = statistics.median(samples["python -c pass"])
    print(f"{'command':<26}{'median ms':>10}{'ratio':>8}   ({options.runs} runs, {sys.version.split()[0]})")
    for name, values in samples.items():
        median = statistics.median(values)
        print(f"{name:<26}{median * 1000:>10.1f}{median / base:>8.2f}")


if __name__ == "__main__":
    main()
