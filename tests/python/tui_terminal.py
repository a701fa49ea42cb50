"""Run a full-screen program in a pseudo-terminal and read its screen back.

The program runs under `sh`, which records the terminal modes (`stty -g`)
before and after it, so a test can check that the terminal was given back
exactly as it was found.
"""

from __future__ import annotations

import os
import re
import shlex
import termios
import time
from pathlib import Path

import pexpect
import pyte
import pytest

TOOLS_DIR_VARIABLE = "MIVORA_TEST_TOOLS_DIR"

UP, DOWN, RIGHT, LEFT = "\x1b[A", "\x1b[B", "\x1b[C", "\x1b[D"
HOME, END, PAGE_UP, PAGE_DOWN = "\x1b[H", "\x1b[F", "\x1b[5~", "\x1b[6~"
ENTER, TAB, SHIFT_TAB, BACKSPACE, ESC, CTRL_C = "\r", "\t", "\x1b[Z", "\x7f", "\x1b", "\x03"


def tool_path(name: str) -> Path:
    """A test program built beside the C++ tests; the test is skipped without them."""
    directory = os.environ.get(TOOLS_DIR_VARIABLE)
    if not directory:
        pytest.skip(f"{TOOLS_DIR_VARIABLE} is not set")
    tool = Path(directory) / name
    if not tool.exists():
        pytest.skip(f"{tool} is not built")
    return tool


class Terminal:
    def __init__(self, argv: list[str], columns: int = 100, rows: int = 30,
                 cwd: Path | None = None):
        command = shlex.join(argv)
        script = ('printf "BEFORE %s\\n" "$(stty -g)"; read go; '
                  f'{command}; status=$?; '
                  'printf "AFTER %s\\n" "$(stty -g)"; printf "STATUS %s\\n" "$status"; '
                  'read done')
        env = dict(os.environ, TERM="xterm-256color", LC_ALL="C.UTF-8")
        # The test programs carry their own sanitizer; sh and stty must not
        # load one (its reports would land on the screen under test).
        for name in ("LD_PRELOAD", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"):
            env.pop(name, None)
        self.child = pexpect.spawn("sh", ["-c", script], dimensions=(rows, columns), env=env,
                                   cwd=str(cwd) if cwd else None)
        self.screen = pyte.Screen(columns, rows)
        self.stream = pyte.ByteStream(self.screen)
        self.raw = b""
        self.wait_raw(rb"BEFORE (\S+)")
        self.child.send("\n")

    def pump(self, quiet: float = 0.05) -> None:
        """Reads output until the program stays quiet for a moment."""
        while True:
            try:
                data = self.child.read_nonblocking(65536, timeout=quiet)
            except pexpect.TIMEOUT:
                return
            except pexpect.EOF:
                return
            self.raw += data
            self.stream.feed(data)

    def wait_raw(self, pattern: bytes, timeout: float = 10) -> re.Match[bytes]:
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = re.search(pattern, self.raw)
            if found:
                return found
            self.pump(0.05)
        raise AssertionError(f"{pattern!r} not seen; output so far: {self.raw[-2000:]!r}")

    def wait_for(self, text: str, timeout: float = 10) -> str:
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.pump(0.05)
            if text in self.text():
                return self.text()
        raise AssertionError(f"{text!r} not on screen:\n{self.text()}")

    def wait_gone(self, text: str, timeout: float = 10) -> str:
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.pump(0.05)
            if text not in self.text():
                return self.text()
        raise AssertionError(f"{text!r} still on screen:\n{self.text()}")

    def send(self, *keys: str) -> None:
        for key in keys:
            self.child.send(key)
            # A lone ESC is told from a sequence by a pause after it.
            time.sleep(0.08 if key == ESC else 0.01)

    def settle(self) -> str:
        self.pump(0.15)
        return self.text()

    def text(self) -> str:
        return "\n".join(self.screen.display)

    def row(self, y: int) -> str:
        return self.screen.display[y]

    def resize(self, columns: int, rows: int) -> None:
        self.screen.resize(rows, columns)
        self.child.setwinsize(rows, columns)

    def program_pid(self) -> int:
        """The pid of the program that sh runs (its only child)."""
        for _ in range(100):
            for entry in Path("/proc").iterdir():
                if not entry.name.isdigit():
                    continue
                try:
                    stat = (entry / "stat").read_text()
                except OSError:
                    continue
                fields = stat.rsplit(")", 1)[1].split()
                if int(fields[1]) == self.child.pid:
                    return int(entry.name)
            time.sleep(0.05)
        raise AssertionError("program not found")

    def signal(self, number: int) -> None:
        os.kill(self.program_pid(), number)

    def finish(self, timeout: float = 10) -> tuple[int, str]:
        """Waits for the program to end; its status and what it printed after leaving."""
        found = self.wait_raw(rb"STATUS (-?\d+)", timeout)
        self.child.send("\n")
        self.child.expect(pexpect.EOF, timeout=timeout)
        self.child.close()
        return int(found.group(1)), self.raw.decode("utf-8", "replace")

    def assert_given_back(self) -> None:
        """Normal screen, visible cursor, the terminal modes of before."""
        before = self.wait_raw(rb"BEFORE (\S+)").group(1)
        after = self.wait_raw(rb"AFTER (\S+)").group(1)
        assert after == before, "terminal modes changed"
        modes = re.findall(rb"\x1b\[\?(1049|25)([hl])", self.raw)
        assert (b"1049", b"h") in modes, "full-screen mode never started"
        screen_modes = [m for m in modes if m[0] == b"1049"]
        assert screen_modes[-1] == (b"1049", b"l"), "still on the alternate screen"
        last_leave = max(i for i, m in enumerate(modes) if m == (b"1049", b"l"))
        assert (b"25", b"h") in modes[last_leave:], "cursor not shown again"
        assert not self.screen.cursor.hidden


def modes_now(terminal: Terminal) -> list:
    return termios.tcgetattr(terminal.child.child_fd)


def is_raw(modes: list) -> bool:
    return not (modes[3] & termios.ICANON) and not (modes[3] & termios.ECHO)



def mivora_terminal(args: list[str], home: Path, cwd: Path, env: dict[str, str] | None = None,
                    columns: int = 140, rows: int = 40, stderr: Path | None = None) -> Terminal:
    """The installed `mivora` in a terminal with a private home, its standard
    error into a file when given; the sanitizer settings of the test run are
    handed to mivora alone."""
    from conftest import mivora_command
    from deps_projects import SANITIZER_VARIABLES

    passed = [f"{name}={os.environ[name]}" for name in SANITIZER_VARIABLES if name in os.environ]
    passed += [f"{key}={value}" for key, value in (env or {}).items()]
    argv = ["env", f"HOME={home}", *passed, *mivora_command(), *args]
    if stderr is not None:
        argv = ["sh", "-c", f'exec "$@" 2>{shlex.quote(str(stderr))}', "sh", *argv]
    return Terminal(argv, columns=columns, rows=rows, cwd=cwd)


def home_and_work(tmp_path: Path) -> tuple[Path, Path]:
    """A private home and an empty working directory."""
    home, work = tmp_path / "home", tmp_path / "work"
    home.mkdir()
    work.mkdir()
    return home, work


def directories_config(home: Path, *local: str, default: str | None = None) -> None:
    """A configuration offering the given local skills directories."""
    listed = ", ".join(f'"{directory}"' for directory in local)
    (home / ".mivora.toml").write_text(
        f'default_directory = "{default or local[0]}"\n\n[global]\ndirectories = []\n\n'
        f"[local]\ndirectories = [{listed}]\n")
