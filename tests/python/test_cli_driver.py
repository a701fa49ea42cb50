"""The command-line driver end to end: streams, statuses, and the configuration loaded first."""

from __future__ import annotations

import os
import pty
import select
import signal
import subprocess
import sys
import time

import pytest

import mivora
from conftest import mivora_command
from fake_providers import FakeProviders, Repository
from mivora import _core

COMMANDS = [
    ["create"],
    ["scan"],
    ["download", "https://example.test/a/b"],
    ["list"],
    ["update"],
    ["remove", "demo"],
    ["skillsmp", "search", "review"],
    ["util", "dependencies"],
    ["util", "venv"],
    ["configure"],
]


@pytest.mark.parametrize("args, expected", [
    (["--help"], "Manage agent skills."),
    (["help"], "Manage agent skills."),
    (["help", "download"], "Download one or more skills from a supported repository URL."),
    (["skillsmp", "help", "search"], "Search query sent to SkillsMP."),
    (["util", "venv", "--help"], "Virtual environment path to inspect."),
    (["--version"], mivora.__version__),
    (["-V"], f"mivora {mivora.__version__}"),
])
def test_help_and_version_go_to_stdout_with_status_zero(cli, args, expected):
    run = cli.run(*args)
    assert (run.status, run.stderr) == (0, "")
    assert expected in run.stdout


@pytest.mark.parametrize("args", [c[:1] if c[0] not in ("skillsmp", "util") else c[:2]
                                  for c in COMMANDS])
def test_every_command_has_help(cli, args):
    run = cli.run(*args, "--help")
    assert run.status == 0
    assert f"mivora {' '.join(args)}" in run.stdout


@pytest.mark.parametrize("args, expected", [
    ([], "Manage agent skills."),
    (["skillsmp"], "Search SkillsMP and install a selected result."),
    (["util"], "Print dependency names resolved from pyproject.toml."),
    (["remove"], "NAME"),
    (["skillsmp", "search"], "QUERY"),
    (["list", "-y"], "-y"),
    (["create", "-V"], "-V"),
    (["nonsense"], "nonsense"),
    (["download", "u", "--provider", "GitHub"],
     "unsupported repository provider GitHub; expected github, bitbucket-cloud, or "
     "bitbucket-data-center"),
])
def test_usage_errors_go_to_stderr_with_status_two(cli, args, expected):
    run = cli.run(*args)
    assert (run.status, run.stdout) == (2, "")
    assert expected in run.stderr


BUILT = {"create", "scan", "download", "list", "update", "remove", "skillsmp", "util", "configure"}


@pytest.mark.parametrize("args", [c for c in COMMANDS if c[0] not in BUILT],
                         ids=lambda a: " ".join(a[:2]))
def test_commands_not_built_yet_fail_cleanly(cli, args):
    name = " ".join(args[:2]) if args[0] in ("skillsmp", "util") else args[0]
    run = cli.run(*args)
    assert (run.status, run.stdout, run.stderr) == (1, "", f"{name} is not available yet\n")


def run_on_terminal(cli, *args: str) -> tuple[int, str]:
    """Runs mivora with standard input and output on a pseudo-terminal; status and output."""
    controller, terminal = pty.openpty()
    try:
        process = subprocess.Popen([*mivora_command(), *args], cwd=cli.cwd, env=cli.env,
                                   stdin=terminal, stdout=terminal, stderr=subprocess.DEVNULL)
        os.close(terminal)
        output = b""
        deadline = time.monotonic() + 30
        while True:
            # A screen that opened where a plain path was expected waits for keys.
            if not select.select([controller], [], [], max(0.0, deadline - time.monotonic()))[0]:
                process.kill()
                pytest.fail(f"mivora {' '.join(args)} did not end on a terminal")
            try:
                chunk = os.read(controller, 4096)
            except OSError:  # the other side closed
                break
            if not chunk:
                break
            output += chunk
        status = process.wait(timeout=30)
    finally:
        os.close(controller)
    return status, output.decode().replace("\r\n", "\n")


# Until their screens exist, these commands take their plain paths on a terminal too.
@pytest.mark.parametrize("args, expected", [
    (["list"], "No skills found in directory .agents/skills\n"),
    (["scan"], "No dependency skills found in project\n"),
], ids=lambda a: a[0] if isinstance(a, list) else "")
def test_a_full_terminal_gets_the_plain_paths_for_now(cli, args, expected):
    status, output = run_on_terminal(cli, *args)
    assert status == 0
    assert output.startswith(expected)


@pytest.mark.parametrize("env", [
    {"HOME": None, "USERPROFILE": None},
    {"HOME": "", "USERPROFILE": None},
    {"HOME": "", "USERPROFILE": ""},
])
def test_configuration_is_loaded_before_any_command(cli, env):
    run = cli.run("util", "dependencies", env=env)
    assert (run.status, run.stdout) == (1, "")
    assert run.stderr == "could not determine the user home directory\n"
    # Help and usage errors need no configuration.
    assert cli.run("--help", env=env).status == 0
    assert cli.run("remove", env=env).status == 2


def test_userprofile_serves_when_home_is_unset(cli, tmp_path):
    profile = tmp_path / "profile"
    profile.mkdir()
    (profile / ".mivora.toml").write_text('default_directory = "from-profile"\n')
    run = cli.run("configure", "--show", env={"HOME": "", "USERPROFILE": str(profile)})
    assert run.status == 0, run.stderr
    assert 'default_directory = "from-profile"' in run.stdout


@pytest.mark.parametrize("content, message", [
    (b"default_directory = \n", "failed to parse configuration at {}"),
    (b"[[repositories.providers]]\nprovider = \"github\"\nurl = \"https://h\"\n",
     "failed to parse configuration at {}"),
    (b"[[repositories.providers]]\nprovider = \"gitlab\"\nurl = \"https://h\"\ntoken = \"t\"\n",
     "failed to parse configuration at {}"),
    (b"default_directory = \"\xff\xfe\"\n", "failed to read configuration at {}"),
])
@pytest.mark.parametrize("args", [["util", "venv"], ["configure", "--show"]])
def test_bad_configuration_files_stop_every_command(cli, content, message, args):
    path = cli.home / ".mivora.toml"
    path.write_bytes(content)
    run = cli.run(*args)
    assert (run.status, run.stdout) == (1, "")
    assert run.stderr == message.format(path) + "\n"
    assert path.read_bytes() == content


def test_configuration_that_is_a_directory_cannot_be_read(cli):
    (cli.home / ".mivora.toml").mkdir()
    run = cli.run("list")
    assert (run.status, run.stderr) == (1, f"failed to read configuration at {cli.home}/.mivora.toml\n")


def test_help_to_a_closed_stdout_fails_with_the_write_error(cli):
    done = subprocess.run([*mivora_command(), "--help"], cwd=cli.cwd, env=cli.env,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                          stdin=subprocess.DEVNULL,
                          preexec_fn=lambda: os.close(1))
    assert done.returncode == 1
    assert "(os error 9)" in done.stderr


def test_usage_error_with_a_closed_stderr_still_returns_two(cli):
    done = subprocess.run([*mivora_command()], cwd=cli.cwd, env=cli.env,
                          stdout=subprocess.PIPE, stdin=subprocess.DEVNULL,
                          preexec_fn=lambda: os.close(2))
    assert done.returncode == 2


def test_failing_command_inside_run_cli_returns_one(capfd, monkeypatch, tmp_path):
    monkeypatch.setenv("HOME", str(tmp_path))
    monkeypatch.chdir(tmp_path)
    assert _core.run_cli(["util", "dependencies"]) == 1
    captured = capfd.readouterr()
    assert (captured.out, captured.err) == ("", "No such file or directory (os error 2)\n")
    assert not (tmp_path / ".mivora.toml").exists()


def test_python_dash_m_runs_the_same_entry(cli):
    done = subprocess.run([sys.executable, "-m", "mivora", "--version"], cwd=cli.cwd, env=cli.env,
                          capture_output=True, text=True)
    assert (done.returncode, done.stdout) == (0, f"mivora {mivora.__version__}\n")
    done = subprocess.run([sys.executable, "-m", "mivora"], cwd=cli.cwd, env=cli.env,
                          capture_output=True, text=True)
    assert done.returncode == 2


def interrupt_download(cli, server, stall: float) -> tuple[subprocess.CompletedProcess, float]:
    """Runs a download whose first request the server holds for `stall` seconds, sends
    Ctrl+C once the request has arrived, and returns the run and the seconds it took
    to end after the signal."""
    server.github[("acme", "skills")] = Repository({"demo/SKILL.md": b"---\nname: demo\n"
                                                    b"description: d\n---\nBody\n"})
    server.stall("/github/repos/acme/skills", stall)
    process = subprocess.Popen(
        [*mivora_command(), "download", "https://github.com/acme/skills"], cwd=cli.cwd,
        env={**cli.env, **server.env()}, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
        stderr=subprocess.PIPE, text=True)
    deadline = time.monotonic() + 30
    while not server.requests and time.monotonic() < deadline:
        time.sleep(0.02)
    assert server.requests, "the download never reached the server"
    time.sleep(0.2)  # well inside the transfer
    process.send_signal(signal.SIGINT)
    sent = time.monotonic()
    out, err = process.communicate(timeout=60)
    ended = time.monotonic() - sent
    return subprocess.CompletedProcess(process.args, process.returncode, out, err), ended


def test_ctrl_c_during_network_work_ends_with_one_line_and_status_130(cli):
    # The server would hold the request far longer than a person waits.
    with FakeProviders() as server:
        done, ended = interrupt_download(cli, server, stall=30)
    assert (done.returncode, done.stdout, done.stderr) == (130, "", "Interrupted\n")
    assert ended < 2, f"the run took {ended:.1f} s to end after Ctrl+C"
    assert not (cli.cwd / ".agents").exists()


def test_run_cli_puts_the_hosts_interrupt_handler_back(capfd, monkeypatch, tmp_path):
    monkeypatch.setenv("HOME", str(tmp_path))
    before = signal.getsignal(signal.SIGINT)
    assert _core.run_cli(["configure", "--show"]) == 0
    assert signal.getsignal(signal.SIGINT) is before
    # The interpreter's own C-level handler is back, not only its Python-level record.
    with pytest.raises(KeyboardInterrupt):
        os.kill(os.getpid(), signal.SIGINT)
        time.sleep(1)
    capfd.readouterr()
