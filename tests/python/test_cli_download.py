"""`mivora download` end to end against the fake repository providers."""

from __future__ import annotations

import os
from pathlib import Path

import pytest
import yaml

from fake_providers import FakeProviders, Member, Repository

COMMIT = "c" * 40


def document(name: str) -> bytes:
    return f"---\nname: {name}\ndescription: The {name} skill\n---\n\nUse {name}.\n".encode()


# One skill with two resource files below a directory, beside unrelated files.
ONE = {"skills/review/SKILL.md": document("review"),
       "skills/review/scripts/run.sh": b"#!/bin/sh\necho run\n",
       "skills/review/references/guide.md": b"# Guide\n",
       "README.md": b"# Skills\n"}
# Two skills at the root; alpha carries one resource.
TWO = {"alpha/SKILL.md": document("alpha"), "alpha/notes.md": b"notes\n",
       "beta/SKILL.md": document("beta")}


@pytest.fixture
def server():
    with FakeProviders() as providers:
        yield providers


def github(server: FakeProviders, files: dict[str, bytes]) -> str:
    server.github[("acme", "skills")] = Repository(files)
    return "https://github.com/acme/skills"


def download(cli, server: FakeProviders, *args: str, env: dict[str, str] | None = None):
    return cli.run("download", *args, env={**server.env(), **(env or {})})


def frontmatter(skill_dir: Path) -> dict:
    text = (skill_dir / "SKILL.md").read_text()
    return yaml.safe_load(text.split("---\n")[1])


def tree(root: Path) -> list[str]:
    """Every entry below root, "/"-separated, links included, sorted."""
    if not root.exists():
        return []
    found = []
    for directory, dirs, files in os.walk(root):
        for name in dirs + files:
            found.append((Path(directory) / name).relative_to(root).as_posix())
    return sorted(found)


# The same repository at each provider: URL and extra arguments; {server} stands
# for the fake server's base URL.
REPOSITORIES = {
    "github": ("https://github.com/acme/skills", []),
    "bitbucket-cloud": ("https://bitbucket.org/team/skills", []),
    "bitbucket-data-center": ("{server}/bitbucket/projects/TOOLS/repos/skills",
                              ["--provider", "bitbucket-data-center"]),
}


def serve_everywhere(server: FakeProviders, files: dict[str, bytes]) -> None:
    server.github[("acme", "skills")] = Repository(files)
    server.cloud[("team", "skills")] = Repository(files)
    server.data_center[("/bitbucket", "TOOLS", "skills")] = Repository(files)


def repository_args(server: FakeProviders, provider: str) -> list[str]:
    url, extra = REPOSITORIES[provider]
    return [url.format(server=server.url), *extra]


@pytest.mark.parametrize("provider, source_url", [
    ("github", "https://github.com/acme/skills/tree/main/skills/review"),
    ("bitbucket-cloud", "https://bitbucket.org/team/skills/src/main/skills/review"),
    ("bitbucket-data-center",
     "{server}/bitbucket/projects/TOOLS/repos/skills/browse/skills/review?at=refs/heads/main"),
])
def test_each_provider_installs_with_provenance(cli, server, provider, source_url):
    serve_everywhere(server, ONE)
    run = download(cli, server, *repository_args(server, provider))
    target = cli.cwd.resolve() / ".agents" / "skills" / "review"
    assert (run.status, run.stderr) == (0, "")
    assert run.stdout == f"Downloaded 3 files to {target}\n"
    assert tree(target) == ["SKILL.md", "references", "references/guide.md", "scripts",
                            "scripts/run.sh"]
    assert (target / "scripts" / "run.sh").read_bytes() == ONE["skills/review/scripts/run.sh"]
    meta = frontmatter(target)
    assert meta["name"] == "review"
    assert meta["metadata"] == {
        "mivora-source": "repository",
        "mivora-repository-url": source_url.format(server=server.url),
        "mivora-repository-commit-sha": COMMIT,
        "mivora-repository-provider": provider,
    }


# (files, path in the URL, arguments, standard output or None, error or None, directories
# installed); {dest} stands for the destination directory.
SELECTIONS = [
    pytest.param(ONE, "", ["--skill-name", "custom"],
                 "Downloaded 3 files to {dest}/custom\n", None, ["custom"],
                 id="single-skill-renamed"),
    pytest.param(ONE, "", ["--all", "--skill-name", "custom"],
                 "Downloaded 3 files to {dest}/custom\n", None, ["custom"],
                 id="single-skill-all-and-name"),
    pytest.param(ONE, "", ["--all"], "Downloaded 3 files to {dest}/review\n", None, ["review"],
                 id="single-skill-all"),
    pytest.param(TWO, "", ["--skill-name", "beta"], "Downloaded 1 files to {dest}/beta\n", None,
                 ["beta"], id="named-of-two"),
    pytest.param(TWO, "", ["--all"],
                 "Downloaded alpha with 2 files to {dest}/alpha\n"
                 "Downloaded beta with 1 files to {dest}/beta\n", None, ["alpha", "beta"],
                 id="all-of-two"),
    pytest.param(TWO, "/tree/main/alpha", [], "Downloaded 2 files to {dest}/alpha\n", None,
                 ["alpha"], id="url-at-one-skill-directory"),
    pytest.param(TWO, "", ["--all", "--skill-name", "beta"], None,
                 "use either --skill-name or --all when downloading multiple skills", [],
                 id="all-with-name"),
    pytest.param(TWO, "", ["--skill-name", "gamma"], None,
                 "downloadable skill not found: gamma. available: alpha, beta", [],
                 id="unknown-name"),
    pytest.param(TWO, "", [], None, "multiple skills found; use --skill-name <name> or --all", [],
                 id="several-without-choice"),
]


@pytest.mark.parametrize("files, path, args, stdout, error, installed", SELECTIONS)
def test_selection_rules(cli, server, files, path, args, stdout, error, installed):
    url = github(server, files) + path
    dest = cli.cwd.resolve() / "out"
    run = download(cli, server, url, "--directory", str(dest), *args)
    if error is not None:
        assert (run.status, run.stdout, run.stderr) == (1, "", error + "\n")
    else:
        assert (run.status, run.stderr) == (0, "")
        assert run.stdout == stdout.format(dest=dest)
    assert (sorted(p.name for p in dest.iterdir()) if dest.exists() else []) == installed
    for name in installed:
        assert frontmatter(dest / name)["metadata"]["mivora-source"] == "repository"


def test_existing_target_needs_overwrite(cli, server):
    url = github(server, ONE)
    dest = cli.cwd.resolve() / "out"
    assert download(cli, server, url, "--directory", str(dest)).status == 0
    document_path = dest / "review" / "SKILL.md"
    document_path.write_text("---\nname: review\ndescription: Edited by hand\n---\n")

    refused = download(cli, server, url, "--directory", str(dest))
    assert (refused.status, refused.stdout) == (1, "")
    assert refused.stderr == f"refusing to overwrite existing file: {document_path}\n"
    assert "Edited by hand" in document_path.read_text()

    replaced = download(cli, server, url, "--directory", str(dest), "--overwrite")
    assert (replaced.status, replaced.stderr) == (0, "")
    assert replaced.stdout == f"Downloaded 3 files to {dest / 'review'}\n"
    assert frontmatter(dest / "review")["description"] == "The review skill"



def test_failed_install_keeps_and_reports_the_others(cli, server):
    url = github(server, TWO)
    dest = cli.cwd.resolve() / "out"
    (dest / "beta").mkdir(parents=True)
    (dest / "beta" / "SKILL.md").write_text("---\nname: beta\ndescription: Mine\n---\n")

    run = download(cli, server, url, "--directory", str(dest), "--all")
    assert run.status == 1
    assert run.stdout == f"Downloaded alpha with 2 files to {dest / 'alpha'}\n"
    assert run.stderr == ("mivora: could not install beta: refusing to overwrite existing file: "
                          f"{dest / 'beta' / 'SKILL.md'}\n"
                          "1 of 2 skills could not be installed\n")
    assert tree(dest) == ["alpha", "alpha/SKILL.md", "alpha/notes.md", "beta", "beta/SKILL.md"]
    assert frontmatter(dest / "beta")["description"] == "Mine"

# (provider, --token, stored credentials as (provider, URL), environment, expected token);
# {server} stands for the fake server's base URL. Stored tokens read "stored-{n}".
TOKENS = [
    pytest.param("github", "explicit", [("github", "https://github.com")],
                 {"MIVORA_GITHUB_TOKEN": "env"}, "explicit", id="github-explicit-first"),
    pytest.param("github", None, [("github", "https://github.com")],
                 {"MIVORA_GITHUB_TOKEN": "env"}, "stored-0", id="github-stored-before-env"),
    pytest.param("github", None, [], {"MIVORA_GITHUB_TOKEN": "m", "GITHUB_TOKEN": "g",
                                      "GH_TOKEN": "h"}, "m", id="github-own-variable-first"),
    pytest.param("github", None, [], {"GITHUB_TOKEN": "g", "GH_TOKEN": "h"}, "g",
                 id="github-token-before-gh"),
    pytest.param("github", None, [], {"MIVORA_GITHUB_TOKEN": "", "GITHUB_TOKEN": "",
                                      "GH_TOKEN": "h"}, "h", id="github-empty-skipped"),
    pytest.param("github", None, [], {"MIVORA_BITBUCKET_CLOUD_TOKEN": "bc"}, None,
                 id="github-none"),
    pytest.param("bitbucket-cloud", "explicit", [], {"MIVORA_BITBUCKET_CLOUD_TOKEN": "bc"},
                 "explicit", id="cloud-explicit-first"),
    pytest.param("bitbucket-cloud", None, [], {"MIVORA_BITBUCKET_CLOUD_TOKEN": "bc",
                                               "GITHUB_TOKEN": "g"}, "bc", id="cloud-env"),
    pytest.param("bitbucket-cloud", None, [("bitbucket-cloud", "https://bitbucket.org")],
                 {"MIVORA_BITBUCKET_CLOUD_TOKEN": "bc"}, "stored-0", id="cloud-stored"),
    pytest.param("bitbucket-cloud", None, [], {"MIVORA_BITBUCKET_CLOUD_TOKEN": ""}, None,
                 id="cloud-empty-is-none"),
    pytest.param("bitbucket-data-center", None,
                 [("bitbucket-data-center", "{server}/other"),
                  ("bitbucket-data-center", "{server}/bitbucket/")],
                 {"MIVORA_BITBUCKET_DATA_CENTER_TOKEN": "dc"}, "stored-1",
                 id="data-center-stored-by-context-path"),
    pytest.param("bitbucket-data-center", None, [("bitbucket-data-center", "{server}/other")],
                 {"MIVORA_BITBUCKET_DATA_CENTER_TOKEN": "dc"}, "dc",
                 id="data-center-other-server-falls-to-env"),
    pytest.param("bitbucket-data-center", "explicit",
                 [("bitbucket-data-center", "{server}/bitbucket")], {}, "explicit",
                 id="data-center-explicit-first"),
]


@pytest.mark.parametrize("provider, token, stored, env, expected", TOKENS)
def test_token_lookup_order(cli, server, provider, token, stored, env, expected):
    serve_everywhere(server, ONE)
    for n, (stored_provider, url) in enumerate(stored):
        added = cli.run("configure", "--add-provider", stored_provider,
                        "--provider-url", url.format(server=server.url),
                        "--provider-token", f"stored-{n}")
        assert added.status == 0, added.stderr
    args = [*repository_args(server, provider), "--directory", str(cli.cwd / "out")]
    if token is not None:
        args += ["--token", token]

    run = download(cli, server, *args, env=env)
    assert (run.status, run.stderr) == (0, "")
    sent = {r.headers.get("authorization") for r in server.requests}
    assert sent == {None if expected is None else f"Bearer {expected}"}


# (what the server answers, extra arguments, expected error); {api} is the GitHub API base.
FAILURES = [
    pytest.param({}, "https://github.com/acme/missing", [],
                 "HTTP status 404 for URL {api}/repos/acme/missing", id="missing-repository"),
    pytest.param({f"/github/repos/acme/skills/tarball/{COMMIT}": (500, "boom")},
                 "https://github.com/acme/skills", [],
                 f"HTTP status 500 for URL {{api}}/repos/acme/skills/tarball/{COMMIT}",
                 id="server-error-on-archive"),
    pytest.param({"/github/repos/acme/skills": (200, "<html>maintenance</html>")},
                 "https://github.com/acme/skills", [], "repository response is not valid JSON",
                 id="body-not-json"),
    pytest.param({}, "https://git.example.com/projects/P/repos/r", [],
                 "could not detect repository provider; pass --provider bitbucket-data-center "
                 "for a self-hosted Bitbucket URL", id="unknown-host"),
    pytest.param({}, "https://github.com/acme/skills", ["--local", "--global"],
                 "use either --local or --global", id="conflicting-destination"),
]


@pytest.mark.parametrize("answers, url, args, error", FAILURES)
def test_failures_go_to_stderr_only(cli, server, answers, url, args, error):
    github(server, ONE)
    for path, (status, body) in answers.items():
        server.override(path, status, body)
    run = download(cli, server, url, *args)
    assert (run.status, run.stdout) == (1, "")
    assert run.stderr == error.format(api=server.github_api) + "\n"
    assert tree(cli.cwd) == []


# Archive members beyond the repository's files; the first component is the
# archive's top directory and is dropped on reading. (members, error or the tree
# installed below the destination)
REVIEW = ["review", "review/SKILL.md"]
HOSTILE = [
    pytest.param([Member("top/review/../../../outside.txt", data=b"evil")],
                 "repository response contains an unsafe path: review/../../../outside.txt",
                 id="dot-dot"),
    pytest.param([Member("{outside}/outside.txt", data=b"evil"),
                  Member("/top/review/abs.txt", data=b"evil")], REVIEW, id="absolute"),
    pytest.param([Member("top/review/link.md", "symlink", link="{outside}/outside.txt"),
                  Member("top/review/hard.md", "hardlink", link="/etc/passwd")], REVIEW,
                 id="links"),
    pytest.param([Member("top/escape", "symlink", link="{outside}"),
                  Member("top/escape/SKILL.md", data=document("escape"))],
                 ["escape", "escape/SKILL.md", *REVIEW], id="file-through-symlinked-directory"),
]


@pytest.mark.parametrize("members, expected", HOSTILE)
def test_hostile_archive_writes_nothing_outside(cli, server, tmp_path, members, expected):
    outside = tmp_path / "outside"
    outside.mkdir()
    for member in members:
        member.name = member.name.format(outside=outside)
        member.link = member.link.format(outside=outside)
    server.github[("acme", "skills")] = Repository(
        {"review/SKILL.md": document("review")}, extra_members=members)
    dest = cli.cwd / "out"

    run = download(cli, server, "https://github.com/acme/skills", "--directory", str(dest),
                   "--all")
    assert list(outside.iterdir()) == []
    assert tree(cli.home) == []
    assert [p for p in tree(cli.cwd) if not p.startswith("out")] == []
    if isinstance(expected, str):
        assert (run.status, run.stdout, run.stderr) == (1, "", expected + "\n")
        assert tree(dest) == []
    else:
        assert (run.status, run.stderr) == (0, "")
        assert tree(dest) == expected
        assert not any((dest / path).is_symlink() for path in expected)


# A skills directory that a cloned project ships may hold links; a download
# never writes through one, with or without --overwrite, dangling or not.
@pytest.mark.parametrize("link, target, args, refused", [
    pytest.param("review/scripts", "", [], "review/scripts", id="linked-directory"),
    pytest.param("review/scripts", "", ["--overwrite"], "review/scripts",
                 id="linked-directory-overwrite"),
    pytest.param("review/scripts", "gone", [], "review/scripts", id="dangling-directory"),
    pytest.param("review/scripts/run.sh", "run.sh", ["--overwrite"], "review/scripts/run.sh",
                 id="linked-file-overwrite"),
])
def test_download_never_writes_through_links(cli, server, tmp_path, link, target, args, refused):
    url = github(server, ONE)
    outside = tmp_path / "outside"
    outside.mkdir()
    (outside / "run.sh").write_text("outside\n")
    dest = cli.cwd.resolve() / "out"
    (dest / link).parent.mkdir(parents=True)
    (dest / link).symlink_to(outside / target)

    run = download(cli, server, url, "--directory", str(dest), *args)
    assert (run.status, run.stdout) == (1, "")
    assert run.stderr == f"refusing to write through symbolic link: {dest / refused}\n"
    assert sorted(p.name for p in outside.iterdir()) == ["run.sh"]
    assert (outside / "run.sh").read_text() == "outside\n"


# Values that end in a colon or hold ":" and a tab are written so that they
# read back; a value that cannot be written is refused and leaves nothing,
# so that the skills directory stays listable and removable.
@pytest.mark.parametrize("description, error", [
    pytest.param("Reviews pull requests. Use when:", None, id="trailing-colon"),
    pytest.param("key:\\tvalue", None, id="colon-tab"),
    pytest.param("d\\u0000efgh", "skill document would not read back: invalid YAML frontmatter: "
                 "NUL characters are not allowed", id="nul"),
])
def test_downloaded_values_read_back_or_nothing_is_left(cli, server, description, error):
    text = f'---\nname: review\ndescription: "{description}"\n---\nBody\n'.encode()
    url = github(server, {"review/SKILL.md": text})
    dest = cli.cwd.resolve() / "out"
    run = download(cli, server, url, "--directory", str(dest))
    if error is None:
        assert (run.status, run.stderr) == (0, "")
        expected = yaml.safe_load(f'v: "{description}"')["v"]
        assert frontmatter(dest / "review")["description"] == expected
        assert cli.run("list", "--directory", str(dest)).status == 0
        removed = cli.run("remove", "review", "--directory", str(dest))
        assert (removed.status, removed.stderr) == (0, "")
    else:
        # A NUL escape is refused already when the repository's skill is read.
        assert run.status == 1
        assert tree(dest) == []


COLLECTION = Path(__file__).resolve().parent.parent / "data" / "collection"
KEPT_SKILLS = ["list-tools", "hooks", "nested-metadata", "brand-assets"]


def collection_files() -> dict[str, bytes]:
    """The valid skills of the collection (one bad skill failing alone is tested elsewhere)."""
    files = {path.relative_to(COLLECTION).as_posix(): path.read_bytes()
             for path in COLLECTION.rglob("*") if path.is_file()}
    return {name: data for name, data in files.items()
            if name.split("/")[1:2] and name.split("/")[1] in KEPT_SKILLS}


def without_provenance(meta: dict) -> dict:
    """The frontmatter without the managed entries; metadata text pairs as the text they are
    to the skill record (a quoted "2.0" may come back bare)."""
    kept = {k: v if isinstance(v, (dict, list)) or v is None else str(v)
            for k, v in meta.get("metadata", {}).items() if not k.startswith("mivora-")}
    return {**{k: v for k, v in meta.items() if k != "metadata"}, **({"metadata": kept} if kept else {})}


@pytest.mark.parametrize("skill", KEPT_SKILLS)
@pytest.mark.parametrize("provider", list(REPOSITORIES))
def test_every_key_and_file_arrives_unchanged(cli, server, provider, skill):
    files = collection_files()
    serve_everywhere(server, files)
    run = download(cli, server, *repository_args(server, provider), "--skill-name", skill)
    assert (run.status, run.stderr) == (0, ""), run.stdout
    target = cli.cwd / ".agents" / "skills" / skill
    prefix = f"skills/{skill}/"
    sources = {name[len(prefix):]: data for name, data in files.items() if name.startswith(prefix)}
    installed = {p.relative_to(target).as_posix(): p.read_bytes() for p in target.rglob("*") if p.is_file()}
    assert sorted(installed) == sorted(sources)
    for name, data in sources.items():
        if name != "SKILL.md":
            assert installed[name] == data, name
    source_meta = yaml.safe_load(sources["SKILL.md"].decode().split("---\n")[1])
    assert without_provenance(frontmatter(target)) == without_provenance(source_meta)
    # Installing the installed copy again writes the same document.
    again = cli.run("download", *repository_args(server, provider), "--skill-name", skill,
                    "--overwrite", env=server.env())
    assert again.status == 0, again.stderr
    assert (target / "SKILL.md").read_bytes() == installed["SKILL.md"]


def test_github_skill_document_that_is_not_utf8_fails_that_skill(cli, server):
    files = {"skills/latin/SKILL.md": b"---\nname: latin\ndescription: caf\xe9\n---\n",
             "skills/latin/assets/logo.png": b"\x89PNG\r\n\x1a\n\xff"}
    url = github(server, files)
    run = download(cli, server, url)
    assert run.status == 1
    assert run.stderr == "SKILL.md at skills/latin is not valid UTF-8\n"
    assert tree(cli.cwd / ".agents") == []
