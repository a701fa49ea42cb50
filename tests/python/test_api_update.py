"""update_skill_now: one installed skill checked afresh and replaced in place."""

from __future__ import annotations

import time
import urllib.request
from pathlib import Path

import pytest

from mivora import _core
from mivora._core import Skill

from conftest import ticks_while
from fake_providers import FakeProviders, Repository

OLD = "c" * 40
NEW = "d" * 40
URL = "https://github.com/acme/skills/tree/main/skills/review"


def document(name: str, version: str) -> bytes:
    return f"---\nname: {name}\ndescription: The {name} skill\n---\n\n{version}\n".encode()


V1 = {"skills/review/SKILL.md": document("review", "v1"), "skills/review/old.md": b"old\n"}
V2 = {"skills/review/SKILL.md": document("review", "v2"), "skills/review/a.md": b"a\n",
      "skills/review/b.md": b"b\n"}


class UrllibTransport:
    """A host transport over the standard library, recording each URL."""

    def __init__(self):
        self.urls: list[str] = []

    def get(self, url, *, headers, params):
        self.urls.append(url)
        query = "&".join(f"{k}={v}" for k, v in params.items())
        request = urllib.request.Request(f"{url}?{query}" if query else url, headers=headers)
        with urllib.request.urlopen(request, timeout=30) as answer:
            return answer.read()


class FailingTransport:
    def get(self, url, *, headers, params):
        raise ConnectionError("network is down")


@pytest.fixture
def server(monkeypatch):
    with FakeProviders() as providers:
        for name, value in providers.env().items():
            monkeypatch.setenv(name, value)
        providers.github[("acme", "skills")] = Repository(dict(V1), branches={"main": OLD})
        yield providers


@pytest.fixture
def installed(tmp_path, server) -> tuple[Skill, Path]:
    directory = tmp_path / "skills"
    [found] = _core.discover_repository_skills(URL, UrllibTransport())
    # Installed under another directory name, which the update keeps.
    _core.skill_install_to(found, directory, "my-review")
    [skill] = _core.discover_installed_skills(directory)
    return skill, directory


def new_commit(server: FakeProviders) -> None:
    server.github[("acme", "skills")] = Repository(dict(V2), branches={"main": NEW})


@pytest.mark.parametrize("transport", [None, UrllibTransport], ids=["native", "host"])
def test_update_replaces_the_skill_once_a_new_commit_is_there(installed, server, transport):
    skill, directory = installed
    use = transport() if transport else None
    assert _core.update_skill_now(skill, directory, use) == \
        f"my-review is already up to date ({OLD})"

    new_commit(server)
    assert _core.update_skill_now(skill, directory, transport=use) == "Updated my-review with 3 files"
    assert sorted(p.name for p in (directory / "my-review").iterdir()) == ["SKILL.md", "a.md", "b.md"]
    [updated] = _core.discover_installed_skills(directory)
    assert updated.repository_commit_sha == NEW
    assert _core.update_skill_now(updated, directory, use) == f"my-review is already up to date ({NEW})"
    if use is not None:
        assert use.urls[-1].endswith(f"/tarball/{NEW}")


@pytest.mark.parametrize("change, message", [
    (lambda server: server.github.pop(("acme", "skills")), "404"),
    (lambda server: server.github.__setitem__(("acme", "skills"), Repository(
        {"other/SKILL.md": document("other", "v2")}, branches={"main": NEW})),
     "no SKILL.md found at " + URL),
])
def test_failures_leave_the_installed_copy(installed, server, change, message):
    skill, directory = installed
    before = sorted(p.name for p in (directory / "my-review").iterdir())
    change(server)
    with pytest.raises(RuntimeError, match=message):
        _core.update_skill_now(skill, directory)
    assert sorted(p.name for p in (directory / "my-review").iterdir()) == before


def test_host_transport_failure_is_raised(installed):
    skill, directory = installed
    with pytest.raises(RuntimeError, match="ConnectionError: network is down"):
        _core.update_skill_now(skill, directory, FailingTransport())


def test_unknown_source_is_reported_without_network(tmp_path):
    skill = Skill("plain", "No origin")
    assert _core.update_skill_now(skill, tmp_path, FailingTransport()) == \
        "Cannot update plain: unknown source"


@pytest.mark.parametrize("args, error", [
    (("not a skill", "/tmp"), "installed"),
    ((Skill("x", "y"), 3), "skills_directory"),
    ((Skill("x", "y"),), "skills_directory"),
])
def test_argument_errors(args, error):
    with pytest.raises(TypeError, match=error):
        _core.update_skill_now(*args)


def test_lock_is_released_while_the_network_is_slow(installed, server):
    skill, directory = installed
    server.delay = 0.3
    window = {}

    def update():
        window["start"] = time.perf_counter()
        _core.update_skill_now(skill, directory)
        window["end"] = time.perf_counter()

    ticks = ticks_while(update)
    inside = [t for t in ticks if window["start"] < t < window["end"]]
    assert len(inside) > 1000, (len(inside), window["end"] - window["start"])
