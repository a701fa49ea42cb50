"""`mivora create` on a terminal: the form typed into as a person would, then the skill on disk."""

from __future__ import annotations

import os

import signal
from pathlib import Path

import pytest

from conftest import mivora_command
from mivora._core import Skill
from deps_projects import SANITIZER_VARIABLES
from tui_terminal import BACKSPACE, CTRL_C, ESC, TAB, Terminal

CTRL_S, CTRL_X, F2, F10 = "\x13", "\x18", "\x1bOQ", "\x1b[21~"


def open_form(tmp_path: Path, *args: str) -> Terminal:
    home, work = tmp_path / "home", tmp_path / "work"
    home.mkdir(exist_ok=True)
    work.mkdir(exist_ok=True)
    # The terminal harness keeps sanitizer settings from its shell; mivora
    # itself gets them back when the sanitized pass runs it.
    sanitizer = [f"{name}={os.environ[name]}" for name in SANITIZER_VARIABLES
                 if name in os.environ]
    terminal = Terminal(["env", f"HOME={home}", *sanitizer, *mivora_command(), "create", *args],
                        columns=120, rows=32, cwd=work)
    terminal.wait_for("Create skill in")
    return terminal


def type_text(terminal: Terminal, text: str) -> None:
    terminal.send(*text)


def test_type_every_field_fix_an_error_and_write(tmp_path):
    terminal = open_form(tmp_path)
    skills = tmp_path / "work" / ".agents" / "skills"
    assert "Create skill in .agents/skills" in terminal.text()
    type_text(terminal, "Demo")
    terminal.send(CTRL_S)
    terminal.wait_for('"Demo"')  # the invalid-name message, the form stays open
    terminal.send(BACKSPACE * 4)
    terminal.wait_for("Required. 1-64 lowercase")  # typing cleared the message
    type_text(terminal, "demo")
    terminal.send(TAB)
    type_text(terminal, "Runs the demo for tests.")
    terminal.send(TAB, "\r")
    type_text(terminal, "Then check.")
    terminal.send(TAB)
    type_text(terminal, "MIT")
    terminal.send(TAB)
    type_text(terminal, "Needs git")
    terminal.send(TAB)
    type_text(terminal, "owner=team")
    terminal.send("\r", "\r")
    type_text(terminal, "tier=gold")
    terminal.send(TAB)
    type_text(terminal, "Bash Read")
    terminal.send(TAB, " ", TAB, TAB, " ")
    screen = terminal.wait_for("Directories: scripts/, assets/")
    for expected in ("Target: .agents/skills/demo", "name: demo", "Instructions: 4 lines",
                     "Metadata: 3 lines", "Create assets/: on"):
        assert expected in screen, screen
    terminal.send(F2)
    status, output = terminal.finish()
    assert status == 0
    assert f"Created demo at {skills / 'demo'}" in output.replace("\r\n", "\n")
    terminal.assert_given_back()
    skill = Skill.from_dir(skills / "demo")
    assert (skill.name, skill.description, skill.license, skill.compatibility) == (
        "demo", "Runs the demo for tests.", "MIT", "Needs git")
    assert skill.body.endswith("should follow.\nThen check.")
    assert {k: skill.metadata[k] for k in ("owner", "tier")} == {"owner": "team", "tier": "gold"}
    assert sorted(p.name for p in (skills / "demo").iterdir()) == ["SKILL.md", "assets", "scripts"]


@pytest.mark.parametrize("args, field_keys, typed, message", [
    (["--description", "Fine."], [], "a" * 65, "64"),
    (["demo"], [TAB], "d" * 1025, "1024"),
    (["--description", "Fine."], [], "démo", '"démo"'),
], ids=["long_name", "long_description", "non_ascii_name"])
def test_bad_values_show_the_message_and_keep_the_text(tmp_path, args, field_keys, typed,
                                                       message):
    terminal = open_form(tmp_path, *args)
    terminal.send(*field_keys)
    terminal.child.send(typed)  # pasted in one piece
    terminal.send("\x01")  # a pasted control character is no text
    terminal.send(CTRL_S)
    screen = terminal.wait_for(message)
    assert typed[:12] in screen, screen  # what was typed is kept
    terminal.send(CTRL_X)
    status, output = terminal.finish()
    assert status == 0 and "Cancelled without creating skill" in output
    assert not (tmp_path / "work" / ".agents").exists()
    terminal.assert_given_back()


@pytest.mark.parametrize("way_out", ["esc", "ctrl_x", "ctrl_c", "f10", "sigterm"])
def test_every_way_out_writes_nothing_and_gives_the_terminal_back(tmp_path, way_out):
    terminal = open_form(tmp_path, "demo", "--description", "Does a demo")
    if way_out == "sigterm":
        terminal.signal(signal.SIGTERM)
    else:
        terminal.send({"esc": ESC, "ctrl_x": CTRL_X, "ctrl_c": CTRL_C, "f10": F10}[way_out])
    status, output = terminal.finish()
    if way_out == "sigterm":
        assert status != 0
    else:
        assert status == 0 and "Cancelled without creating skill" in output
    assert not (tmp_path / "work" / ".agents").exists()
    terminal.assert_given_back()


def test_existing_skill_needs_overwrite(tmp_path):
    (tmp_path / "work" / ".agents" / "skills" / "demo").mkdir(parents=True)
    terminal = open_form(tmp_path, "demo", "--description", "Does a demo")
    terminal.send(CTRL_S)
    terminal.wait_for("skill directory already exists; enable overwrite to replace it")
    terminal.send(*[TAB] * 10, " ", CTRL_S)
    status, output = terminal.finish()
    assert status == 0 and "Created demo at" in output
    assert (tmp_path / "work" / ".agents" / "skills" / "demo" / "SKILL.md").is_file()
    terminal.assert_given_back()
