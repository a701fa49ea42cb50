#!/usr/bin/env python3
"""Writes a skills directory of installed skills for the listing benchmark.

Usage: make_installed.py DIRECTORY [SKILLS] [FILES_PER_SKILL]
Each skill has a SKILL.md carrying provenance metadata, as installation
writes it, and FILES_PER_SKILL resource files of a few kilobytes spread over
scripts/, references/ and assets/.
"""

import sys
from pathlib import Path

RESOURCES = [
    ("scripts/run.sh", "#!/bin/sh\n# step {j} of {name}\necho running {name}\n"),
    ("scripts/helper.py", "def step_{j}():\n    return '{name}'\n"),
    ("references/guide.md", "# Guide {j} for {name}\n\nRead this before using the skill.\n"),
    ("references/api.md", "## API {j}\n\n`{name}` takes one argument and returns text.\n"),
    ("assets/template.txt", "Template {j} for {name}: {{placeholder}}\n"),
]


def document(i: int, name: str) -> str:
    return (
        "---\n"
        f"name: {name}\n"
        f"description: Helps with task number {i} across several projects\n"
        "license: Apache-2.0\n"
        "metadata:\n"
        "  author: bench\n"
        "  mivora-repository-commit-sha: 0123456789abcdef0123456789abcdef01234567\n"
        "  mivora-repository-provider: github\n"
        f"  mivora-repository-url: https://example.test/org/repo-{i}\n"
        "  mivora-source: repository\n"
        "---\n"
        f"# {name}\n\n" + "".join(f"Step {k}: do the thing and check it.\n" for k in range(40))
    )


def main() -> int:
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    root = Path(sys.argv[1])
    skills = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
    files = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    for i in range(skills):
        name = f"skill-{i:05d}"
        directory = root / name
        directory.mkdir(parents=True, exist_ok=True)
        (directory / "SKILL.md").write_text(document(i, name))
        for j in range(files):
            relative, template = RESOURCES[j % len(RESOURCES)]
            if j >= len(RESOURCES):
                stem, dot, suffix = relative.rpartition(".")
                relative = f"{stem}-{j}.{suffix}"
            path = directory / relative
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(template.format(j=j, name=name) * 40)
    return 0


if __name__ == "__main__":
    sys.exit(main())
