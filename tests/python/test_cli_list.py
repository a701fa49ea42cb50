"""`mivora list` and `mivora remove` without a terminal."""

from __future__ import annotations

import os
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import DESTINATION_CONFLICTS, DESTINATIONS, destination_path, mivora_command, tree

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


def test_list_shows_control_characters_as_replacement_characters(cli):
    skills = cli.cwd / ".agents/skills"
    # An entry name and a metadata value that would retitle the terminal,
    # clear it, and forge a second output line.
    entry = skills / "evil\x1b]0;owned\x07\nforged"
    entry.mkdir(parents=True)
    (entry / "SKILL.md").write_text(
        "---\nname: evil\ndescription: d\nmetadata:\n  mivora-source: dependency\n"
        '  mivora-package-name: "kit\\e[2J\\u009b1m"\n  mivora-package-version: "1.0"\n---\n')
    run = cli.run("list")
    assert (run.status, run.stderr) == (0, "")
    assert run.stdout == (
        "evil\ufffd]0;owned\ufffd\ufffdforged: evil [dependency] (kit\ufffd[2J\ufffd1m==1.0)\n")


def test_an_error_that_echoes_outside_text_shows_no_control_characters(cli):
    run = cli.run("remove", "gone\x1b[2J\rline")
    assert (run.status, run.stdout) == (1, "")
    assert run.stderr == "installed skill not found: gone\ufffd[2J\ufffdline\n"


@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="the sanitizer's shadow memory hides what the listing reads")
def test_list_reads_no_resource_bytes(cli):
    skill = install(cli.cwd / ".agents/skills", "big")
    with open(skill / "data.bin", "wb") as data:
        data.truncate(100 << 20)
    # The listing's peak memory shows whether the 100 MiB were read.
    script = ("import resource, subprocess, sys; subprocess.run(sys.argv[1:], check=True, "
              "stdout=subprocess.DEVNULL); "
              "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)")
    done = subprocess.run([sys.executable, "-c", script, *mivora_command(), "list"],
                          cwd=cli.cwd, env=cli.env, capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert int(done.stdout) < 60 * 1024


def link_lattice(root: Path, depth: int) -> Path:
    """Eight links per level to the level below: no loop, but 8**depth paths."""
    for level in range(depth):
        directory = root / f"l{level}"
        directory.mkdir(parents=True)
        for name in "abcdefgh":
            os.symlink(f"../l{level + 1}", directory / name)
    (root / f"l{depth}").mkdir()
    (root / f"l{depth}/f.txt").write_text("f")
    return root / "l0"


def test_a_skill_beyond_the_resource_bounds_lists_as_invalid(cli, tmp_path):
    from mivora import _core

    skills = cli.cwd / ".agents/skills"
    install(skills, "fine")
    lattice = install(skills, "lattice")
    os.symlink(link_lattice(tmp_path / "lattice", 8), lattice / "data")
    run = cli.run("list", timeout=120)
    assert (run.status, run.stderr) == (0, "")
    assert run.stdout == "fine: fine [unknown]\nlattice: invalid [invalid]\n"
    with pytest.raises(RuntimeError, match="^skill resources exceed maximum 100000 entries$"):
        _core.skill_from_dir(lattice)


def test_remove_keeps_the_bytes_of_a_directory_argument(cli):
    """A directory name that is not UTF-8 never stands for a look-alike sibling."""
    lookalike = cli.cwd / "skills-\ufffd"
    install(lookalike, "victim")
    actual = os.fsencode(cli.cwd) + b"/skills-\xff"
    os.mkdir(actual)
    done = subprocess.run([*mivora_command(), "remove", "victim", "--directory", actual],
                          cwd=cli.cwd, env=cli.env, capture_output=True, timeout=60)
    assert (done.returncode, done.stderr) == (1, b"installed skill not found: victim\n")
    assert (lookalike / "victim/SKILL.md").exists()

    install(Path(os.fsdecode(actual)), "victim")
    done = subprocess.run([*mivora_command(), "remove", "victim", "--directory", actual],
                          cwd=cli.cwd, env=cli.env, capture_output=True, timeout=60)
    assert (done.returncode, done.stdout) == (0, b"Removed victim\n")
    assert os.listdir(actual) == []
    assert (lookalike / "victim/SKILL.md").exists()
