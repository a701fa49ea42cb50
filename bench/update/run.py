"""Wall time of `mivora update` with nothing to apply, against a local server
that delays its answers, beside the floor that batches of four impose.

N installed skills come from N GitHub-shaped repositories; every answer of
the server waits L seconds. A check of one repository needs two answers (the
branch's commit, then the archive), so the floor is ceil(N/4) * 2L; a second
round delays only the archives, where the floor is ceil(N/4) * L. A last run
installs 100 skills from one repository and counts the archive downloads.

Usage: python bench/update/run.py [rounds]  (runs the `mivora` beside the
interpreter, else the one on PATH; $MIVORA overrides)
"""

from __future__ import annotations

import math
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "python"))
from fake_providers import FakeProviders, Repository  # noqa: E402

LATENCY = 0.2
COMMIT = "c" * 40


def mivora() -> list[str]:
    if "MIVORA" in os.environ:
        return [os.environ["MIVORA"]]
    beside = Path(sys.executable).parent / "mivora"
    return [str(beside)] if beside.exists() else [shutil.which("mivora") or "mivora"]


def document(name: str) -> bytes:
    return f"---\nname: {name}\ndescription: Skill {name}\n---\n\nUse {name}.\n".encode()


class SlowArchives(FakeProviders):
    """Delays only the archive answers."""
    archive_delay = 0.0

    def answer(self, path, query):
        if "/tarball/" in path:
            time.sleep(self.archive_delay)
        return super().answer(path, query)


def environment(home: Path, server: FakeProviders) -> dict[str, str]:
    env = {k: v for k, v in os.environ.items() if not k.startswith("MIVORA_")}
    env.update(server.env(), HOME=str(home))
    return env


def install(server, home, work, urls) -> None:
    for url in urls:
        subprocess.run([*mivora(), "download", url, "--all"], cwd=work,
                       env=environment(home, server), check=True, capture_output=True)


def timed_update(server, home, work) -> float:
    start = time.perf_counter()
    done = subprocess.run([*mivora(), "update"], cwd=work, env=environment(home, server),
                          capture_output=True, text=True)
    elapsed = time.perf_counter() - start
    assert done.returncode == 0 and done.stdout == "No installed skill updates available\n", done
    return elapsed


def bench_repositories(n: int, rounds: int) -> tuple[float, float]:
    with tempfile.TemporaryDirectory() as scratch, SlowArchives() as server:
        home, work = Path(scratch, "home"), Path(scratch, "work")
        home.mkdir()
        work.mkdir()
        for i in range(n):
            server.github[("bench", f"r{i}")] = Repository({f"s{i}/SKILL.md": document(f"s{i}")})
        install(server, home, work, [f"https://github.com/bench/r{i}" for i in range(n)])
        server.delay, server.archive_delay = LATENCY, 0.0
        every = min(timed_update(server, home, work) for _ in range(rounds))
        server.delay, server.archive_delay = 0.0, LATENCY
        archives = min(timed_update(server, home, work) for _ in range(rounds))
        return every, archives


def bench_one_repository(count: int) -> int:
    with tempfile.TemporaryDirectory() as scratch, FakeProviders() as server:
        home, work = Path(scratch, "home"), Path(scratch, "work")
        home.mkdir()
        work.mkdir()
        files = {f"skills/s{i:03d}/SKILL.md": document(f"s{i:03d}") for i in range(count)}
        server.github[("bench", "many")] = Repository(files)
        install(server, home, work, ["https://github.com/bench/many"])
        server.requests.clear()
        timed_update(server, home, work)
        return sum("/tarball/" in r.path for r in server.requests)


def main() -> int:
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    print(f"L = {LATENCY * 1000:.0f} ms, best of {rounds}")
    print("| N | every answer delayed | floor ceil(N/4)*2L | archives delayed | floor ceil(N/4)*L |")
    print("|---|---|---|---|---|")
    for n in (1, 4, 16, 64):
        every, archives = bench_repositories(n, rounds)
        batches = math.ceil(n / 4)
        print(f"| {n} | {every * 1000:.0f} ms | {batches * 2 * LATENCY * 1000:.0f} ms "
              f"| {archives * 1000:.0f} ms | {batches * LATENCY * 1000:.0f} ms |", flush=True)
    print(f"100 skills from one repository: {bench_one_repository(100)} archive download(s)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
