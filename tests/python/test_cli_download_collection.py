"""`mivora download` of whole collections: bad skills fail alone, and an
--overwrite over an installed copy is all or nothing, even when killed."""

from __future__ import annotations

import os
import random
import shutil
import signal
import subprocess
import time
from pathlib import Path

import pytest
import yaml

from conftest import mivora_command
from fake_providers import FakeProviders, Repository
from test_cli_download import (  # noqa: F401
    document, download, repository_args, serve_everywhere, server, without_provenance)

# A collection as people write them: good skills beside one whose document
# does not parse, one with a name installation refuses and one whose
# description is over the limit.
COLLECTION = {
    "skills/alpha/SKILL.md": document("alpha"),
    "skills/alpha/scripts/run.sh": b"#!/bin/sh\necho alpha\n",
    "skills/alpha/references/guide.md": "# Guide \u2014 \u00e9t\u00e9\n".encode(),
    "skills/broken/SKILL.md": b"no frontmatter at all\n",
    "skills/broken/notes.md": b"notes\n",
    "skills/gamma/SKILL.md": document("gamma"),
    "skills/gamma/assets/template.txt": b"{{ placeholder }}\n",
    "skills/long/SKILL.md": ("---\nname: long-description\ndescription: " + "d" * 1100
                             + "\n---\nBody\n").encode(),
    "skills/upper/SKILL.md": b"---\nname: Bad_Name\ndescription: Shouts\n---\nBody\n",
    "README.md": b"# A collection\n",
}


def installed_files(skill_dir: Path) -> dict[str, bytes]:
    """Every file of an installed skill but its SKILL.md, by relative path."""
    return {path.relative_to(skill_dir).as_posix(): path.read_bytes()
            for path in sorted(skill_dir.rglob("*")) if path.is_file() and path.name != "SKILL.md"}


def source_files(files: dict[str, bytes], directory: str) -> dict[str, bytes]:
    prefix = directory + "/"
    return {path[len(prefix):]: data for path, data in files.items()
            if path.startswith(prefix) and path != prefix + "SKILL.md"}


@pytest.mark.parametrize("provider", ["github", "bitbucket-cloud", "bitbucket-data-center"])
def test_bad_skills_fail_alone(cli, server, provider):
    serve_everywhere(server, COLLECTION)
    dest = cli.cwd.resolve() / "out"
    run = download(cli, server, *repository_args(server, provider), "--directory", str(dest),
                   "--all")

    assert run.status == 1
    assert run.stdout == (f"Downloaded alpha with 3 files to {dest / 'alpha'}\n"
                          f"Downloaded gamma with 2 files to {dest / 'gamma'}\n")
    assert run.stderr.splitlines() == [
        "mivora: skipping skills/broken: missing YAML frontmatter",
        "mivora: could not install long-description: skill description must contain "
        "1-1024 characters",
        'mivora: could not install Bad_Name: invalid skill name "Bad_Name": use 1-64 lowercase '
        "letters, numbers, and single hyphens",
        "2 of 4 skills could not be installed",
    ]
    assert sorted(p.name for p in dest.iterdir()) == ["alpha", "gamma"]
    for name in ("alpha", "gamma"):
        assert installed_files(dest / name) == source_files(COLLECTION, f"skills/{name}")
        text = (dest / name / "SKILL.md").read_text()
        keys = yaml.safe_load(text.split("---\n")[1])
        assert (keys["name"], keys["description"]) == (name, f"The {name} skill")
        assert text.split("---\n", 2)[2].strip() == f"Use {name}."


# One skill to install fails as it always did: its error alone, no summary;
# a repository with no readable skill fails with the first error, no warnings.
@pytest.mark.parametrize("files, args, stderr", [
    pytest.param({"upper/SKILL.md": COLLECTION["skills/upper/SKILL.md"]}, [],
                 'invalid skill name "Bad_Name": use 1-64 lowercase letters, numbers, and '
                 "single hyphens\n", id="single-invalid-name"),
    pytest.param(COLLECTION, ["--skill-name", "long-description"],
                 "mivora: skipping skills/broken: missing YAML frontmatter\n"
                 "skill description must contain 1-1024 characters\n", id="chosen-by-name"),
    pytest.param({"a/SKILL.md": b"no frontmatter\n", "b/SKILL.md": b"---\nname: [\n"}, ["--all"],
                 "missing YAML frontmatter\n", id="nothing-readable"),
])
def test_single_failures_read_as_before(cli, server, files, args, stderr):
    serve_everywhere(server, files)
    dest = cli.cwd.resolve() / "out"
    run = download(cli, server, *repository_args(server, "github"), "--directory", str(dest),
                   *args)
    assert (run.status, run.stdout, run.stderr) == (1, "", stderr)
    assert not dest.exists() or list(dest.iterdir()) == []


# --overwrite over an installed copy, killed at random points: the copy is
# always exactly the old tree or exactly the new version merged over it.

OLD = {f"review/references/part-{i:03}.md": f"old part {i}\n".encode() * 40 for i in range(60)}
OLD["review/SKILL.md"] = document("review")
OLD["review/scripts/run.sh"] = b"#!/bin/sh\necho old\n"
NEW = {path: data.replace(b"old", b"new") for path, data in OLD.items()
       if not path.endswith(("-058.md", "-059.md"))}
NEW["review/SKILL.md"] = document("review").replace(b"The review skill", b"The new review skill")
NEW["review/scripts/lint.sh"] = b"#!/bin/sh\necho lint\n"
USER = {"notes/mine.md": b"the user's own notes\n", "references/part-000.md.orig": b"kept\n"}


def snapshot(root: Path) -> dict[str, bytes]:
    """Every file below root, links as their target text."""
    found = {}
    for directory, dirs, files in os.walk(root):
        for name in dirs + files:
            path = Path(directory) / name
            relative = path.relative_to(root).as_posix()
            if path.is_symlink():
                found[relative] = b"-> " + os.readlink(path).encode()
            elif path.is_file():
                found[relative] = path.read_bytes()
    return found


@pytest.fixture
def installed(cli, server):
    """The old version installed with the user's files added (kept aside as
    a pristine copy to restore), and the two trees a run may leave."""
    server.github[("acme", "old")] = Repository(OLD)
    server.github[("acme", "new")] = Repository(NEW)
    dest = cli.cwd.resolve() / "out"
    run = download(cli, server, "https://github.com/acme/old", "--directory", str(dest))
    assert run.status == 0, run.stderr
    for path, data in USER.items():
        (dest / "review" / path).parent.mkdir(parents=True, exist_ok=True)
        (dest / "review" / path).write_bytes(data)
    (dest / "review" / "linked").symlink_to("../elsewhere")
    pristine = cli.cwd.resolve() / "pristine"
    shutil.copytree(dest, pristine, symlinks=True)
    old = snapshot(dest / "review")

    run = download(cli, server, "https://github.com/acme/new", "--directory", str(dest),
                   "--overwrite")
    assert (run.status, run.stderr) == (0, ""), run.stderr
    merged = snapshot(dest / "review")
    assert merged["scripts/lint.sh"] == NEW["review/scripts/lint.sh"]
    assert merged["references/part-059.md"] == OLD["review/references/part-059.md"]
    assert merged["references/part-000.md"] == NEW["review/references/part-000.md"]
    assert merged["notes/mine.md"] == USER["notes/mine.md"] and merged["linked"] == b"-> ../elsewhere"
    assert merged != old
    return pristine, old, merged


def restore(pristine: Path, dest: Path) -> None:
    shutil.rmtree(dest, ignore_errors=True)
    shutil.copytree(pristine, dest, symlinks=True)


def start_overwrite(cli, server, dest: Path) -> subprocess.Popen:
    return subprocess.Popen(
        [*mivora_command(), "download", "https://github.com/acme/new", "--directory", str(dest),
         "--overwrite"],
        cwd=cli.cwd, env={**cli.env, **server.env()}, stdin=subprocess.DEVNULL,
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def finish(process: subprocess.Popen) -> int:
    status = process.wait(timeout=60)
    process.stderr.close()
    return status


# Kills run in rounds of several downloads at once, each into its own skills
# directory, so that sixty kills take a few seconds.
ROUNDS, AT_ONCE = 10, 6


def test_killed_overwrite_leaves_old_or_new(cli, server, installed):
    pristine, old, merged = installed
    dests = [cli.cwd.resolve() / f"kill-{i}" for i in range(AT_ONCE)]
    for dest in dests:
        restore(pristine, dest)
    started = time.monotonic()
    assert [finish(start_overwrite(cli, server, dest)) for dest in dests] == [0] * AT_ONCE
    duration = (time.monotonic() - started) / AT_ONCE * 2
    rng = random.Random(20261213)
    seen = {"old": 0, "new": 0}
    for _ in range(ROUNDS):
        for dest in dests:
            restore(pristine, dest)
        delays = sorted((rng.uniform(0, duration), dest) for dest in dests)
        processes = {dest: start_overwrite(cli, server, dest) for dest in dests}
        started = time.monotonic()
        for delay, dest in delays:
            time.sleep(max(0.0, started + delay - time.monotonic()))
            processes[dest].send_signal(signal.SIGKILL)
        for dest in dests:
            finish(processes[dest])
            state = snapshot(dest / "review")
            assert state in (old, merged), dest
            seen["old" if state == old else "new"] += 1
    # The delays must have reached both sides of the swap to prove anything.
    assert seen["old"] > 0 and seen["new"] > 0, seen


def test_two_overwrites_at_once_leave_the_merge(cli, server, installed):
    pristine, old, merged = installed
    dest = cli.cwd.resolve() / "twice"
    rng = random.Random(7)
    for round in range(6):
        restore(pristine, dest)
        first, second = start_overwrite(cli, server, dest), start_overwrite(cli, server, dest)
        if round % 2:
            # One of the two killed part-way; the other still finishes.
            time.sleep(rng.uniform(0, 0.3))
            first.send_signal(signal.SIGKILL)
            finish(first)
        else:
            assert finish(first) == 0
        assert finish(second) == 0
        assert snapshot(dest / "review") == merged


# The whole tests/data/collection tree, bad skills included, from each provider:
# the valid skills arrive with every file and frontmatter entry intact; each bad
# one is named once, skipped when read (a byte-order mark before the first
# delimiter, a YAML error) or refused when installed.
DATA = Path(__file__).resolve().parent.parent / "data" / "collection"
DATA_FILES = {path.relative_to(DATA).as_posix(): path.read_bytes()
              for path in sorted(DATA.rglob("*")) if path.is_file()}
VALID = ["brand-assets", "hooks", "list-tools", "nested-metadata"]


@pytest.mark.parametrize("provider, skill_url", [
    ("github", "https://github.com/acme/skills/tree/main/skills/{name}"),
    ("bitbucket-cloud", "https://bitbucket.org/team/skills/src/main/skills/{name}"),
    ("bitbucket-data-center",
     "{server}/bitbucket/projects/TOOLS/repos/skills/browse/skills/{name}?at=refs/heads/main"),
])
def test_whole_collection_installs_every_valid_skill_intact(cli, server, provider, skill_url):
    serve_everywhere(server, DATA_FILES)
    dest = cli.cwd.resolve() / "out"
    run = download(cli, server, *repository_args(server, provider), "--directory", str(dest),
                   "--all")

    assert run.status == 1
    assert run.stderr.splitlines() == [
        "mivora: skipping skills/byte-order-mark: missing YAML frontmatter",
        "mivora: skipping skills/yaml-error: invalid YAML frontmatter: end of sequence flow "
        "not found at line 5 column 8",
        'mivora: could not install Bad_Name: invalid skill name "Bad_Name": use 1-64 lowercase '
        "letters, numbers, and single hyphens",
        "mivora: could not install long-description: skill description must contain "
        "1-1024 characters",
        "2 of 6 skills could not be installed",
    ]
    assert sorted(p.name for p in dest.iterdir()) == VALID
    for name in VALID:
        files = source_files(DATA_FILES, f"skills/{name}")
        assert f"Downloaded {name} with {len(files) + 1} files to {dest / name}\n" in run.stdout
        assert installed_files(dest / name) == files
        source = DATA_FILES[f"skills/{name}/SKILL.md"].decode().split("---\n", 2)
        text = (dest / name / "SKILL.md").read_text().split("---\n", 2)
        # The rendered document ends its body without the final newline.
        assert text[2] == source[2].removesuffix("\n"), name
        keys, expected = yaml.safe_load(text[1]), yaml.safe_load(source[1])
        assert without_provenance(keys) == without_provenance(expected), name
        assert {k: v for k, v in keys["metadata"].items() if k.startswith("mivora-")} == {
            "mivora-source": "repository",
            "mivora-repository-url": skill_url.format(server=server.url, name=name),
            "mivora-repository-commit-sha": "c" * 40,
            "mivora-repository-provider": provider,
        }, name
    assert len(run.stdout.splitlines()) == len(VALID)
