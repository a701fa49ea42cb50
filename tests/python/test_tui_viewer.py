"""The file viewer over a real skill directory, driven through a pty."""

from __future__ import annotations

from pathlib import Path

import pytest

from tui_terminal import (BACKSPACE, CTRL_C, DOWN, END, ENTER, ESC, HOME, PAGE_DOWN, PAGE_UP, UP,
                          Terminal, tool_path)


@pytest.fixture
def skill_dir(tmp_path: Path) -> Path:
    root = tmp_path / "demo"
    (root / "scripts" / "lib").mkdir(parents=True)
    (root / "SKILL.md").write_text("---\nname: demo\ndescription: A demo skill\n---\nBody text\n")
    (root / "scripts" / "run.py").write_text("print('run')\n")
    (root / "scripts" / "lib" / "util.py").write_text("def util():\r\n\treturn 1\r\n")
    (root / "long.txt").write_text("".join(f"line {i}\n" for i in range(1, 101)))
    (root / "evil.txt").write_bytes(b"safe\x1b]52;c;cGF5bG9hZA==\x07\x1b[2J\x1b]0;owned\x07\xff end\n")
    return root


def viewer(skill_dir: Path, columns: int = 120, rows: int = 30) -> Terminal:
    return Terminal([str(tool_path("tui_driver")), "view", str(skill_dir)], columns, rows)


def test_viewer_tree_content_and_keys(skill_dir: Path) -> None:
    term = viewer(skill_dir)
    screen = term.wait_for("┌Files: demo")
    rows = [line[:47].rstrip() for line in term.screen.display[1:9]]
    assert rows == [
        "│❯   SKILL.md",
        "│    evil.txt",
        "│    long.txt",
        "│  ▼ scripts",
        "│    ▼ lib",
        "│        util.py",
        "│      run.py",
        "│",
    ]
    assert "┌SKILL.md" in term.row(0)
    assert "Body text" in screen and "name: demo" in screen
    assert term.row(29).startswith(" 0% ↑↓ navigate  / filter  Enter/Space toggle dir")

    term.send(DOWN, DOWN)  # long.txt
    term.wait_for("┌long.txt")
    term.send(END)
    screen = term.wait_for("line 100")
    assert term.row(29).startswith(" 73% ")  # 100 lines in a 27-row pane: scroll 73
    term.send(PAGE_UP, HOME)
    term.wait_for("line 1 ")
    term.send("l")
    term.wait_for("  1 │ line 1")
    term.send("L")
    term.wait_gone("  1 │ line 1")

    term.send(DOWN, ENTER)  # collapse scripts
    term.wait_for("▶ scripts")
    assert "util.py" not in term.text()
    term.send(" ")
    term.wait_for("util.py")
    term.send(DOWN, DOWN)
    screen = term.wait_for("┌util.py")
    assert "def util():" in screen
    assert "        return 1" in screen, "tab expanded, carriage return dropped"

    term.send("/", "u", "t")
    screen = term.wait_for('Files: demo (filter: "ut", 1/5)')
    assert "Filter: \"ut\"  type to search  Backspace edit  Esc clear filter" in screen
    assert "SKILL.md" not in term.row(1)
    term.send("z")
    screen = term.wait_for("No matching files")
    assert 'No files match "utz".' in screen
    term.send(BACKSPACE, ESC, ESC)
    status, output = term.finish()
    assert status == 0 and "closed" in output
    term.assert_given_back()


def test_viewer_shows_hostile_content_inert(skill_dir: Path) -> None:
    term = viewer(skill_dir)
    term.wait_for("┌Files: demo")
    term.send(DOWN)
    screen = term.wait_for("┌evil.txt")
    assert "safe�]52;c;cGF5bG9hZA==��[2J�]0;owned�� end" in screen
    assert b"\x1b]52" not in term.raw and b"\x1b]0;owned" not in term.raw
    term.send(CTRL_C)
    status, output = term.finish()
    assert status == 0 and "closed" in output
    term.assert_given_back()


def test_viewer_resizes_with_the_window(skill_dir: Path) -> None:
    term = viewer(skill_dir, columns=120, rows=30)
    term.wait_for("┌Files: demo")
    term.resize(70, 12)
    term.wait_for("Body text")
    term.pump(0.2)
    assert term.row(11).startswith(" 0% ↑↓ navigate")
    assert term.row(10).startswith("└") and term.row(10).rstrip().endswith("┘")
    term.send(ESC)
    term.finish()
    term.assert_given_back()
