"""Serves one large GitHub-shaped repository for the discovery benchmark.

Prints "{api base} {tarball url} {unpacked text bytes}" on its first line and
serves until standard input closes. The tarball is built once, up front, so
that both sides of the comparison fetch the same bytes at the same cost.
"""

import random
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "python"))

from fake_providers import FakeProviders, Repository, tar_gz  # noqa: E402

COMMIT = "b" * 40
SKILLS = 40
FILES = 20000
FILE_BYTES = 2600


def make_files() -> dict[str, bytes]:
    rng = random.Random(7)
    words = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9)))
             for _ in range(5000)]
    paragraphs = [" ".join(rng.choice(words) for _ in range(60)) + "\n" for _ in range(2000)]

    def text(i: int) -> bytes:
        out = [f"# file {i}\n"]
        size = len(out[0])
        while size < FILE_BYTES:
            p = paragraphs[rng.randrange(len(paragraphs))]
            out.append(p)
            size += len(p)
        return "".join(out).encode()

    files: dict[str, bytes] = {}
    per_skill = (FILES * 4 // 5) // SKILLS
    for s in range(SKILLS):
        base = f"skills/skill-{s:02d}"
        files[f"{base}/SKILL.md"] = (
            f"---\nname: skill-{s:02d}\ndescription: Benchmark skill {s}\n---\n\nBody {s}\n").encode()
        for k in range(per_skill - 1):
            kind = ("references", "scripts", "assets")[k % 3]
            files[f"{base}/{kind}/part-{k:04d}.md"] = text(len(files))
    while len(files) < FILES:
        files[f"src/module-{len(files) % 50:02d}/file-{len(files):05d}.txt"] = text(len(files))
    return files


def main() -> int:
    files = make_files()
    server = FakeProviders()
    server.github[("bench", "big")] = Repository(files, branches={"main": COMMIT})
    tarball_path = f"/github/repos/bench/big/tarball/{COMMIT}"
    server.override(tarball_path, 200, tar_gz(files, f"bench-big-{COMMIT[:7]}"))
    server.start()
    print(server.github_api, server.url + tarball_path, sum(map(len, files.values())), flush=True)
    sys.stdin.read()
    server.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
