"""`mivora list` and `mivora remove` without a terminal."""

from __future__ import annotations

import os
from pathlib import Path

import pytest

from conftest import DESTINATION_CONFLICTS, DESTINATIONS, destination_path, tree

GITHUB = {"mivora-source": "repository", "mivora-repository-provider": "github",
          "mivora-repository-url": "https://example.test/acme/skills"}
BITBUCKET_CLOUD = {"mivora-source": "repository", "mivora-repository-provider": "bitbucket-cloud",
                   "mivora-repository-url": "https://example.test/acme/review"}
PYTHON_PACKAGE = {"mivora-source": "dependency", "mivora-package-name": "foo",
                  "mivora-package-version": "1.2", "mivora-package-ecosystem": "python"}
NODE_PACKAGE = {"mivora-source": "dependency", "mivora-package-name": "@acme/kit",
                "mivora-package-version": "2.0.0", "mivora-package-ecosystem": "node"}


def install(skills: Path, entry: str, name: str | None = None, metadata=None) -> Path:
    """A skill directory as installation leaves it, written by hand."""
    directory = skills / entry
    directory.mkdir(parents=True)
    lines = ["---", f"name: {name or entry}", "description: A skill for tests"]
    if metadata:
        lines.append("metadata:")
        lines += [f"  {key}: '{value}'" for key, value in metadata.items()]
    (directory / "SKILL.md").write_text("\n".join([*lines, "---", "Body", ""]))
    return directory


def broken(skills: Path, entry: str, document: str | None = None) -> Path:
    directory = skills / entry
    directory.mkdir(parents=True)
    if document is not None:
        (directory / "SKILL.md").write_text(document)
    return directory


def test_list_prints_every_entry_in_entry_name_order(cli, tmp_path):
    skills = cli.cwd / ".agents/skills"
    broken(skills, "a-empty")
    install(skills, "code-review", metadata=BITBUCKET_CLOUD)
    install(skills, "dep", "helper", PYTHON_PACKAGE)
    broken(skills, "m-bad-yaml", "---\nname: [unclosed\n---\n")
    install(skills, "node-kit", metadata=NODE_PACKAGE)
    install(skills, "plain")
    install(skills, "repo", metadata={"mivora-source": "repository"})
    install(skills, "tools-next", "tools", GITHUB)
    broken(skills, "z-no-frontmatter", "just text\n")
    (skills / "notes.txt").write_text("loose files are not skills\n")
    os.symlink(install(tmp_path / "elsewhere", "linked"), skills / "linked")

    run = cli.run("list")
    assert (run.status, run.stderr) == (0, "")
    assert run.stdout.splitlines() == [
        "a-empty: invalid [invalid]",
        "code-review: code-review [bitbucket-cloud]",
        "dep: helper [dependency] (foo==1.2)",
        "m-bad-yaml: invalid [invalid]",
        "node-kit: node-kit [dependency] (@acme/kit@2.0.0)",
        "plain: plain [unknown]",
        "repo: repo [repository]",
        "tools-next: tools [github]",
        "z-no-frontmatter: invalid [invalid]",
    ]


@pytest.mark.parametrize("args, env, expected", DESTINATIONS)
def test_list_reads_the_directory_the_options_name(cli, args, env, expected):
    directory = destination_path(cli, expected)
    shown = expected[1] if expected[0] is None else directory
    run = cli.run("list", *args, env=env)
    assert (run.status, run.stdout, run.stderr) == (
        0, f"No skills found in directory {shown}\n", "")

    install(directory, "one", metadata=GITHUB)
    run = cli.run("list", *args, env=env)
    assert (run.status, run.stdout, run.stderr) == (0, "one: one [github]\n", "")


def test_list_of_an_empty_directory_and_of_a_file(cli):
    (cli.cwd / "empty").mkdir()
    (cli.cwd / "file").write_text("x")
    run = cli.run("list", "--directory", "empty")
    assert (run.status, run.stdout) == (0, f"No skills found in directory {cli.cwd / 'empty'}\n")
    run = cli.run("list", "--directory", "file")
    assert (run.status, run.stdout, run.stderr) == (1, "", f"{cli.cwd / 'file'}\n")


@pytest.mark.parametrize("command", [["list"], ["remove", "x"]])
@pytest.mark.parametrize("args, message", DESTINATION_CONFLICTS)
def test_destination_conflicts(cli, command, args, message):
    install(cli.cwd / ".agents/skills", "x")
    before = tree(cli.cwd)
    run = cli.run(*command, *args)
    assert (run.status, run.stdout, run.stderr) == (1, "", message)
    assert tree(cli.cwd) == before


@pytest.mark.parametrize("args, env, expected", DESTINATIONS)
def test_remove_uses_the_directory_the_options_name(cli, args, env, expected):
    directory = destination_path(cli, expected)
    install(directory, "one")
    install(directory, "two")
    run = cli.run("remove", "one", *args, env=env)
    assert (run.status, run.stdout, run.stderr) == (0, "Removed one\n", "")
    assert sorted(os.listdir(directory)) == ["two"]


@pytest.mark.parametrize("name, removed, kept", [
    # A directory name wins over any frontmatter name.
    ("tools-next", "tools-next", ["other", "tools"]),
    ("tools", "tools", ["other", "tools-next"]),
    # Without a directory of that name, the one skill that carries it.
    ("helper", "other", ["tools", "tools-next"]),
])
def test_remove_by_directory_name_then_by_frontmatter_name(cli, name, removed, kept):
    skills = cli.cwd / ".agents/skills"
    install(skills, "tools-next", "tools")
    install(skills, "tools", "tools")
    install(skills, "other", "helper")
    run = cli.run("remove", name)
    assert (run.status, run.stdout, run.stderr) == (0, f"Removed {removed}\n", "")
    assert sorted(os.listdir(skills)) == kept


@pytest.mark.parametrize("name, setup, message", [
    ("same", lambda s: [install(s, "a", "same"), install(s, "b", "same")],
     "multiple installed skills match name: same"),
    ("missing", lambda s: install(s, "a"), "installed skill not found: missing"),
    ("missing", lambda s: None, "installed skill not found: missing"),
    ("a", lambda s: [install(s, "a"), broken(s, "b")], "Invalid installed skill: {skills}/b"),
])
def test_remove_errors_change_nothing(cli, name, setup, message):
    skills = cli.cwd / ".agents/skills"
    setup(skills)
    before = tree(cli.cwd)
    run = cli.run("remove", name)
    assert (run.status, run.stdout) == (1, "")
    assert run.stderr == message.format(skills=skills) + "\n"
    assert tree(cli.cwd) == before


def test_removing_a_linked_skill_keeps_its_target(cli, tmp_path):
    target = install(tmp_path / "elsewhere", "shared")
    (target / "scripts").mkdir()
    (target / "scripts/run.sh").write_text("echo\n")
    skills = cli.cwd / ".agents/skills"
    skills.mkdir(parents=True)
    os.symlink(target, skills / "linked")
    run = cli.run("remove", "linked")
    assert (run.status, run.stdout, run.stderr) == (0, "Removed linked\n", "")
    assert os.listdir(skills) == []
    assert tree(target) == ["SKILL.md", "scripts", "scripts/run.sh"]


def test_staging_trees_are_neither_listed_nor_in_the_way_of_removal(cli):
    # What a replacement killed mid-way leaves: a complete copy and a half one.
    skills = cli.cwd / ".agents/skills"
    install(skills, "demo")
    install(skills, ".demo.mivora-tmp-4242-0-0123456789abcdef", "demo")
    broken(skills, ".demo.mivora-tmp-4242-1-0123456789abcdef")
    listed = cli.run("list")
    assert (listed.status, listed.stderr) == (0, "")
    assert len(listed.stdout.splitlines()) == 1 and "demo" in listed.stdout
    run = cli.run("remove", "demo")
    assert (run.status, run.stdout, run.stderr) == (0, "Removed demo\n", "")
