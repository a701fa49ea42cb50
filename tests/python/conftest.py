"""Shared helpers: run the installed `mivora` with a private home and working directory."""

from __future__ import annotations

import os
import shutil
import signal
import subprocess
import sys
import threading
import time
from dataclasses import dataclass
from pathlib import Path

import pytest

# Started under nohup or in the background of a script, the suite would hand
# every program it runs an ignored hangup or interrupt, which those programs
# rightly keep; the tests that send them need the dispositions a terminal
# session gives (and the interpreter's own interrupt handler here).
signal.signal(signal.SIGHUP, signal.SIG_DFL)
signal.signal(signal.SIGINT, signal.default_int_handler)


@dataclass
class Run:
    status: int
    stdout: str
    stderr: str


def mivora_command() -> list[str]:
    """The console script of the interpreter running the tests (a venv's own, if any)."""
    beside = Path(sys.executable).parent / "mivora"
    if beside.exists():
        return [str(beside)]
    script = shutil.which("mivora")
    if script is not None:
        return [script]
    return [sys.executable, "-m", "mivora"]


@dataclass
class Cli:
    home: Path
    cwd: Path
    env: dict[str, str]

    def run(self, *args: str, input: str | None = None, env: dict[str, str] | None = None,
            timeout: float = 60) -> Run:
        full_env = dict(self.env)
        if env:
            full_env.update(env)
        full_env = {k: v for k, v in full_env.items() if v is not None}
        done = subprocess.run(
            [*mivora_command(), *args], cwd=self.cwd, env=full_env, input=input,
            capture_output=True, text=True, timeout=timeout,
            stdin=None if input is not None else subprocess.DEVNULL,
        )
        return Run(done.returncode, done.stdout, done.stderr)


@pytest.fixture
def cli(tmp_path: Path) -> Cli:
    home = tmp_path / "home"
    cwd = tmp_path / "work"
    home.mkdir()
    cwd.mkdir()
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("MIVORA_") and k not in ("GITHUB_TOKEN", "GH_TOKEN", "SKILLSMP_API_KEY")}
    env["HOME"] = str(home)
    env.pop("USERPROFILE", None)
    return Cli(home=home, cwd=cwd, env=env)


def tree(root: Path) -> list[str]:
    """Every path below root, relative and sorted, to show what a run wrote."""
    return sorted(str(path.relative_to(root)) for path in root.rglob("*"))


# Destination options, the environment, and the skills directory they name:
# ("cwd" | "home", relative path). None as the base means the relative
# default, which commands leave relative to the working directory.
DESTINATIONS = [
    pytest.param([], {}, (None, ".agents/skills"), id="default"),
    pytest.param(["--local"], {}, ("cwd", ".agents/skills"), id="local"),
    pytest.param(["--global"], {}, ("home", ".agents/skills"), id="global"),
    pytest.param(["--claude"], {}, ("cwd", ".claude/skills"), id="claude"),
    pytest.param(["--codex", "--global"], {}, ("home", ".codex/skills"), id="codex-global"),
    pytest.param(["--copilot"], {}, ("cwd", ".github/skills"), id="copilot"),
    pytest.param(["--copilot", "--global"], {}, ("home", ".copilot/skills"), id="copilot-global"),
    pytest.param(["--directory", "mine/skills"], {}, ("cwd", "mine/skills"), id="directory"),
    pytest.param(["--directory", "~/x", "--local", "--global", "--claude", "--codex"], {},
                 ("home", "x"), id="directory-wins-over-conflicts"),
    pytest.param([], {"MIVORA_DEFAULT_DIRECTORY": "~/d"}, ("home", "d"), id="env-default"),
    pytest.param([], {"MIVORA_DEFAULT_DIRECTORY": "rel/d"}, ("cwd", "rel/d"), id="env-relative"),
    pytest.param(["--claude"], {"MIVORA_DEFAULT_DIRECTORY": "~/d"}, ("cwd", ".claude/skills"),
                 id="flag-wins-over-env"),
]

DESTINATION_CONFLICTS = [
    pytest.param(["--local", "--global"], "use either --local or --global\n", id="scope"),
    pytest.param(["--claude", "--copilot"], "use only one of --claude, --codex, or --copilot\n",
                 id="agents"),
    pytest.param(["--local", "--global", "--claude", "--codex"],
                 "use either --local or --global\n", id="scope-first"),
]


def destination_path(cli: Cli, expected: tuple[str | None, str]) -> Path:
    """The absolute skills directory a DESTINATIONS entry names."""
    base, relative = expected
    return (cli.home if base == "home" else cli.cwd) / relative


def ticks_while(work) -> list[float]:
    """Runs work on another thread; the times at which this thread got to run meanwhile."""
    worker = threading.Thread(target=work)
    ticks: list[float] = []
    worker.start()
    while worker.is_alive():
        ticks.append(time.perf_counter())
    worker.join()
    return ticks
