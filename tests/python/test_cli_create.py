"""`mivora create` without a terminal: destination, values, overwrite and resource directories."""

from __future__ import annotations

import os
import stat

import pytest

from conftest import DESTINATION_CONFLICTS, DESTINATIONS, destination_path, tree
from mivora._core import Skill

DEFAULT_BODY = "# Instructions\n\nDescribe the procedure this skill should follow."


def create(cli, *args, env=None):
    return cli.run("create", *args, env=env)


def created(cli, name="demo", directory=".agents/skills") -> Skill:
    return Skill.from_dir(cli.cwd / directory / name)


@pytest.mark.parametrize("args, env, expected", DESTINATIONS)
def test_creates_in_the_directory_the_options_name(cli, args, env, expected):
    run = create(cli, "demo", "--description", "Does a demo", *args, env=env)
    directory = destination_path(cli, expected) / "demo"
    assert (run.status, run.stdout, run.stderr) == (0, f"Created demo at {directory}\n", "")
    skill = Skill.from_dir(directory)
    assert (skill.name, skill.description, skill.body, skill.source) == (
        "demo", "Does a demo", DEFAULT_BODY, "unknown")
    assert sorted(os.listdir(directory)) == ["SKILL.md"]


def test_values_reach_the_document(cli):
    run = create(cli, "demo", "--description", "Does a demo",
                 "--instructions", "Run it.\n\nThen check.", "--license", "MIT",
                 "--compatibility", "Needs git", "--allowed-tools", "Bash Read",
                 "--metadata", "owner=team", "--metadata", "url=a=b", "--metadata", "empty=",
                 "--metadata", "owner=ops", "--metadata", " spaced = kept ")
    assert run.status == 0, run.stderr
    skill = created(cli)
    assert (skill.body, skill.license, skill.compatibility, skill.allowed_tools) == (
        "Run it.\n\nThen check.", "MIT", "Needs git", "Bash Read")
    assert skill.metadata == {"owner": "ops", "url": "a=b", "empty": "", " spaced ": " kept ",
                              "mivora-source": "unknown"}


def test_empty_instructions_give_an_empty_body(cli):
    assert create(cli, "demo", "--description", "d", "--instructions", "").status == 0
    assert created(cli).body == ""


@pytest.mark.parametrize("args, message", [
    pytest.param([], "Skill name is required outside an interactive terminal", id="nothing"),
    pytest.param(["--description", "d"], "Skill name is required outside an interactive terminal",
                 id="no-name"),
    pytest.param(["demo"], "Skill description is required outside an interactive terminal",
                 id="no-description"),
    pytest.param(["demo", "--description", "d", "--metadata", "a=1", "--metadata", "novalue",
                  "--metadata", "=x"], "metadata must use KEY=VALUE: novalue", id="no-equals"),
    pytest.param(["demo", "--description", "d", "--metadata", "=x"],
                 "metadata must use KEY=VALUE: =x", id="empty-key"),
    pytest.param(["Demo", "--description", "d"],
                 'invalid skill name "Demo": use 1-64 lowercase letters, numbers, and single '
                 "hyphens",
                 id="upper-case-name"),
    pytest.param(["demo", "--description", ""], "skill description must contain 1-1024 characters",
                 id="empty-description"),
    pytest.param(["demo", "--description", "d", "--compatibility", "x" * 501, "--with-scripts",
                  "--overwrite"], "skill compatibility must contain 1-500 characters when provided",
                 id="long-compatibility"),
])
def test_errors_go_to_stderr_and_write_nothing(cli, args, message):
    run = create(cli, *args)
    assert (run.status, run.stdout, run.stderr) == (1, "", message + "\n")
    assert tree(cli.cwd) == tree(cli.home) == []


@pytest.mark.parametrize("args, message", DESTINATION_CONFLICTS)
def test_destination_conflicts_write_nothing(cli, args, message):
    run = create(cli, "demo", "--description", "d", *args)
    assert (run.status, run.stdout, run.stderr) == (1, "", message)
    assert tree(cli.cwd) == tree(cli.home) == []


def test_creating_twice_refuses_and_keeps_the_first(cli):
    assert create(cli, "demo", "--description", "first").status == 0
    document = cli.cwd / ".agents/skills/demo/SKILL.md"
    before = document.read_bytes()
    run = create(cli, "demo", "--description", "second")
    assert (run.status, run.stdout) == (1, "")
    assert run.stderr == f"refusing to overwrite existing file: {document}\n"
    assert document.read_bytes() == before


@pytest.mark.parametrize("existing", [True, False])
def test_overwrite_replaces_the_whole_directory(cli, existing):
    directory = cli.cwd / ".agents/skills/demo"
    if existing:
        assert create(cli, "demo", "--description", "first", "--with-scripts").status == 0
        (directory / "scripts/old.sh").write_text("echo old\n")
        (directory / "notes.txt").write_text("stale\n")
    run = create(cli, "demo", "--description", "second", "--overwrite", "--with-assets")
    assert (run.status, run.stdout, run.stderr) == (0, f"Created demo at {directory}\n", "")
    assert tree(directory) == ["SKILL.md", "assets"]
    assert created(cli).description == "second"
    assert tree(cli.cwd / ".agents/skills") == ["demo", "demo/SKILL.md", "demo/assets"]


@pytest.mark.parametrize("flags, expected", [
    (["--with-scripts"], ["scripts"]),
    (["--with-scripts", "--with-assets"], ["assets", "scripts"]),
    (["--with-references", "--with-scripts", "--with-assets"], ["assets", "references", "scripts"]),
])
def test_resource_directories_are_created_empty_under_the_umask(cli, flags, expected):
    old = os.umask(0o002)
    try:
        run = create(cli, "demo", "--description", "d", *flags)
    finally:
        os.umask(old)
    assert run.status == 0, run.stderr
    directory = cli.cwd / ".agents/skills/demo"
    assert tree(directory) == sorted(["SKILL.md", *expected])
    for name in expected:
        assert stat.S_IMODE((directory / name).stat().st_mode) == 0o775
    assert created(cli).resources == []
