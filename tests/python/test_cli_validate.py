"""`mivora validate` over the collection of real-world skill shapes in tests/data/collection."""

from __future__ import annotations

import json
import shutil
from pathlib import Path

import pytest

from conftest import Cli, tree

COLLECTION = Path(__file__).resolve().parent.parent / "data" / "collection"
VALID = ["brand-assets", "hooks", "list-tools", "nested-metadata"]
LONG = "long-description"


@pytest.fixture
def collection(cli: Cli) -> Path:
    """The collection copied below the working directory, with places a search must not enter."""
    root = cli.cwd / "collection"
    shutil.copytree(COLLECTION, root)
    for skipped in (".git/skills/hidden", ".hidden", "node_modules/dep"):
        (root / skipped).mkdir(parents=True)
        (root / skipped / "SKILL.md").write_text("---\nname: Broken_\n---\n")
    outside = cli.cwd / "outside"
    (outside / "linked").mkdir(parents=True)
    (outside / "linked" / "SKILL.md").write_text("---\nname: Broken_\n---\n")
    (root / "link").symlink_to(outside)
    return root


def test_plain_output_names_each_problem_with_its_line(cli: Cli, collection: Path) -> None:
    before = tree(collection)
    run = cli.run("validate", "collection")
    assert run.status == 1, run.stderr
    skills = "collection/skills"
    assert run.stdout.splitlines() == [
        f'{skills}/Bad_Name/SKILL.md:2: invalid skill name "Bad_Name": use 1-64 lowercase '
        "letters, numbers, and single hyphens",
        f"{skills}/byte-order-mark/SKILL.md:1: missing YAML frontmatter (a byte-order mark "
        'precedes the first "---"; save the file without it)',
        f"{skills}/long-description/SKILL.md:3: skill description must contain 1-1024 "
        "characters (it has 1100 bytes)",
        f"{skills}/yaml-error/SKILL.md:5: invalid YAML frontmatter: end of sequence flow not "
        "found at line 5 column 8",
        "4 of 8 skills valid",
    ]
    assert run.stderr == ""
    assert tree(collection) == before


def test_json_gives_one_record_per_skill(cli: Cli, collection: Path) -> None:
    run = cli.run("validate", "--json", str(collection / "skills"))
    assert run.status == 1, run.stderr
    records = [json.loads(line) for line in run.stdout.splitlines()]
    by_dir = {Path(r["path"]).parent.name: r for r in records}
    assert sorted(by_dir) == sorted([*VALID, "Bad_Name", "byte-order-mark", LONG, "yaml-error"])
    for name in VALID:
        assert by_dir[name] == {"path": str(collection / "skills" / name / "SKILL.md"),
                                "name": name, "valid": True, "problems": [], "warnings": []}
    assert by_dir[LONG]["valid"] is False
    assert by_dir[LONG]["problems"] == [
        {"line": 3, "message": "skill description must contain 1-1024 characters (it has 1100 bytes)"}]
    assert by_dir["yaml-error"]["name"] is None
    assert by_dir["yaml-error"]["problems"][0]["line"] == 5
    assert by_dir["Bad_Name"]["warnings"] == []


@pytest.mark.parametrize(
    ("args", "status", "last_line"),
    [
        (["skills/hooks"], 0, "1 of 1 skills valid"),
        (["skills/hooks", "skills/list-tools"], 0, "2 of 2 skills valid"),
        (["skills/renamed"], 0, "1 of 1 skills valid"),
        (["--strict", "skills/renamed"], 1, "0 of 1 skills valid"),
        (["skills/yaml-error"], 1, "0 of 1 skills valid"),
        ([], 1, "4 of 8 skills valid"),
    ],
)
def test_status_and_summary(cli: Cli, collection: Path, args: list[str], status: int,
                            last_line: str) -> None:
    shutil.copytree(collection / "skills" / "hooks", collection / "skills" / "renamed")
    cli.cwd = collection
    if not args:
        shutil.rmtree(collection / "skills" / "renamed")
    run = cli.run("validate", *args)
    assert run.status == status, run.stdout + run.stderr
    assert run.stdout.splitlines()[-1] == last_line
    if "skills/renamed" in args:
        prefix = "" if "--strict" in args else "warning: "
        assert run.stdout.splitlines()[0] == (
            f'skills/renamed/SKILL.md:2: {prefix}name "hooks" differs from its directory "renamed"')


@pytest.mark.parametrize("args", [["--json=yes"], ["--bogus"], ["missing-directory"]])
def test_usage_errors_end_with_status_2(cli: Cli, args: list[str]) -> None:
    run = cli.run("validate", *args)
    assert run.status == 2
    assert run.stdout == ""
    assert run.stderr != ""
