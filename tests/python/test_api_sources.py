"""The repository functions: locations, discovery through a host transport, update detection."""

from __future__ import annotations

import json
import threading
import time
import warnings
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass
from typing import Any, Callable

import pytest

import mivora
from mivora import _core
from mivora._core import Skill

from conftest import ticks_while
from fake_providers import tar_gz


SHA = "c" * 40
GITHUB_REPO_API = "https://api.github.com/repos/acme/skills"
FORMAT_HINT = "https://github.com/<owner>/<repo> or https://github.com/<owner>/<repo>/tree/<ref>/<path>"


@pytest.fixture(autouse=True)
def no_provider_environment(monkeypatch):
    for name in ("MIVORA_GITHUB_TOKEN", "GITHUB_TOKEN", "GH_TOKEN", "MIVORA_GITHUB_API_BASE_URL",
                 "MIVORA_BITBUCKET_CLOUD_TOKEN", "MIVORA_BITBUCKET_DATA_CENTER_TOKEN",
                 "MIVORA_BITBUCKET_CLOUD_API_BASE_URL"):
        monkeypatch.delenv(name, raising=False)


def skill_document(name: str) -> bytes:
    return f"---\nname: {name}\ndescription: The {name} skill\n---\nUse {name}.\n".encode()


# Locations.

def location(provider, base_url, namespace, repo, path, url, ref):
    return {"provider": provider, "base_url": base_url, "namespace": namespace, "repo": repo,
            "path": path, "url": url, "ref": ref}


@pytest.mark.parametrize("url, provider, expected", [
    ("https://github.com/acme/skills", None,
     location("github", "https://github.com", "acme", "skills", ".",
              "https://github.com/acme/skills", None)),
    ("http://github.com//acme/skills/tree/main/tools/lint/?x=1#top", "github",
     location("github", "https://github.com", "acme", "skills", "tools/lint",
              "http://github.com//acme/skills/tree/main/tools/lint/?x=1#top", "main")),
    ("https://bitbucket.org/team/my%20skills/src/v1", None,
     location("bitbucket-cloud", "https://bitbucket.org", "team", "my skills", ".",
              "https://bitbucket.org/team/my%20skills/src/v1", "v1")),
    ("https://git.example.test:8443/bitbucket/projects/SK/repos/tools/browse/skills/review"
     "?at=refs%2Fheads%2Fmain", "bitbucket-data-center",
     location("bitbucket-data-center", "https://git.example.test:8443/bitbucket", "SK", "tools",
              "skills/review",
              "https://git.example.test:8443/bitbucket/projects/SK/repos/tools/browse/skills/review"
              "?at=refs%2Fheads%2Fmain", "refs/heads/main")),
    ("http://git.example.test/projects/SK/repos/tools/browse?path=a+b", "bitbucket-data-center",
     location("bitbucket-data-center", "http://git.example.test", "SK", "tools", "a b",
              "http://git.example.test/projects/SK/repos/tools/browse?path=a+b", None)),
], ids=["github-root", "github-tree", "cloud", "data-center", "data-center-path-query"])
def test_parse_repository_location(url, provider, expected):
    parsed = _core.parse_repository_location(url, provider)
    assert list(parsed.items()) == list(expected.items())
    assert _core.parse_repository_location(repository_url=url, provider=provider) == expected


@pytest.mark.parametrize("url, provider, message", [
    ("https://github.com/acme", None, f"GitHub skill URLs must look like {FORMAT_HINT}"),
    ("https://github.com/acme/skills/blob/main/x", None,
     f"github skill URLs must look like {FORMAT_HINT}"),
    ("https://github.com/acme/skills/tree/", None,
     "github tree URLs must include a ref like https://github.com/<owner>/<repo>/tree/<ref>"),
    ("https://github.com/acme/skills", "bitbucket-cloud",
     "repository URL host does not match explicit provider bitbucket-cloud"),
    ("https://git.example.test/projects/A/repos/b", None,
     "could not detect repository provider; pass --provider bitbucket-data-center for a "
     "self-hosted Bitbucket URL"),
    ("https://git.example.test/a/b", "github", "unsupported GitHub URL host: git.example.test"),
    ("ftp://git.example.test/projects/A/repos/b", "bitbucket-data-center",
     "Bitbucket Data Center URLs must use http or https"),
    ("https://git.example.test/projects/A/repos/b/commits", "bitbucket-data-center",
     "Bitbucket Data Center skill URLs must end at the repository or /browse/<path>"),
    ("https://github.com/acme/skills", "gitlab",
     "unsupported repository provider gitlab; expected github, bitbucket-cloud, or "
     "bitbucket-data-center"),
    ("https://github.com/acme/skills", "GitHub",
     "unsupported repository provider GitHub; expected github, bitbucket-cloud, or "
     "bitbucket-data-center"),
])
def test_parse_repository_location_failures_raise_runtime_error(url, provider, message):
    with pytest.raises(RuntimeError) as raised:
        _core.parse_repository_location(url, provider)
    assert raised.value.args == (message,)


def test_unparsable_url_raises_runtime_error():
    with pytest.raises(RuntimeError):
        _core.parse_repository_location("not a url")


# Discovery through a host transport.

@dataclass
class Call:
    args: tuple
    keywords: dict[str, Any]


class RecordingTransport:
    """Answers each URL from a table (bytes, or a function of the call) and records every call."""

    def __init__(self, routes: dict[str, bytes | Callable[..., Any]]):
        self.routes = routes
        self.calls: list[Call] = []

    def get(self, *args, **keywords):
        self.calls.append(Call(args, keywords))
        answer = self.routes[args[0]]
        return answer(*args, **keywords) if callable(answer) else answer


def github_routes(files: dict[str, bytes], owner: str = "acme", name: str = "skills") -> dict:
    api = f"https://api.github.com/repos/{owner}/{name}"
    return {api: json.dumps({"default_branch": "main"}).encode(),
            f"{api}/commits/main": json.dumps({"sha": SHA}).encode(),
            f"{api}/tarball/{SHA}": tar_gz(files, f"{owner}-{name}-{SHA[:7]}")}


TOOLS = {"tools/lint/SKILL.md": skill_document("lint"), "tools/lint/scripts/run.sh": b"echo lint\n",
         "tools/fmt/SKILL.md": skill_document("fmt"), "README.md": b"# skills\n",
         "other/SKILL.md": skill_document("other")}

GITHUB_HEADERS = {"accept": "application/vnd.github+json",
                  "user-agent": f"mivora/{mivora.__version__}"}


def test_discovery_calls_the_transport_and_returns_repository_skills():
    transport = RecordingTransport(github_routes(TOOLS))
    skills = _core.discover_repository_skills("https://github.com/acme/skills/tree/main/tools",
                                              transport)
    assert [call.args for call in transport.calls] == [
        (f"{GITHUB_REPO_API}/commits/main",), (f"{GITHUB_REPO_API}/tarball/{SHA}",)]
    assert [call.keywords for call in transport.calls] == [
        {"headers": GITHUB_HEADERS, "params": {}}] * 2
    assert all(type(call.keywords["headers"]) is dict for call in transport.calls)

    assert [s.name for s in skills] == ["fmt", "lint"]
    lint = skills[1]
    assert (lint.source, lint.repository_provider, lint.repository_url,
            lint.repository_commit_sha) == (
        "repository", "github", "https://github.com/acme/skills/tree/main/tools/lint", SHA)
    assert [(str(r.relative_path), r.raw) for r in lint.resources] == [
        ("scripts/run.sh", b"echo lint\n")]


def test_discovery_sends_the_environment_token_and_resolves_the_default_branch(monkeypatch):
    monkeypatch.setenv("GITHUB_TOKEN", "secret-token")
    transport = RecordingTransport(github_routes(TOOLS))
    skills = _core.discover_repository_skills(repository_url="https://github.com/acme/skills",
                                              transport=transport, provider="github")
    assert [call.args[0] for call in transport.calls] == [
        GITHUB_REPO_API, f"{GITHUB_REPO_API}/commits/main", f"{GITHUB_REPO_API}/tarball/{SHA}"]
    assert {call.keywords["headers"]["authorization"] for call in transport.calls} == {
        "Bearer secret-token"}
    assert [s.name for s in skills] == ["other", "fmt", "lint"]


def test_discovery_skips_unreadable_skills_with_a_warning_each():
    files = {**TOOLS, "tools/bad/SKILL.md": b"no frontmatter\n", "tools/worse/SKILL.md": b"\n"}
    transport = RecordingTransport(github_routes(files))
    with pytest.warns(RuntimeWarning) as caught:
        skills = _core.discover_repository_skills(
            "https://github.com/acme/skills/tree/main/tools", transport)
    assert [s.name for s in skills] == ["fmt", "lint"]
    assert [str(w.message) for w in caught] == [
        "skipping tools/bad: missing YAML frontmatter",
        "skipping tools/worse: missing YAML frontmatter"]

    # A filter that makes warnings errors raises the first; with nothing
    # readable the first error is raised and nothing is warned.
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(RuntimeWarning, match="skipping tools/bad"):
            _core.discover_repository_skills("https://github.com/acme/skills/tree/main/tools",
                                             RecordingTransport(github_routes(files)))
        with pytest.raises(RuntimeError, match="missing YAML frontmatter"):
            _core.discover_repository_skills(
                "https://github.com/acme/skills/tree/main/tools/bad",
                RecordingTransport(github_routes(files)))


def test_discovery_passes_query_pairs_as_params():
    server = "https://git.example.test/bitbucket"
    api = f"{server}/rest/api/latest/projects/SK/repos/tools"
    transport = RecordingTransport({
        f"{api}/commits/main": json.dumps({"id": SHA}).encode(),
        f"{api}/archive": tar_gz(TOOLS, "tools"),
    })
    skills = _core.discover_repository_skills(
        f"{server}/projects/SK/repos/tools/browse/tools/fmt?at=main", transport,
        "bitbucket-data-center")
    assert [s.name for s in skills] == ["fmt"]
    assert [(call.args[0], call.keywords["params"]) for call in transport.calls] == [
        (f"{api}/commits/main", {}), (f"{api}/archive", {"at": SHA, "format": "tar.gz"})]
    assert transport.calls[0].keywords["headers"] == {"accept": "application/json",
                                                      "user-agent": f"mivora/{mivora.__version__}"}


class Denied:
    def get(self, url, headers, params):
        raise PermissionError("denied")


class NoGet:
    pass


def answering(value):
    return RecordingTransport({url: value for url in github_routes({})})


@pytest.mark.parametrize("transport, message", [
    (answering("text, not bytes"), "bytes"),
    (answering(bytearray(b"{}")), "bytes"),
    (answering(None), "bytes"),
    (Denied(), "PermissionError: denied"),
    (NoGet(), "AttributeError"),
    (RecordingTransport({}), f"KeyError: '{GITHUB_REPO_API}/commits/main'"),
], ids=["str", "bytearray", "none", "raises", "no-get", "unknown-url"])
def test_transport_failures_end_the_discovery(transport, message):
    with pytest.raises(RuntimeError, match=message):
        _core.discover_repository_skills("https://github.com/acme/skills/tree/main", transport)


def test_host_error_text_is_the_message():
    with pytest.raises(RuntimeError) as raised:
        _core.discover_repository_skills("https://github.com/acme/skills", Denied())
    assert raised.value.args == ("PermissionError: denied",)


@pytest.mark.parametrize("token", ["bad\x01token", "bad\x7ftoken", "tök€n"])
def test_token_that_is_not_printable_ascii_never_reaches_the_host(monkeypatch, token):
    monkeypatch.setenv("MIVORA_GITHUB_TOKEN", token)
    transport = RecordingTransport(github_routes(TOOLS))
    with pytest.raises(RuntimeError) as raised:
        _core.discover_repository_skills("https://github.com/acme/skills", transport)
    assert raised.value.args == ("failed to convert header to a str",)
    assert transport.calls == []


def test_token_with_tab_is_passed(monkeypatch):
    monkeypatch.setenv("MIVORA_GITHUB_TOKEN", "a\tb")
    transport = RecordingTransport(github_routes(TOOLS))
    _core.discover_repository_skills("https://github.com/acme/skills/tree/main/tools", transport)
    assert transport.calls[0].keywords["headers"]["authorization"] == "Bearer a\tb"


def test_discovery_failure_of_the_location_is_runtime_error():
    transport = RecordingTransport({})
    with pytest.raises(RuntimeError, match="^could not detect repository provider"):
        _core.discover_repository_skills("https://git.example.test/a/b", transport)
    with pytest.raises(RuntimeError, match="^no SKILL.md found at https://github.com/acme/skills"):
        _core.discover_repository_skills("https://github.com/acme/skills",
                                         RecordingTransport(github_routes({"a.txt": b"x"})))
    assert transport.calls == []


# The interpreter lock.

def test_other_threads_run_while_the_transport_blocks():
    entered, release = threading.Event(), threading.Event()
    routes = github_routes(TOOLS)
    tarball_url = f"{GITHUB_REPO_API}/tarball/{SHA}"
    archive = routes[tarball_url]

    def blocking_tarball(url, headers, params):
        entered.set()
        assert release.wait(10), "the other thread never ran"
        return archive

    routes[tarball_url] = blocking_tarball
    with ThreadPoolExecutor(1) as pool:
        future = pool.submit(_core.discover_repository_skills,
                             "https://github.com/acme/skills/tree/main/tools",
                             RecordingTransport(routes))
        assert entered.wait(10)
        release.set()
        assert [s.name for s in future.result(timeout=30)] == ["fmt", "lint"]


def test_other_threads_run_while_the_archive_is_read():
    files = {f"skills/s{i:04d}/SKILL.md": skill_document(f"s{i:04d}") for i in range(2000)}
    files.update({f"skills/s{i:04d}/notes.md": b"n" * 500 for i in range(2000)})
    routes = github_routes(files)
    tarball_url = f"{GITHUB_REPO_API}/tarball/{SHA}"
    archive = routes[tarball_url]
    window: dict[str, float] = {}
    result: list[list[Skill]] = []

    def last_answer(url, headers, params):
        window["start"] = time.perf_counter()
        return archive

    routes[tarball_url] = last_answer

    def discover():
        result.append(_core.discover_repository_skills(
            "https://github.com/acme/skills/tree/main", RecordingTransport(routes)))
        window["end"] = time.perf_counter()

    ticks = ticks_while(discover)

    assert len(result[0]) == 2000
    inside = [t for t in ticks if window["start"] < t < window["end"]]
    # With the lock held while the archive is read this thread could not tick at all.
    assert len(inside) > 1000, (len(inside), window["end"] - window["start"])


def test_concurrent_discoveries_each_get_their_own_repository():
    def discover(index: int) -> list[str]:
        owner = f"owner{index}"
        files = {f"s{index}-{j}/SKILL.md": skill_document(f"s{index}-{j}") for j in range(3)}
        transport = RecordingTransport(github_routes(files, owner=owner))
        names = []
        for _ in range(5):
            skills = _core.discover_repository_skills(f"https://github.com/{owner}/skills",
                                                      transport)
            names.append([s.name for s in skills])
        return names

    with ThreadPoolExecutor(6) as pool:
        results = list(pool.map(discover, range(6)))
    for index, names in enumerate(results):
        assert names == [[f"s{index}-{j}" for j in range(3)]] * 5


# Update detection.

REPO_URL = "https://github.com/acme/skills/tree/main/tools/lint"


def repository_skill(commit: str | None, url: str = REPO_URL, name: str = "lint") -> Skill:
    metadata = "  mivora-source: repository\n  mivora-repository-provider: github\n"
    metadata += f"  mivora-repository-url: {url}\n"
    if commit is not None:
        metadata += f"  mivora-repository-commit-sha: {commit}\n"
    return Skill.from_text(f"---\nname: {name}\ndescription: d\nmetadata:\n{metadata}---\n")


INSTALLED = repository_skill("1" * 40)


@pytest.mark.parametrize("available, match, update", [
    (repository_skill("1" * 40), True, None),
    (repository_skill("2" * 40), False, "available"),
    (repository_skill(None), False, "available"),
    (repository_skill("1" * 40, url="https://github.com/acme/skills/tree/main/tools/fmt"),
     False, RuntimeError),
    (Skill("lint", "d"), False, "available"),
], ids=["same-commit", "other-commit", "no-commit", "other-source", "same-name-no-provenance"])
def test_versions_match_and_available_update(available, match, update):
    assert _core.repository_versions_match(INSTALLED, available) is match
    if update is RuntimeError:
        with pytest.raises(RuntimeError) as raised:
            _core.available_repository_update(INSTALLED, [available])
        assert raised.value.args == ("repository source not found",)
    elif update is None:
        assert _core.available_repository_update(INSTALLED, [available]) is None
    else:
        assert _core.available_repository_update(INSTALLED, (available,)) == available


def test_installed_without_commit_never_matches():
    installed = repository_skill(None)
    assert _core.repository_versions_match(installed, repository_skill(None)) is False
    assert _core.available_repository_update(installed, [repository_skill(None)]) is not None


def test_first_matching_discovered_skill_wins():
    first, second = repository_skill("2" * 40), repository_skill("3" * 40)
    elsewhere = repository_skill("4" * 40, url="https://github.com/acme/other")
    found = _core.available_repository_update(INSTALLED, [elsewhere, first, second])
    assert found.repository_commit_sha == "2" * 40
    assert _core.available_repository_update(INSTALLED, [INSTALLED, first]) is None
    with pytest.raises(RuntimeError, match="^repository source not found$"):
        _core.available_repository_update(INSTALLED, [])


# Arguments.

@pytest.mark.parametrize("call, parameter", [
    (lambda: _core.parse_repository_location(), "repository_url"),
    (lambda: _core.parse_repository_location(b"https://github.com/a/b"), "repository_url"),
    (lambda: _core.parse_repository_location("https://github.com/a/b", 1), "provider"),
    (lambda: _core.parse_repository_location("https://github.com/a/b", ref="x"), "ref"),
    (lambda: _core.discover_repository_skills("https://github.com/a/b"), "transport"),
    (lambda: _core.discover_repository_skills(None, NoGet()), "repository_url"),
    (lambda: _core.discover_repository_skills("https://github.com/a/b", NoGet(), b"github"),
     "provider"),
    (lambda: _core.discover_repository_skills("https://github.com/a/b", NoGet(), token="t"),
     "token"),
    (lambda: _core.repository_versions_match(INSTALLED), "available"),
    (lambda: _core.repository_versions_match({"name": "lint"}, INSTALLED), "installed"),
    (lambda: _core.repository_versions_match(INSTALLED, "lint"), "available"),
    (lambda: _core.available_repository_update(INSTALLED), "discovered"),
    (lambda: _core.available_repository_update("lint", []), "installed"),
    (lambda: _core.available_repository_update(INSTALLED, "lint"), "discovered"),
    (lambda: _core.available_repository_update(INSTALLED, [INSTALLED, "lint"]), "discovered"),
    (lambda: _core.available_repository_update(INSTALLED, {"lint": INSTALLED}), "discovered"),
])
def test_wrong_arguments_raise_type_error_naming_the_parameter(call, parameter):
    with pytest.raises(TypeError, match=parameter):
        call()
