"""`mivora list` on a terminal: the installed-skills browser over configured
directories holding skills installed for real from the local GitHub-shaped
server, driven with keys and read back from the screen."""

from __future__ import annotations

import os
import re
import signal
from pathlib import Path

import pytest

from conftest import Cli, mivora_command
from deps_projects import SANITIZER_VARIABLES
from fake_providers import FakeProviders, Repository
from tui_terminal import CTRL_C, DOWN, ENTER, ESC, TAB, Terminal, is_raw, modes_now

OLD, NEW = "c" * 40, "d" * 40

CONFIG = """default_directory = ".agents/skills"

[global]
directories = []

[local]
directories = [".agents/skills", ".codex/skills", ".claude/skills"]
"""


def document(name: str, version: str = "v1") -> bytes:
    return f"---\nname: {name}\ndescription: The {name} skill\n---\n\n{name} {version}\n".encode()


@pytest.fixture
def server():
    with FakeProviders() as providers:
        yield providers


def install(cli: Cli, server: FakeProviders) -> dict[str, Path]:
    """review (to be updatable) and lint (its repository gone by the time of
    the check) into .agents/skills beside an invalid entry; notes (latest)
    into .claude/skills; .codex/skills stays empty."""
    (cli.home / ".mivora.toml").write_text(CONFIG)
    server.github[("acme", "skills")] = Repository(
        {"skills/review/SKILL.md": document("review"), "skills/review/notes.md": b"v1 notes\n"},
        branches={"main": OLD})
    server.github[("acme", "tools")] = Repository({"lint/SKILL.md": document("lint")})
    server.github[("acme", "notes")] = Repository({"notes/SKILL.md": document("notes")})
    for url, directory in (("acme/skills/tree/main/skills/review", ".agents/skills"),
                           ("acme/tools/tree/main/lint", ".agents/skills"),
                           ("acme/notes/tree/main/notes", ".claude/skills")):
        done = cli.run("download", f"https://github.com/{url}", "--directory", directory,
                       env=server.env())
        assert done.status == 0, done.stderr
    agents = cli.cwd / ".agents/skills"
    (agents / "broken").mkdir()
    (agents / "broken" / "README.md").write_text("no SKILL.md here\n")
    server.github[("acme", "skills")] = Repository(
        {"skills/review/SKILL.md": document("review", "v2"), "skills/review/extra.md": b"v2\n"},
        branches={"main": NEW})
    del server.github[("acme", "tools")]
    return {"agents": agents, "claude": cli.cwd / ".claude/skills"}


def open_list(cli: Cli, server: FakeProviders | None = None, columns: int = 110,
              rows: int = 32) -> Terminal:
    # The harness's shell runs without the sanitizer; mivora gets it back.
    sanitizer = [f"{name}={os.environ[name]}" for name in SANITIZER_VARIABLES
                 if name in os.environ]
    urls = [f"{k}={v}" for k, v in server.env().items()] if server else []
    return Terminal(["env", f"HOME={cli.home}", *urls, *sanitizer, *mivora_command(), "list"],
                    columns=columns, rows=rows, cwd=cli.cwd)


def row_with(terminal: Terminal, text: str) -> str:
    rows = [row for row in terminal.screen.display if text in row]
    assert rows, f"{text!r} not on screen:\n{terminal.text()}"
    return rows[0]


def test_statuses_tabs_viewer_and_update(cli, server):
    dirs = install(cli, server)
    server.stall("/github/repos/acme/skills/commits/main", 1.5)
    term = open_list(cli, server)
    screen = term.wait_for("Select installed skills")
    assert re.search(r"[⠋⠙⠹⠸⠼⠴⠦⠧] Checking for updates\.\.\. \d/3", screen), screen
    assert re.search(r"GitHub · acme/skills · [⠋⠙⠹⠸⠼⠴⠦⠧]", screen), screen

    screen = term.wait_for("Update check complete: 1 update available, 1 check failed")
    tabs = row_with(term, "agents local")
    assert "codex local" in tabs and "claude local" in tabs
    assert "❯ [ ] lint" in screen, screen
    assert "GitHub · acme/skills · ↑" in screen, screen
    assert "GitHub · acme/tools · !" in screen, screen
    assert "broken" in screen and "Invalid skill" in screen
    assert "Update Status: check failed" in screen and "Update Check Error: HTTP status 404" in screen

    # The empty codex tab is skipped both ways.
    term.send(TAB)
    screen = term.wait_for("notes")
    assert "GitHub · acme/notes · ✓" in screen and "review" not in screen
    term.send(TAB)
    term.wait_for("review")
    term.send(TAB)
    term.wait_for("acme/notes")
    term.send("\x1b[Z")
    term.wait_for("review")

    term.send(DOWN)
    screen = term.wait_for("Available Update: ccccccc -> ddddddd")
    assert "Update Status: updatable" in screen, screen
    term.send(ENTER)
    screen = term.wait_for("Choose an action for review")
    options = [line for line in ("view files", "update", "remove", "back", "exit") if line in screen]
    assert options == ["view files", "update", "remove", "back", "exit"]
    term.send(ENTER)
    screen = term.wait_for("Files: review")
    assert "notes.md" in screen and "review v1" in screen
    term.send(ESC)
    term.wait_for("Select installed skills")

    term.resize(80, 24)
    term.wait_for("Esc canc…")
    term.pump(0.2)
    assert term.row(23).startswith("↑↓ move")
    assert term.row(2).startswith("┌Options")

    term.wait_for("❯ [ ] review")  # the cursor stayed where it was
    term.send(ENTER)
    term.wait_for("Choose an action for review")
    term.send(DOWN, ENTER)
    # A new pass checks again; once it is done the message row shows what
    # was done, and the updated skill is the latest.
    term.wait_for("Updated review to commit ddddddd", timeout=15)
    assert "GitHub · acme/skills · ✓" in term.text()
    term.send(ESC)
    status, output = term.finish()
    assert status == 0
    assert "Updated review to commit ddddddd\r\n" in output.split("\x1b[?1049l")[-1]
    term.assert_given_back()
    assert (dirs["agents"] / "review" / "extra.md").read_text() == "v2\n"
    assert not (dirs["agents"] / "review" / "notes.md").exists()


def test_remove_a_skill_beside_a_broken_entry_and_the_broken_entry(cli, server):
    dirs = install(cli, server)
    hostile = dirs["agents"] / "evil\x1b]0;pwned\x07name"
    hostile.mkdir()
    os.mkdir(os.fsencode(dirs["agents"]) + b"/bad\xfe")  # not UTF-8: shown with U+FFFD
    term = open_list(cli, server)
    term.wait_for("1 check failed")
    # The entry's name shows inert: no title was set, the sequence is replaced.
    assert b"\x1b]0;pwned" not in term.raw
    assert "evil�]0;pwned�name" in term.text()

    term.send(ENTER)
    screen = term.wait_for("Choose an action for lint")
    assert "Update check failed: " in screen, screen
    assert "update" not in screen.replace("Update check", "")
    term.send(DOWN, ENTER)  # remove
    term.wait_for("Removed lint")

    # Invalid entries are reached through the filter; one whose name is not
    # UTF-8 is removed by its real path.
    for typed, name in (("bro", "broken"), ("bad", "bad�")):
        term.send("/", *typed)
        term.wait_for(f'filter: "{typed}"')
        term.send(ENTER)
        term.wait_for(f"Choose an action for {name}")
        term.send(ENTER)
        screen = term.wait_for(f"Removed invalid skill {name}")
        assert f"  {name}" not in screen, screen
    term.send(ESC)
    status, output = term.finish()
    assert status == 0
    after = output.split("\x1b[?1049l")[-1]
    assert "Removed lint\r\nRemoved invalid skill broken\r\nRemoved invalid skill bad�\r\n" in after
    term.assert_given_back()
    assert sorted(p.name for p in dirs["agents"].iterdir()) == ["evil\x1b]0;pwned\x07name", "review"]


def test_tick_two_and_remove_selected(cli, server):
    dirs = install(cli, server)
    term = open_list(cli, server)
    term.wait_for("1 check failed")
    term.send("a")
    term.wait_for("Options (2 selected)")
    term.send(ENTER)
    screen = term.wait_for("Action for 2 selected skills")
    assert "update selected" in screen and "review" in screen and "lint" in screen
    term.send(DOWN, DOWN, ENTER)  # back: the ticks stay
    term.wait_for("Options (2 selected)")
    term.send(ENTER)
    term.wait_for("Action for 2 selected skills")
    term.send(ENTER)  # remove selected
    screen = term.wait_for("Removed review")
    assert "Options (" not in screen, "the ticks are gone after an action"
    term.send(ESC)
    status, output = term.finish()
    assert status == 0
    assert "Removed lint\r\nRemoved review\r\n" in output.split("\x1b[?1049l")[-1]
    assert sorted(p.name for p in dirs["agents"].iterdir()) == ["broken"]


def test_removing_the_last_skill_says_so_on_the_normal_screen(cli, server):
    (cli.home / ".mivora.toml").write_text(CONFIG)
    server.github[("acme", "notes")] = Repository({"notes/SKILL.md": document("notes")})
    done = cli.run("download", "https://github.com/acme/notes/tree/main/notes", "--directory",
                   ".claude/skills", env=server.env())
    assert done.status == 0, done.stderr
    term = open_list(cli, server)
    term.wait_for("claude local")
    term.send(ENTER)
    term.wait_for("Choose an action for notes")
    term.send(DOWN, ENTER)
    status, output = term.finish()
    assert status == 0
    term.assert_given_back()
    after = output.split("\x1b[?1049l")[-1]
    assert "Removed notes\r\nNo skills found in any managed directory\r\n" in after
    assert "No skills found in any managed directory" in term.text()


def test_no_skills_anywhere_never_takes_the_screen(cli):
    (cli.home / ".mivora.toml").write_text(CONFIG)
    term = open_list(cli)
    status, output = term.finish()
    assert status == 0
    assert "No skills found in any managed directory" in term.text()
    assert "\x1b[?1049h" not in output


@pytest.mark.parametrize("way_out", ["esc", "ctrl-c", "exit-item", "error", signal.SIGTERM,
                                     signal.SIGHUP, "suspend"])
def test_every_way_out_gives_the_terminal_back(cli, server, way_out):
    dirs = install(cli, server)
    term = open_list(cli, server)
    term.wait_for("1 check failed")
    expected = 0
    if way_out == "esc":
        term.send(ESC)
    elif way_out == "ctrl-c":
        term.send(CTRL_C)
    elif way_out == "exit-item":
        term.send(DOWN, DOWN, ENTER)  # lint, review, then exit: broken is passed over
    elif way_out == "error":
        # The skill vanishes under the viewer: loading its files fails.
        term.send(ENTER)
        term.wait_for("Choose an action for lint")
        (dirs["agents"] / "lint" / "SKILL.md").unlink()
        term.send(ENTER)
        expected = 1
    elif way_out == "suspend":
        term.signal(signal.SIGTSTP)
        term.wait_raw(rb"\x1b\[\?1049l\x1b\[\?25h")
        term.settle()
        assert not is_raw(modes_now(term))
        term.screen.reset()
        term.signal(signal.SIGCONT)
        screen = term.wait_for("Select installed skills")
        assert "review" in screen and is_raw(modes_now(term))
        term.send(ESC)
    else:
        term.signal(way_out)
        expected = 128 + way_out
    status, output = term.finish()
    assert status == expected
    term.assert_given_back()
    if way_out == "error":
        assert "entity not found" in output.split("\x1b[?1049l")[-1]
