#!/usr/bin/env python3
"""Runs shell commands side by side and prints median wall time and peak memory.

Usage: measure.py RUNS LABEL=COMMAND [LABEL=COMMAND ...]
The first command is the baseline the others are compared with. Each command
runs RUNS times with its output discarded, alternating with the others so that
a slow moment of the machine hits all of them alike. Peak memory is the largest
resident set of any process of the command, read from /usr/bin/time -v when it
exists and from the resource usage of the waited-for children otherwise.
"""

import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

TIME = "/usr/bin/time"


def run_once(command: str) -> tuple[float, int]:
    """Wall seconds and peak resident set in KiB of one run."""
    if os.access(TIME, os.X_OK):
        with tempfile.NamedTemporaryFile("r") as report:
            started = time.perf_counter()
            done = subprocess.run([TIME, "-v", "-o", report.name, "sh", "-c", command],
                                  stdout=subprocess.DEVNULL)
            seconds = time.perf_counter() - started
            text = report.read()
        peak = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", text).group(1))
    else:
        started = time.perf_counter()
        process = subprocess.Popen(["sh", "-c", command], stdout=subprocess.DEVNULL)
        _, status, usage = os.wait4(process.pid, 0)
        seconds = time.perf_counter() - started
        process.returncode = os.waitstatus_to_exitcode(status)
        done = process
        peak = usage.ru_maxrss
    if done.returncode != 0:
        sys.exit(f"failed with status {done.returncode}: {command}")
    return seconds, peak


def main() -> int:
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    runs = int(sys.argv[1])
    commands = [argument.split("=", 1) for argument in sys.argv[2:]]
    times = {label: [] for label, _ in commands}
    peaks = {label: 0 for label, _ in commands}
    for _ in range(runs):
        for label, command in commands:
            seconds, peak = run_once(command)
            times[label].append(seconds)
            peaks[label] = max(peaks[label], peak)
    baseline = statistics.median(times[commands[0][0]])
    width = max(len(label) for label, _ in commands)
    for label, _ in commands:
        median = statistics.median(times[label])
        print(f"{label:<{width}}  median {median:.3f} s  (min {min(times[label]):.3f}, "
              f"max {max(times[label]):.3f})  ratio {median / baseline:.2f}  "
              f"peak RSS {peaks[label] / 1024:.1f} MiB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
