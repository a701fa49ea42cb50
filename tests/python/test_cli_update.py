"""`mivora update` end to end: skills installed by `download` from the fake
providers, checked, listed, confirmed in a real pseudo-terminal and applied."""

from __future__ import annotations

import fcntl
import os
import re
import select
import signal
import subprocess
import termios
import time
from pathlib import Path

import pytest

from conftest import mivora_command
from fake_providers import FakeProviders, Repository

OLD = "c" * 40
NEW = "d" * 40


def document(name: str, version: str = "v1") -> bytes:
    return f"---\nname: {name}\ndescription: The {name} skill\n---\n\n{name} {version}\n".encode()


V1 = {"skills/review/SKILL.md": document("review"), "skills/review/notes.md": b"v1\n",
      "skills/lint/SKILL.md": document("lint")}
V2 = {"skills/review/SKILL.md": document("review", "v2"), "skills/review/extra.md": b"v2\n",
      "skills/lint/SKILL.md": document("lint", "v2")}

DATA_CENTER = "{server}/bitbucket/projects/TOOLS/repos/skills"


@pytest.fixture
def server():
    with FakeProviders() as providers:
        yield providers


def serve(server: FakeProviders, files: dict[str, bytes], commit: str) -> None:
    for table, key in ((server.github, ("acme", "skills")), (server.cloud, ("team", "skills")),
                       (server.data_center, ("/bitbucket", "TOOLS", "skills"))):
        table[key] = Repository(dict(files), branches={"main": commit})


def run(cli, server: FakeProviders, *args: str, **kwargs):
    return cli.run(*args, env={**server.env(), **kwargs.pop("env", {})}, **kwargs)


def install_three(cli, server: FakeProviders) -> dict[str, Path]:
    """review from GitHub into the default local directory, lint from
    Bitbucket Cloud into a second configured local directory, review from
    Data Center into the global directory."""
    serve(server, V1, OLD)
    assert cli.run("configure", "--add-local", "team/skills").status == 0
    for args in (["https://github.com/acme/skills/tree/main/skills/review"],
                 ["https://bitbucket.org/team/skills/src/main/skills/lint",
                  "--directory", "team/skills"],
                 [DATA_CENTER.format(server=server.url) + "/browse/skills/review?at=main",
                  "--provider", "bitbucket-data-center", "--global"]):
        done = run(cli, server, "download", *args)
        assert done.status == 0, done.stderr
    return {"github": cli.cwd / ".agents/skills/review", "cloud": cli.cwd / "team/skills/lint",
            "data-center": cli.home / ".agents/skills/review"}


def test_three_providers_list_then_apply(cli, server):
    skills = install_three(cli, server)
    done = run(cli, server, "update")
    assert (done.status, done.stdout, done.stderr) == (0, "No installed skill updates available\n", "")

    serve(server, V2, NEW)
    server.requests.clear()
    done = run(cli, server, "update")
    global_dir = cli.home / ".agents/skills"
    listed = ["Available skill updates:",
              "review [github]: ccccccc -> ddddddd (.agents/skills)",
              "lint [bitbucket-cloud]: ccccccc -> ddddddd (team/skills)",
              f"review [bitbucket-data-center]: ccccccc -> ddddddd ({global_dir})",
              "Use `mivora list` to review or apply updates one skill at a time."]
    assert done.status == 0, done.stderr
    assert done.stdout.splitlines() == [*listed, "Re-run with --yes to apply these updates"]
    assert (skills["github"] / "notes.md").exists()
    # One discovery per repository; GitHub's whole archive once.
    assert [r.path for r in server.requests].count(f"/github/repos/acme/skills/tarball/{NEW}") == 1

    done = run(cli, server, "update", "--yes")
    assert done.status == 0, done.stderr
    assert done.stdout.splitlines() == [
        *listed,
        "Updated review to commit ddddddd (.agents/skills)",
        "Updated lint to commit ddddddd (team/skills)",
        f"Updated review to commit ddddddd ({global_dir})"]
    for path in skills.values():
        assert "v2" in (path / "SKILL.md").read_text()
        assert NEW in (path / "SKILL.md").read_text()
    assert not (skills["github"] / "notes.md").exists()
    assert (skills["github"] / "extra.md").read_bytes() == b"v2\n"

    done = run(cli, server, "update")
    assert done.stdout == "No installed skill updates available\n"


def test_directory_options_narrow_the_check(cli, server):
    install_three(cli, server)
    serve(server, V2, NEW)
    done = run(cli, server, "update", "--directory", "team/skills")
    assert done.stdout.splitlines()[1] == f"lint [bitbucket-cloud]: ccccccc -> ddddddd ({cli.cwd / 'team/skills'})"
    assert len(done.stdout.splitlines()) == 4


def test_no_configured_directories_needs_no_network(cli):
    assert cli.run("configure", "--remove-global", "~/.agents/skills",
                   "--remove-local", ".agents/skills").status == 0
    done = cli.run("update", env={"MIVORA_GITHUB_API_BASE_URL": "http://127.0.0.1:9/none"})
    assert (done.status, done.stdout) == (
        0, "No directories configured. Run 'mivora configure' to set up directories.\n")


def write_skill(directory: Path, name: str, metadata: dict[str, str]) -> None:
    directory.mkdir(parents=True)
    lines = "".join(f"  {key}: '{value}'\n" for key, value in metadata.items())
    block = f"metadata:\n{lines}" if metadata else ""
    (directory / "SKILL.md").write_text(
        f"---\nname: {name}\ndescription: Hand made\n{block}---\n\nBody\n")


def test_failed_checks_are_reported_and_the_rest_goes_on(cli, server):
    serve(server, V1, OLD)
    server.github[("acme", "gone")] = Repository({"x/SKILL.md": document("x")})
    server.github[("acme", "garbage")] = Repository({"g/SKILL.md": document("g")})
    local = cli.cwd / ".agents/skills"
    for url in ("https://github.com/acme/skills/tree/main/skills/review",
                "https://github.com/acme/skills/tree/main/skills/lint",
                "https://github.com/acme/gone/tree/main/x",
                "https://github.com/acme/garbage/tree/main/g"):
        assert run(cli, server, "download", url).status == 0
    write_skill(local / "half", "half", {"mivora-source": "repository"})
    write_skill(local / "nourl", "nourl", {"mivora-repository-provider": "github"})
    write_skill(local / "noprovider", "noprovider",
                {"mivora-repository-url": "https://github.com/acme/skills"})
    write_skill(local / "badurl", "badurl", {"mivora-repository-provider": "github",
                                             "mivora-repository-url": "https://github.com/acme"})
    write_skill(local / "plain", "plain", {})
    (local / "broken").mkdir()

    del server.github[("acme", "gone")]
    server.override("/github/repos/acme/garbage/commits/main", 200, b"<html>not json")
    without_lint = {k: v for k, v in V2.items() if not k.startswith("skills/lint/")}
    server.github[("acme", "skills")] = Repository(without_lint, branches={"main": NEW})
    before = (local / "lint/SKILL.md").read_bytes()

    done = run(cli, server, "update", "--yes")
    assert done.status == 0, done.stderr
    lines = done.stdout.splitlines()
    failures = [line for line in lines if line.startswith("Could not check")]
    assert len(failures) == 14 and failures[:7] == failures[7:]
    found = {}
    for line in failures[:7]:
        match = re.fullmatch(r"Could not check updates for (\S+) in \.agents/skills: (.+)", line)
        assert match, line
        found[match[1]] = match[2]
    assert found["half"] == "repository update metadata is missing"
    assert found["nourl"] == "repository URL is missing"
    assert found["noprovider"] == "repository provider is missing"
    assert found["lint"] == "repository source not found"
    assert "404" in found["x"]
    assert set(found) == {"half", "nourl", "noprovider", "badurl", "lint", "x", "g"}
    # The check failures follow the update list, and come again after applying.
    assert lines[:2] == ["Available skill updates:",
                         "review [github]: ccccccc -> ddddddd (.agents/skills)"]
    assert lines[2:9] == failures[:7]
    assert lines[9:11] == ["Use `mivora list` to review or apply updates one skill at a time.",
                           "Updated review to commit ddddddd (.agents/skills)"]
    assert lines[11:] == failures[:7]
    assert (local / "lint/SKILL.md").read_bytes() == before


def test_failed_update_keeps_the_old_copy_and_goes_on(cli, server):
    serve(server, V1, OLD)
    for path in ("skills/review", "skills/lint"):
        assert run(cli, server, "download", f"https://github.com/acme/skills/tree/main/{path}").status == 0
    local = cli.cwd / ".agents/skills"
    # Two resources that differ only in case cannot be installed side by side.
    broken = {**V2, "skills/lint/Run.sh": b"a\n", "skills/lint/run.sh": b"b\n"}
    server.github[("acme", "skills")] = Repository(broken, branches={"main": NEW})
    done = run(cli, server, "update", "--yes")
    assert done.status == 0, done.stderr
    lines = done.stdout.splitlines()
    assert lines[-2] == "Updated review to commit ddddddd (.agents/skills)"
    assert lines[-1].startswith("Could not update lint in .agents/skills: ")
    assert OLD in (local / "lint/SKILL.md").read_text()
    assert sorted(p.name for p in local.iterdir()) == ["lint", "review"]


def test_pinned_commit_never_reports_an_update(cli, server):
    serve(server, V1, OLD)
    url = f"https://github.com/acme/skills/tree/{OLD}/skills/review"
    assert run(cli, server, "download", url).status == 0
    server.github[("acme", "skills")] = Repository(V2, branches={"main": NEW, "old": OLD})
    done = run(cli, server, "update")
    assert done.stdout == "No installed skill updates available\n"


# The question, typed through a real pseudo-terminal.

class Terminal:
    """mivora with a pseudo-terminal as its controlling terminal on all three
    streams; the test keeps the slave open to read its mode afterwards."""

    def __init__(self, cli, args: list[str], env: dict[str, str]):
        self.master, self.slave = os.openpty()
        self.mode_before = termios.tcgetattr(self.slave)

        def controlling_terminal():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        self.process = subprocess.Popen(
            [*mivora_command(), *args], cwd=cli.cwd, env={**cli.env, **env},
            stdin=self.slave, stdout=self.slave, stderr=self.slave,
            preexec_fn=controlling_terminal)
        self.output = b""

    def read_until(self, text: str, timeout: float = 30) -> str:
        deadline = time.monotonic() + timeout
        while text.encode() not in self.output:
            remaining = deadline - time.monotonic()
            assert remaining > 0, f"no {text!r} in {self.output!r}"
            ready, _, _ = select.select([self.master], [], [], remaining)
            if ready:
                try:
                    self.output += os.read(self.master, 4096)
                except OSError:
                    break
        return self.output.decode(errors="replace")

    def type(self, keys: bytes) -> None:
        os.write(self.master, keys)

    def finish(self, timeout: float = 30) -> int:
        status = self.process.wait(timeout=timeout)
        while True:
            ready, _, _ = select.select([self.master], [], [], 0.2)
            if not ready:
                break
            try:
                chunk = os.read(self.master, 4096)
            except OSError:
                break
            if not chunk:
                break
            self.output += chunk
        return status

    def mode_restored(self) -> bool:
        return termios.tcgetattr(self.slave) == self.mode_before

    def close(self) -> None:
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        os.close(self.master)
        os.close(self.slave)


@pytest.fixture
def updatable(cli, server):
    serve(server, V1, OLD)
    assert run(cli, server, "download", "https://github.com/acme/skills/tree/main/skills/review").status == 0
    serve(server, V2, NEW)
    return cli.cwd / ".agents/skills/review/SKILL.md"


@pytest.fixture
def terminal(cli, server):
    opened = []

    def start(*args: str) -> Terminal:
        opened.append(Terminal(cli, ["update", *args], server.env()))
        return opened[-1]

    yield start
    for t in opened:
        t.close()


QUESTION = "Apply these updates? [y/N] "


@pytest.mark.parametrize("keys,applied", [
    pytest.param(b"y\r", True, id="y"),
    pytest.param(b"YES\r", True, id="YES"),
    pytest.param(b"ye\r", False, id="ye"),
    pytest.param(b"yx\x7f\r", True, id="backspace-leaves-y"),
    pytest.param("ÿ\x7fy\r".encode(), True, id="backspace-removes-a-whole-character"),
    pytest.param("ÿ\r".encode(), False, id="two-byte-character"),
    pytest.param(b"\x1b[A\x1b[Dy\r", True, id="arrows-ignored"),
    pytest.param(b"\r", False, id="empty"),
    pytest.param(b"y\x1b", False, id="esc"),
    pytest.param(b"y\x03", False, id="ctrl-c"),
])
def test_question(terminal, updatable, keys, applied):
    t = terminal()
    t.read_until(QUESTION)
    t.type(keys)
    assert t.finish() == 0
    out = t.output.decode(errors="replace")
    assert out.count(QUESTION) == 1
    after = out.split(QUESTION, 1)[1]
    if applied:
        assert "Updated review to commit ddddddd (.agents/skills)" in after
        assert NEW in updatable.read_text()
    else:
        assert after.endswith("\r\nCancelled without applying updates\r\n"), after
        assert OLD in updatable.read_text()
    assert t.mode_restored()


def test_question_echo_and_erase(terminal, updatable):
    t = terminal()
    t.read_until(QUESTION)
    t.type("yÿ\x7f\x7f\x7f".encode())
    t.read_until("\b \b\b \b")
    t.type(b"\r")
    assert t.finish() == 0
    after = t.output.split(QUESTION.encode(), 1)[1]
    # Nothing echoed by the terminal itself; one erase per character, none on empty.
    assert after.startswith("yÿ\b \b\b \b\r\n".encode()), after


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGHUP])
def test_signal_while_asking_restores_the_terminal(terminal, updatable, sig):
    t = terminal()
    t.read_until(QUESTION)
    t.type(b"y")
    t.read_until(QUESTION + "y")
    assert not t.mode_restored()
    t.process.send_signal(sig)
    assert t.finish() == -sig
    assert t.mode_restored()
    assert OLD in updatable.read_text()


def test_not_a_terminal_changes_nothing(cli, server, updatable):
    done = run(cli, server, "update", input="y\n")
    assert done.stdout.splitlines()[-1] == "Re-run with --yes to apply these updates"
    assert OLD in updatable.read_text()


def test_yes_flag_skips_the_question(terminal, updatable):
    t = terminal("--yes")
    assert t.finish() == 0
    assert QUESTION not in t.output.decode()
    assert NEW in updatable.read_text()


# Dependency-sourced skills, checked against the project's own venv.

def test_dependency_skills_from_a_real_venv(cli, tmp_path):
    import mivora._core as core
    from deps_projects import build_wheel, make_venv, skill_md

    work = cli.cwd
    (work / "pyproject.toml").write_text('[project]\nname = "app"\ndependencies = ["toolbox>=1"]\n')
    wheel = build_wheel(tmp_path / "wheels", "toolbox", "1.2.0", {
        "toolbox/__init__.py": "", "toolbox/skills/review/SKILL.md": skill_md("review")})
    make_venv(work / ".venv", [wheel])
    skills = work / ".agents/skills"
    [(found, _)] = core.scan_project(directory=str(skills), sources=[
        {"kind": "python", "pyproject_toml_path": str(work / "pyproject.toml"),
         "venv_path": str(work / ".venv")}])
    installed = Path(found.install_to(str(skills)).path) / "SKILL.md"
    installed.write_text(installed.read_text().replace("1.2.0", "1.1.0"))
    write_skill(skills / "gone", "gone", {"mivora-source": "dependency",
                                          "mivora-package-name": "vanished",
                                          "mivora-package-ecosystem": "python"})

    done = cli.run("update", "--yes")
    assert done.status == 0, done.stderr
    failure = "Could not check updates for gone in .agents/skills: dependency source not found"
    assert done.stdout.splitlines() == [
        "Available skill updates:",
        "review [dependency]: toolbox 1.1.0 -> 1.2.0 (.agents/skills)",
        failure,
        "Use `mivora list` to review or apply updates one skill at a time.",
        "Updated review to 1.2.0 (.agents/skills)",
        failure]
    assert "1.2.0" in installed.read_text()
    done = cli.run("update")
    assert done.stdout.splitlines() == [failure, "No installed skill updates available"]
