"""`mivora configure` without a terminal: show, reset, directory and credential edits."""

from __future__ import annotations

import os
import pty
import stat
import subprocess
import tomllib
from pathlib import Path

import pytest

from conftest import mivora_command

UPDATED = "Configuration updated (saved to ~/.mivora.toml)\n"
RESET = "Configuration reset to defaults (saved to ~/.mivora.toml)\n"
DEFAULTS = {
    "default_directory": ".agents/skills",
    "global": {"directories": ["~/.agents/skills"]},
    "local": {"directories": [".agents/skills"]},
}


def config_file(cli) -> Path:
    return cli.home / ".mivora.toml"


def stored(cli) -> dict:
    data = tomllib.loads(config_file(cli).read_text())
    if not data.get("repositories", {}).get("providers"):
        data.pop("repositories", None)
    return data


def mode(path: Path) -> int:
    return stat.S_IMODE(os.stat(path).st_mode)


def write_config(cli, text: str, file_mode: int = 0o644) -> None:
    config_file(cli).write_text(text)
    os.chmod(config_file(cli), file_mode)


GITHUB = '[[repositories.providers]]\nprovider = "github"\nurl = "https://gh.example"\ntoken = "ghp_one"\n'


@pytest.mark.parametrize("args", [["--show"], ["-s"], [], ["--provider-url", "https://x"],
                                  ["--provider-token", "t", "-s"]])
def test_show_prints_masked_toml_and_saves_nothing(cli, args):
    write_config(cli, 'default_directory = "mine"\n' + GITHUB)
    before = config_file(cli).read_bytes()
    run = cli.run("configure", *args)
    assert (run.status, run.stderr) == (0, "")
    assert "ghp_one" not in run.stdout
    shown = tomllib.loads(run.stdout)
    assert shown["default_directory"] == "mine"
    assert shown["repositories"]["providers"] == [
        {"provider": "github", "url": "https://gh.example", "token": "********"}]
    assert config_file(cli).read_bytes() == before


def test_show_without_a_file_prints_the_defaults_and_creates_nothing(cli):
    run = cli.run("configure", "--show")
    assert run.status == 0
    shown = tomllib.loads(run.stdout)
    assert {k: shown[k] for k in DEFAULTS} == DEFAULTS
    assert not config_file(cli).exists()


@pytest.mark.parametrize("extra", [[], ["--add-local", "more", "--show"]])
def test_reset_restores_defaults_and_ignores_every_other_option(cli, extra):
    write_config(cli, 'default_directory = "mine"\n[local]\ndirectories = ["x"]\n' + GITHUB)
    run = cli.run("configure", "--reset", *extra)
    assert (run.status, run.stdout, run.stderr) == (0, RESET, "")
    assert stored(cli) == DEFAULTS
    assert mode(config_file(cli)) == 0o600


@pytest.mark.parametrize("args, global_dirs, local_dirs", [
    (["--add-global", "~/work/skills"], ["~/.agents/skills", "~/work/skills"], [".agents/skills"]),
    (["--add-global", "relative/ok"], ["~/.agents/skills", "relative/ok"], [".agents/skills"]),
    (["--add-global", "  /opt/s  ", "--add-global", "/opt/s"], ["~/.agents/skills", "/opt/s"],
     [".agents/skills"]),
    (["--add-global", "~/.agents/skills"], ["~/.agents/skills"], [".agents/skills"]),
    (["--remove-global", " ~/.agents/skills "], [], [".agents/skills"]),
    (["--add-local", "  tools/skills "], ["~/.agents/skills"], [".agents/skills", "tools/skills"]),
    (["--remove-local", ".agents/skills"], ["~/.agents/skills"], []),
    (["--add-global", "/a", "--remove-global", "/a"], ["~/.agents/skills"], [".agents/skills"]),
])
def test_directory_edits(cli, args, global_dirs, local_dirs):
    run = cli.run("configure", *args)
    assert (run.status, run.stdout, run.stderr) == (0, UPDATED, "")
    assert stored(cli) == {"default_directory": ".agents/skills",
                           "global": {"directories": global_dirs},
                           "local": {"directories": local_dirs}}
    assert mode(config_file(cli)) == 0o600


def test_removing_the_default_directory_keeps_default_directory(cli):
    run = cli.run("configure", "--remove-local", ".agents/skills")
    assert run.status == 0
    assert stored(cli)["default_directory"] == ".agents/skills"


@pytest.mark.parametrize("args, message", [
    (["--add-global", "  "], "global directory path must not be empty"),
    (["--add-local", ""], "local directory path must not be empty"),
    (["--add-local", "/abs"], "local directory must be a relative path (no leading / or ~): /abs"),
    (["--add-local", " ~/x "], "local directory must be a relative path (no leading / or ~): ~/x"),
    (["--remove-global", " /nowhere"], "global directory not found:  /nowhere"),
    (["--remove-local", "nowhere"], "local directory not found: nowhere"),
    # An earlier valid edit does not survive a later error.
    (["--add-global", "/ok", "--add-local", "/bad"],
     "local directory must be a relative path (no leading / or ~): /bad"),
    (["--add-provider", "github", "--remove-provider", "github", "--provider-url", "https://h"],
     "use either --add-provider or --remove-provider, not both"),
    (["--add-provider", "github", "--provider-token", "t"], "--add-provider requires --provider-url"),
    (["--add-provider", "github", "--provider-url", "https://h"],
     "--add-provider requires --provider-token"),
    (["--add-provider", "github", "--provider-url", "https://h", "--provider-token", "  "],
     "repository token must not be empty"),
    (["--add-provider", "github", "--provider-url", "gh.example", "--provider-token", "t"],
     "provider URL must be an absolute HTTP(S) URL"),
    (["--add-provider", "github", "--provider-url", "https://u:p@h", "--provider-token", "t"],
     "provider URL must not contain credentials, a query, or a fragment"),
    (["--remove-provider", "github"], "--remove-provider requires --provider-url"),
    (["--remove-provider", "bitbucket-cloud", "--provider-url", "https://gh.example/"],
     "repository provider configuration not found: bitbucket-cloud https://gh.example"),
])
def test_edit_errors_save_nothing(cli, args, message):
    write_config(cli, GITHUB)
    before = config_file(cli).read_bytes()
    run = cli.run("configure", *args)
    assert (run.status, run.stdout, run.stderr) == (1, "", message + "\n")
    assert config_file(cli).read_bytes() == before
    assert mode(config_file(cli)) == 0o644


def test_adding_a_credential_twice_keeps_one_at_the_end(cli):
    write_config(cli, GITHUB)
    add = ["--provider-url", "https://bb.example/ctx/", "--provider-token", " tok "]
    assert cli.run("configure", "--add-provider", "bitbucket-data-center", *add).status == 0
    assert cli.run("configure", "--add-provider", "github", "--provider-url",
                   "https://GH.example", "--provider-token", "ghp_two").status == 0
    assert stored(cli)["repositories"]["providers"] == [
        {"provider": "bitbucket-data-center", "url": "https://bb.example/ctx", "token": " tok "},
        {"provider": "github", "url": "https://gh.example", "token": "ghp_two"},
    ]
    assert mode(config_file(cli)) == 0o600


def test_remove_provider_matches_the_normalised_url(cli):
    write_config(cli, GITHUB)
    run = cli.run("configure", "--remove-provider", "github", "--provider-url", " https://gh.example/ ")
    assert (run.status, run.stdout) == (0, UPDATED)
    assert "repositories" not in stored(cli)


def test_show_with_an_edit_prints_the_saved_configuration_then_the_message(cli):
    run = cli.run("configure", "--add-provider", "github", "--provider-url", "https://h",
                  "--provider-token", "secret", "--show")
    assert run.status == 0
    assert run.stdout.endswith(UPDATED)
    assert "secret" not in run.stdout
    shown = tomllib.loads(run.stdout[: -len(UPDATED)])
    assert shown["repositories"]["providers"][0]["token"] == "********"
    assert stored(cli)["repositories"]["providers"][0]["token"] == "secret"


def test_a_symlinked_configuration_stays_a_link(cli, tmp_path):
    dotfiles = tmp_path / "dotfiles"
    dotfiles.mkdir()
    (dotfiles / "mivora.toml").write_text(GITHUB)
    config_file(cli).symlink_to(dotfiles / "mivora.toml")
    run = cli.run("configure", "--add-global", "/opt/skills")
    assert run.status == 0, run.stderr
    assert config_file(cli).is_symlink()
    assert mode(dotfiles / "mivora.toml") == 0o600
    data = tomllib.loads((dotfiles / "mivora.toml").read_text())
    assert data["global"]["directories"] == ["~/.agents/skills", "/opt/skills"]
    assert data["repositories"]["providers"][0]["token"] == "ghp_one"
    assert sorted(p.name for p in dotfiles.iterdir()) == ["mivora.toml"]


def test_save_creates_a_missing_home_directory(cli):
    home = cli.home / "not" / "yet"
    run = cli.run("configure", "--add-local", "x", env={"HOME": str(home)})
    assert run.status == 0, run.stderr
    assert mode(home / ".mivora.toml") == 0o600


def test_unknown_keys_are_dropped_but_values_kept(cli):
    write_config(cli, 'theme = "dark"\ndefault_directory = ".claude/skills"\n[local]\nextra = 1\n')
    assert cli.run("configure", "--add-local", "x").status == 0
    assert stored(cli) == {"default_directory": ".claude/skills",
                           "global": {"directories": ["~/.agents/skills"]},
                           "local": {"directories": [".agents/skills", "x"]}}


def test_values_that_are_not_utf8_are_refused(cli):
    write_config(cli, GITHUB)
    before = config_file(cli).read_bytes()
    run = cli.run("configure", "--add-global", os.fsdecode(b"/opt/\xff"))
    assert (run.status, run.stderr) == (1, "failed to serialize configuration\n")
    assert config_file(cli).read_bytes() == before


def test_a_terminal_on_stdin_alone_keeps_the_plain_listing(cli):
    controller, terminal = pty.openpty()
    try:
        done = subprocess.run([*mivora_command(), "configure"], cwd=cli.cwd, env=cli.env,
                              stdin=terminal, capture_output=True, text=True, timeout=30)
    finally:
        os.close(terminal)
        os.close(controller)
    assert done.returncode == 0
    assert tomllib.loads(done.stdout)["default_directory"] == ".agents/skills"
    assert not config_file(cli).exists()
