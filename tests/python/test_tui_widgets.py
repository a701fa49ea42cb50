"""The shared menus, the loading indicator and the terminal hand-back, in a real pty."""

from __future__ import annotations

import re
import signal

import pytest

from tui_terminal import (BACKSPACE, CTRL_C, DOWN, ENTER, ESC, SHIFT_TAB, TAB, UP, Terminal,
                          is_raw, modes_now, tool_path)


def driver(*args: str, columns: int = 100, rows: int = 30) -> Terminal:
    return Terminal([str(tool_path("tui_driver")), *args], columns=columns, rows=rows)


def test_menu_shows_what_a_person_needs_and_selects() -> None:
    term = driver("one")
    screen = term.wait_for("Choose a skill")
    assert " Global " in term.row(1) and " Project " in term.row(1)
    assert "┌Options" in screen and "┌Details" in screen
    assert "❯ alpha-skill (up to date)" in screen
    assert "first skill · ✓" in screen
    assert "Alpha details" in screen and "second line" in screen
    assert "Message row" in term.row(28)
    assert term.row(29).startswith("Enter select  Tab next directory  Esc quit | / filter")
    # Escape sequences in a label are shown, never obeyed.
    assert "broken�]0;pwned��[2J" in screen
    assert b"\x1b]0;pwned" not in term.raw

    term.send(DOWN)
    screen = term.wait_for("❯ beta-skill (updatable)")
    assert "Beta details" in screen and "second skill · ↑" in screen
    term.send(DOWN)  # the invalid entry is skipped
    term.wait_for("❯ gamma-skill (check failed)")
    term.send(UP, ENTER)
    status, output = term.finish()
    assert status == 0
    assert "selected 1" in output
    term.assert_given_back()


@pytest.mark.parametrize("keys, printed", [
    ([ESC], "cancelled"),
    ([CTRL_C], "cancelled"),
    ([TAB], "next-tab"),
    ([SHIFT_TAB], "previous-tab"),
    (["/", "g", "a", "m", ENTER], "selected 3"),
    (["/", "x", BACKSPACE, ESC, ESC], "cancelled"),
])
def test_menu_ways_out_give_the_terminal_back(keys: list[str], printed: str) -> None:
    term = driver("one")
    term.wait_for("Choose a skill")
    term.send(*keys)
    status, output = term.finish()
    assert status == 0
    assert re.search(re.escape(printed) + r"\r?\nAFTER", output), output
    term.assert_given_back()


def test_filter_header_and_hidden_exit_entry() -> None:
    term = driver("one")
    term.wait_for("Exit")
    term.send("/", "k")
    screen = term.wait_for('Options (filter: "k", 4/5)')
    assert "Exit" not in screen
    assert "broken" in screen  # visible while filtering, though not selectable
    term.send(ESC)
    term.wait_for("Exit")
    term.send(ESC)
    term.finish()
    term.assert_given_back()


def test_many_choice_ticks_all_and_returns_them() -> None:
    term = driver("many")
    term.wait_for("[ ] alpha-skill")
    term.send("a")
    screen = term.wait_for("Options (4 selected)")
    assert "[✓] gamma-skill" in screen
    term.send("a")
    term.wait_for("[ ] gamma-skill")
    term.send(" ", DOWN, " ", ENTER)
    status, output = term.finish()
    assert status == 0 and "chosen 0,1" in output
    term.assert_given_back()


@pytest.mark.parametrize("mode, expected_status, message", [
    ("fail", 1, "failed on purpose"),
    ("throw", 3, "exception: thrown on purpose"),
])
def test_errors_give_the_terminal_back(mode: str, expected_status: int, message: str) -> None:
    term = driver(mode)
    status, output = term.finish()
    assert status == expected_status
    assert message in output
    term.assert_given_back()


@pytest.mark.parametrize("number", [signal.SIGTERM, signal.SIGHUP, signal.SIGINT])
def test_signals_from_outside_give_the_terminal_back(number: int) -> None:
    term = driver("one")
    term.wait_for("Choose a skill")
    assert is_raw(modes_now(term))
    term.signal(number)
    status, _ = term.finish()
    assert status == 128 + number
    term.assert_given_back()


def test_suspend_gives_the_terminal_back_and_resume_redraws() -> None:
    term = driver("one")
    term.wait_for("Choose a skill")
    term.send(DOWN)
    term.wait_for("❯ beta-skill")
    term.signal(signal.SIGTSTP)
    term.wait_raw(rb"\x1b\[\?1049l\x1b\[\?25h")
    term.settle()
    assert not is_raw(modes_now(term))

    term.screen.reset()
    term.signal(signal.SIGCONT)
    screen = term.wait_for("❯ beta-skill")
    assert "Choose a skill" in screen, "the whole frame is drawn again"
    assert is_raw(modes_now(term))
    term.send(ENTER)
    status, output = term.finish()
    assert status == 0 and "selected 1" in output
    term.assert_given_back()


def test_resize_lays_the_menu_out_again() -> None:
    term = driver("one", columns=100, rows=30)
    term.wait_for("Choose a skill")
    term.resize(60, 16)
    term.wait_for("Esc quit")
    term.pump(0.2)
    assert "Enter select" in term.row(15)
    assert "Message row" in term.row(14)
    assert term.row(2).startswith("┌Options") and term.row(2).rstrip().endswith("┐")
    term.send(ESC)
    term.finish()
    term.assert_given_back()


def test_loading_indicator_spins_until_the_result_arrives() -> None:
    term = driver("loading", "1500")
    screen = term.wait_for("Downloading skill metadata")
    assert "Preparing demo" in screen and "┌Loading" in screen and "Please wait..." in screen
    frames = set()
    for _ in range(8):
        term.pump(0.1)
        line = next((row for row in term.screen.display if "Downloading" in row), None)
        if line is None or "result 42" in term.text():
            break
        frames.add(line.strip("│ ")[0])
    assert len(frames) >= 3 and frames <= set("⠋⠙⠹⠸⠼⠴⠦⠧")
    status, output = term.finish()
    assert status == 0 and "result 42" in output
    term.assert_given_back()
