"""`mivora configure` on a terminal: directories, the default and credentials edited on screen."""

from __future__ import annotations

import os
import re
import signal
import stat
import subprocess
import tomllib
from pathlib import Path

import pyte
import pytest

from conftest import mivora_command
from deps_projects import SANITIZER_VARIABLES
from tui_terminal import BACKSPACE, CTRL_C, DOWN, ENTER, ESC, LEFT, TAB, UP, Terminal

CTRL_S, CTRL_D = "\x13", "\x04"
STORED_TOKEN = "ghp_St0red-Secret"
TYPED_TOKEN = "dc-T0ken-Typed"
CONFIG = f'''# kept as written until a save
default_directory = ".agents/skills"

[global]
directories = [ "~/.agents/skills" ]

[local]
directories = [".agents/skills", "tools/skills"]

[[repositories.providers]]
provider = "github"
url = "https://gh.example"
token = "{STORED_TOKEN}"
'''


def home_of(tmp_path: Path) -> Path:
    return tmp_path / "home"


def config_file(tmp_path: Path) -> Path:
    return home_of(tmp_path) / ".mivora.toml"


def open_screen(tmp_path: Path, config: str | None = CONFIG) -> Terminal:
    home, work = home_of(tmp_path), tmp_path / "work"
    home.mkdir(exist_ok=True)
    work.mkdir(exist_ok=True)
    if config is not None:
        config_file(tmp_path).write_text(config)
        os.chmod(config_file(tmp_path), 0o644)
    # The terminal harness keeps sanitizer settings from its shell; mivora
    # itself gets them back when the sanitized pass runs it.
    sanitizer = [f"{name}={os.environ[name]}" for name in SANITIZER_VARIABLES
                 if name in os.environ]
    terminal = Terminal(["env", "-u", "MIVORA_DEFAULT_DIRECTORY", f"HOME={home}", *sanitizer,
                         *mivora_command(), "configure"], columns=130, rows=30, cwd=work)
    terminal.wait_for("Configure — mivora")
    return terminal


def mode(path: Path) -> int:
    return stat.S_IMODE(os.stat(path).st_mode)


def assert_no_secret(terminal: Terminal, *secrets: str) -> None:
    """No frame showed a token: not in the raw bytes, not once the cursor moves
    between cells are taken out, and not on the screen after any frame."""
    text = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", terminal.raw)
    replay = pyte.Screen(terminal.screen.columns, terminal.screen.lines)
    stream = pyte.ByteStream(replay)
    frames = terminal.raw.split(b"\x1b[?25l")  # every frame starts by hiding the cursor
    assert len(frames) > 3
    for secret in secrets:
        assert secret.encode() not in terminal.raw
        assert secret.encode() not in text
    for frame in frames:
        stream.feed(b"\x1b[?25l" + frame)
        shown = "\n".join(replay.display)
        for secret in secrets:
            assert secret not in shown, shown


def test_add_a_data_center_credential_change_the_default_and_save(tmp_path):
    terminal = open_screen(tmp_path)
    screen = terminal.wait_for("Directories  (default: agents (.agents/skills))")
    assert "[✓] agents (~/.agents/skills)" in screen and "[ ] claude" in screen

    terminal.send(TAB, TAB)
    screen = terminal.wait_for("GitHub — https://gh.example")
    assert "Token: stored (hidden)" in screen
    terminal.send(DOWN, ENTER)
    terminal.wait_for("Token      │ <required>")
    terminal.send(LEFT)
    terminal.wait_for("Provider   │ Bitbucket Data Center")
    terminal.send(DOWN, *[BACKSPACE] * len("https://github.com"))
    terminal.child.send("https://BB.example/context/")  # pasted in one piece
    terminal.send(DOWN, *TYPED_TOKEN)
    terminal.wait_for("Token      │ " + "•" * len(TYPED_TOKEN) + " ")
    terminal.send(DOWN, ENTER)
    screen = terminal.wait_for("Provider credential saved.")
    assert "Bitbucket Data Center — https://bb.example/context" in screen

    terminal.send(TAB, DOWN, " ", ENTER)
    terminal.wait_for("Default directory set to: ~/.claude/skills")
    terminal.wait_for("[✓] [★] claude (~/.claude/skills)")
    terminal.send(CTRL_S)
    status, output = terminal.finish()
    assert status == 0
    assert f"Configuration saved to {config_file(tmp_path)}" in output
    terminal.assert_given_back()
    assert_no_secret(terminal, STORED_TOKEN, TYPED_TOKEN)

    assert mode(config_file(tmp_path)) == 0o600
    saved = tomllib.loads(config_file(tmp_path).read_text())
    assert saved["default_directory"] == "~/.claude/skills"
    assert saved["global"]["directories"] == ["~/.agents/skills", "~/.claude/skills"]
    assert saved["local"]["directories"] == [".agents/skills", "tools/skills"]
    assert saved["repositories"]["providers"] == [
        {"provider": "github", "url": "https://gh.example", "token": STORED_TOKEN},
        {"provider": "bitbucket-data-center", "url": "https://bb.example/context",
         "token": TYPED_TOKEN}]

    shown = subprocess.run([*mivora_command(), "configure", "--show"], capture_output=True,
                           text=True, stdin=subprocess.DEVNULL, timeout=60,
                           env=dict(os.environ, HOME=str(home_of(tmp_path))))
    assert shown.returncode == 0
    assert STORED_TOKEN not in shown.stdout and TYPED_TOKEN not in shown.stdout
    masked = tomllib.loads(shown.stdout)["repositories"]["providers"]
    assert [p["token"] for p in masked] == ["********", "********"]


@pytest.mark.parametrize("way_out", ["esc", "ctrl_c", "discard_then_esc", "sigterm"])
def test_leaving_without_saving_keeps_the_file_byte_for_byte(tmp_path, way_out):
    terminal = open_screen(tmp_path)
    before = config_file(tmp_path).read_bytes()
    # Edits that a save would write: a directory off, a path added, a credential removed.
    terminal.send(" ", DOWN, " ", TAB, DOWN, DOWN, DOWN, DOWN, DOWN, ENTER)
    terminal.wait_for("Enter path (Enter confirm, Esc cancel):")
    terminal.send(*"more/skills", ENTER)
    terminal.wait_for("Local directory added")
    terminal.send(TAB, CTRL_D)
    terminal.wait_for("Removed GitHub credential for https://gh.example")
    if way_out == "sigterm":
        terminal.signal(signal.SIGTERM)
    elif way_out == "discard_then_esc":
        terminal.send(ENTER, DOWN, DOWN, *TYPED_TOKEN, DOWN, DOWN, ENTER)  # the discard field
        terminal.wait_for("Provider creation cancelled")
        terminal.send(ESC)
    else:
        terminal.send({"esc": ESC, "ctrl_c": CTRL_C}[way_out])
    status, output = terminal.finish()
    assert status != 0 if way_out == "sigterm" else status == 0
    assert "Configuration saved" not in output
    terminal.assert_given_back()
    assert_no_secret(terminal, STORED_TOKEN, TYPED_TOKEN)
    assert config_file(tmp_path).read_bytes() == before
    assert mode(config_file(tmp_path)) == 0o644
    assert sorted(p.name for p in home_of(tmp_path).iterdir()) == [".mivora.toml"]


@pytest.mark.parametrize("keys, pasted, message, kept", [
    ([TAB, TAB, DOWN, ENTER, DOWN, *[BACKSPACE] * 18], "bb.example/\x01ctx",
     "provider URL must be an absolute HTTP(S) URL", "Base URL   │ bb.example/ctx"),
    ([TAB, *[DOWN] * 5, ENTER], "~/extra\x01",
     "local directories must be relative (no leading / or ~)", "> ~/extra_"),
], ids=["url_without_scheme", "rooted_local_path"])
def test_bad_input_shows_the_message_and_keeps_what_was_typed(tmp_path, keys, pasted,
                                                              message, kept):
    terminal = open_screen(tmp_path)
    before = config_file(tmp_path).read_bytes()
    terminal.send(*keys)
    terminal.child.send(pasted)  # a pasted control character is no text
    if "URL" in message:
        terminal.send(DOWN, *TYPED_TOKEN, DOWN)
    terminal.send(ENTER)
    screen = terminal.wait_for(message)
    assert kept in screen, screen
    terminal.send(ESC, ESC)
    status, _ = terminal.finish()
    assert status == 0
    terminal.assert_given_back()
    assert_no_secret(terminal, TYPED_TOKEN)
    assert config_file(tmp_path).read_bytes() == before


def test_a_failed_save_leaves_the_screen_then_reports(tmp_path):
    terminal = open_screen(tmp_path, config=None)
    # Another writer holds the lock past the wait.
    lock = home_of(tmp_path) / ".mivora.toml.lock"
    lock.write_text("1\n")
    terminal.send(CTRL_S)
    status, output = terminal.finish(timeout=20)
    assert status == 1
    terminal.assert_given_back()
    leave = terminal.raw.rindex(b"\x1b[?1049l")
    assert terminal.raw.index(b"configuration is locked by another mivora") > leave
    assert not config_file(tmp_path).exists()
