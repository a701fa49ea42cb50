"""`mivora download` on a terminal: the selection screen used as a person would."""

from __future__ import annotations

from pathlib import Path

import pytest
import yaml

from fake_providers import FakeProviders, Repository
from tui_terminal import CTRL_C, DOWN, ENTER, ESC, TAB, Terminal, directories_config, \
    home_and_work, mivora_terminal

URL = "https://github.com/acme/skills"
OLD, NEW = "c" * 40, "d" * 40


def document(name: str) -> bytes:
    return f"---\nname: {name}\ndescription: The {name} skill\n---\n\nUse {name}.\n".encode()


TWO = {"alpha/SKILL.md": document("alpha"), "alpha/notes.md": b"notes\n",
       "beta/SKILL.md": document("beta")}


@pytest.fixture
def server():
    with FakeProviders() as providers:
        providers.github[("acme", "skills")] = Repository(dict(TWO))
        yield providers


@pytest.fixture
def places(tmp_path: Path) -> tuple[Path, Path]:
    home, work = home_and_work(tmp_path)
    directories_config(home, ".agents/skills", ".claude/skills")
    return home, work


def open_download(server: FakeProviders, places, *args: str) -> Terminal:
    home, work = places
    terminal = mivora_terminal(["download", URL, *args], home, work, env=server.env())
    terminal.wait_for("Select skills to download")
    return terminal


def commit_of(skill_dir: Path) -> str:
    text = (skill_dir / "SKILL.md").read_text()
    return yaml.safe_load(text.split("---\n")[1])["metadata"]["mivora-repository-commit-sha"]


def lines_after_leaving(output: str) -> list[str]:
    after = output.replace("\r\n", "\n").rsplit("\x1b[?25h", 1)[-1]
    return [line for line in after.split("\n") if line.startswith(("Downloaded", "Updated",
                                                                   "Removed"))]


def test_tick_two_install_then_update_and_remove_after_the_commit_changes(server, places):
    home, work = places
    claude = work / ".claude" / "skills"

    terminal = open_download(server, places)
    screen = terminal.text()
    assert "alpha" in screen and "beta" in screen and "exit" in screen
    assert "Status: installable" in screen and "Destination Directory: .agents/skills" in screen
    terminal.send(TAB)
    terminal.wait_for("Destination Directory: .claude/skills")
    terminal.send(" ", DOWN, " ", ENTER)
    screen = terminal.wait_for("Action for 2 selected skills")
    assert "install selected" in screen and "remove selected" not in screen
    terminal.send(ENTER)
    screen = terminal.wait_for("Status: installed")  # the list again, alpha current
    assert "Installed Directory: alpha" in screen and "✓" in screen

    terminal.send(ENTER)  # alpha's action menu: view files comes first when installed
    screen = terminal.wait_for("Choose an action for alpha | Directory: .claude/skills")
    assert ["view files", "remove", "back", "exit"] == [
        word for word in ("install", "update", "view files", "remove", "back", "exit")
        if f"  {word}" in screen or f"❯ {word}" in screen]
    terminal.send(ENTER)
    terminal.wait_for("notes.md")
    terminal.send(ESC)
    terminal.wait_for("Select skills to download")
    terminal.send(ESC)
    status, output = terminal.finish()
    assert status == 0
    assert lines_after_leaving(output) == [
        f"Downloaded alpha with 2 files to {claude / 'alpha'}",
        f"Downloaded beta with 1 files to {claude / 'beta'}"]
    terminal.assert_given_back()
    assert commit_of(claude / "alpha") == OLD
    assert not (work / ".agents").exists()

    server.github[("acme", "skills")].branches["main"] = NEW
    terminal = open_download(server, places)
    terminal.send(TAB)
    screen = terminal.wait_for("Status: updatable")
    assert "↑" in screen
    terminal.send(ENTER)
    screen = terminal.wait_for("Choose an action for alpha")
    assert "❯ update" in screen and "│  remove" in screen and "│  install" not in screen
    terminal.send(ENTER)  # update
    terminal.wait_for("Status: installed")
    terminal.send(DOWN, ENTER)
    terminal.wait_for("Choose an action for beta")
    terminal.send(DOWN, DOWN, ENTER)  # update, view files, remove
    terminal.wait_for("Status: installable")
    terminal.send(DOWN, ENTER)  # the exit item
    status, output = terminal.finish()
    assert status == 0, output
    logged = lines_after_leaving(output)
    assert logged[0].startswith("Updated") and logged[1:] == ["Removed beta"], logged
    terminal.assert_given_back()
    assert commit_of(claude / "alpha") == NEW
    assert sorted(p.name for p in claude.iterdir()) == ["alpha"]


def test_skill_name_offers_that_skill_alone(server, places):
    terminal = open_download(server, places, "--skill-name", "beta")
    screen = terminal.text()
    assert "beta" in screen and "alpha" not in screen
    terminal.send(ESC)
    status, output = terminal.finish()
    assert status == 0 and "Downloaded" not in output
    terminal.assert_given_back()


def test_failed_install_leaves_the_screen_then_reports(server, places):
    home, work = places
    blocker = work / ".agents" / "skills" / "alpha"
    blocker.mkdir(parents=True)
    (blocker / "SKILL.md").write_text("not a skill\n")  # in the way, not listed as alpha
    terminal = open_download(server, places)
    terminal.send(ENTER, ENTER)  # alpha, install
    status, output = terminal.finish()
    assert status == 1
    after = output.rsplit("\x1b[?1049l", 1)[-1]
    assert f"refusing to overwrite existing file: {blocker / 'SKILL.md'}" in after, after
    assert (blocker / "SKILL.md").read_text() == "not a skill\n"
    terminal.assert_given_back()


@pytest.mark.parametrize("way_out", [ESC, CTRL_C], ids=["esc", "ctrl_c"])
def test_leaving_installs_nothing(server, places, way_out):
    terminal = open_download(server, places)
    terminal.send(" ", way_out)
    status, output = terminal.finish()
    assert status == 0
    assert not (places[1] / ".agents").exists()
    terminal.assert_given_back()
