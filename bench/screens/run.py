#!/usr/bin/env python3
"""Times the installed-skills browser (`mivora list` on a terminal) through a
pseudo-terminal over 2,000 installed skills in two directories.

Usage: run.py [MIVORA] [--rounds N] [--columns C] [--rows R]

- start: launch to the first complete frame (its hints row written), against
  plain `mivora list` of one directory holding the same 2,000 skills;
- keys: key press to the end of the frame it causes, for Down and for a
  filter keystroke (median), once the update checks are over;
- spinner: bytes written per redraw while checks run, against the first
  (full) frame.

A local HTTP server stands in for GitHub; it holds every answer for a while
during the spinner measurement, so the checks keep running.
"""

from __future__ import annotations

import argparse
import os
import pty
import select
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import fcntl
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "python"))
from fake_providers import FakeProviders  # noqa: E402

SKILLS = 2000
HINTS_END = b"/ filter"
FRAME_START = b"\x1b[?25l"


def write_skills(root: Path, first: int, count: int) -> None:
    for i in range(first, first + count):
        name = f"skill-{i:05d}"
        directory = root / name
        directory.mkdir(parents=True)
        (directory / "SKILL.md").write_text(
            "---\n"
            f"name: {name}\n"
            f"description: Helps with task number {i} across several projects\n"
            "metadata:\n"
            "  mivora-repository-commit-sha: 0123456789abcdef0123456789abcdef01234567\n"
            "  mivora-repository-provider: github\n"
            f"  mivora-repository-url: https://github.com/org/repo-{i % 400}/tree/main/{name}\n"
            "  mivora-source: repository\n"
            "---\n"
            f"# {name}\n\nDo the thing and check it.\n")


class Pty:
    def __init__(self, argv: list[str], env: dict[str, str], cwd: Path, columns: int, rows: int):
        self.master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        self.started = time.perf_counter()
        self.process = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=slave, env=env,
                                        cwd=cwd, start_new_session=True)
        os.close(slave)
        self.chunks: list[tuple[float, bytes]] = []

    def read(self, timeout: float) -> bytes:
        ready, _, _ = select.select([self.master], [], [], timeout)
        if not ready:
            return b""
        try:
            data = os.read(self.master, 1 << 16)
        except OSError:
            return b""
        self.chunks.append((time.perf_counter(), data))
        return data

    def read_until(self, marker: bytes, timeout: float = 60) -> float:
        """Reads until marker has been written; the time its last byte arrived."""
        seen = b""
        deadline = time.perf_counter() + timeout
        while time.perf_counter() < deadline:
            seen += self.read(0.5)
            if marker in seen:
                return self.chunks[-1][0]
        raise RuntimeError(f"{marker!r} not written; last output {seen[-300:]!r}")

    def quiet(self, gap: float) -> float | None:
        """Reads until nothing comes for gap seconds; the time of the last byte read."""
        last = None
        while self.read(gap):
            last = self.chunks[-1][0]
        return last

    def send(self, data: bytes) -> float:
        now = time.perf_counter()
        os.write(self.master, data)
        return now

    def close(self) -> None:
        self.send(b"\x1b")
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self.master)


def environment(home: Path, server: FakeProviders) -> dict[str, str]:
    env = {k: v for k, v in os.environ.items() if not k.startswith("MIVORA_")}
    env.update(HOME=str(home), TERM="xterm-256color", LC_ALL="C.UTF-8", **server.env())
    return env


def plain_list(mivora: list[str], env: dict[str, str], cwd: Path) -> float:
    start = time.perf_counter()
    subprocess.run([*mivora, "list", "--directory", "all"], env=env, cwd=cwd, check=True,
                   stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
    return time.perf_counter() - start


def first_frame(mivora: list[str], env: dict[str, str], cwd: Path, columns: int,
                rows: int) -> float:
    term = Pty([*mivora, "list"], env, cwd, columns, rows)
    elapsed = term.read_until(HINTS_END) - term.started
    term.close()
    return elapsed


def start_times(mivora, env, cwd, columns, rows, rounds) -> tuple[float, float]:
    """Medians of both, taken in turns so that both see the same machine load."""
    plain, browser = [], []
    for _ in range(rounds):
        plain.append(plain_list(mivora, env, cwd))
        browser.append(first_frame(mivora, env, cwd, columns, rows))
    return statistics.median(plain), statistics.median(browser)


def key_latencies(term: Pty, key: bytes, count: int, undo: bytes | None = None) -> list[float]:
    latencies = []
    for _ in range(count):
        sent = term.send(key)
        last = term.quiet(0.05)
        if last is not None:
            latencies.append(last - sent)
        if undo:
            term.send(undo)
            term.quiet(0.05)
    return latencies


def spinner_bytes(term: Pty, seconds: float) -> tuple[int, float]:
    term.chunks.clear()
    end = time.perf_counter() + seconds
    while time.perf_counter() < end:
        term.read(0.2)
    data = b"".join(chunk for _, chunk in term.chunks)
    frames = [len(FRAME_START) + len(part) for part in data.split(FRAME_START)[1:]]
    return len(frames), statistics.median(frames) if frames else 0.0


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("mivora", nargs="?", default=shutil.which("mivora"))
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--columns", type=int, default=120)
    parser.add_argument("--rows", type=int, default=40)
    args = parser.parse_args()
    mivora = [args.mivora]

    with tempfile.TemporaryDirectory() as temporary, FakeProviders() as server:
        root = Path(temporary)
        home, work = root / "home", root / "work"
        home.mkdir()
        write_skills(work / "one", 0, SKILLS // 2)
        write_skills(work / "two", SKILLS // 2, SKILLS // 2)
        write_skills(work / "all", 0, SKILLS)
        (home / ".mivora.toml").write_text(
            'default_directory = "one"\n[global]\ndirectories = []\n'
            '[local]\ndirectories = ["one", "two"]\n')
        env = environment(home, server)
        columns, rows = args.columns, args.rows

        plain, browser = start_times(mivora, env, work, columns, rows, args.rounds)
        print(f"start: plain list {plain * 1000:.0f} ms, browser first frame "
              f"{browser * 1000:.0f} ms (target <= {(1.5 * plain + 0.05) * 1000:.0f} ms)")

        # Checks answered at once (404): keys are timed once they are over.
        term = Pty([*mivora, "list"], env, work, columns, rows)
        # The spinner redraws every 120 ms while checks run; a second of
        # silence means they are over.
        term.read_until(HINTS_END)
        term.quiet(1.0)
        down = key_latencies(term, b"\x1b[B", 40)
        term.send(b"/")
        term.quiet(0.1)
        typed = key_latencies(term, b"s", 40, undo=b"\x7f")
        term.close()
        print(f"keys: Down median {statistics.median(down) * 1000:.2f} ms, filter key median "
              f"{statistics.median(typed) * 1000:.2f} ms (target <= 5 ms)")

        # Checks held by a slow server: the spinner keeps turning.
        server.delay = 30.0
        term = Pty([*mivora, "list"], env, work, columns, rows)
        term.read_until(HINTS_END)
        full = sum(len(chunk) for _, chunk in term.chunks)
        count, per_redraw = spinner_bytes(term, 3.0)
        term.process.kill()
        term.process.wait()
        os.close(term.master)
        print(f"spinner: {count} redraws in 3 s, median {per_redraw:.0f} bytes each, full frame "
              f"{full} bytes: {100 * per_redraw / full:.2f}% (target <= 2%)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
