"""The module functions on the disk: loading, installing, discovering, removing, directories."""

from __future__ import annotations

import os
from pathlib import Path

import pytest

from mivora import _core
from mivora._core import Skill

DOC = "---\nname: {name}\ndescription: A {name} skill\n---\nBody\n"


def write_skill(root: Path, directory: str, name: str | None = None) -> Path:
    path = root / directory
    path.mkdir(parents=True)
    (path / "SKILL.md").write_text(DOC.format(name=name or directory))
    return path


class BytesPath:
    def __fspath__(self):
        return b"/tmp"


class StrPath:
    def __init__(self, path):
        self.path = path

    def __fspath__(self):
        return str(self.path)


def test_path_arguments_accept_str_and_path_like(tmp_path):
    directory = write_skill(tmp_path, "demo")
    loaded = [_core.skill_from_dir(value) for value in (directory, str(directory), StrPath(directory))]
    assert loaded[0] == loaded[1] == loaded[2]
    assert loaded[0].path == directory
    assert _core.skill_from_file(directory / "SKILL.md") == loaded[0]
    assert _core.skill_from_text(DOC.format(name="demo"), directory) == loaded[0]


@pytest.mark.parametrize("call, parameter", [
    (lambda: _core.skill_from_dir(BytesPath()), "path"),
    (lambda: _core.skill_from_dir(42), "path"),
    (lambda: _core.skill_from_dir(), "path"),
    (lambda: _core.skill_from_dir("/x", source=1), "source"),
    (lambda: _core.skill_from_dir("/x", package_ecosystem=b"node"), "package_ecosystem"),
    (lambda: _core.skill_from_dir("/x", colour="red"), "colour"),
    (lambda: _core.skill_from_text(b"---"), "text"),
    (lambda: _core.skill_from_text("x", path=1), "path"),
    (lambda: _core.skill_install_to({"name": "demo"}), "skill"),
    (lambda: _core.skill_install_to(Skill("demo", "d"), overwrite=1), "overwrite"),
    (lambda: _core.skill_install_to(Skill("demo", "d"), skill_name=3), "skill_name"),
    (lambda: _core.skill_install_to(Skill("demo", "d"), directory=BytesPath()), "directory"),
    (lambda: _core.resolve_skills_directory(agent=None), "agent"),
    (lambda: _core.resolve_skills_directory(global_=1), "global_"),
    (lambda: _core.resolve_skills_directory(**{"global": True}), "global"),
    (lambda: _core.discover_installed_skills(3), "directory"),
    (lambda: _core.remove_skill(), "name"),
    (lambda: _core.remove_skill(b"demo"), "name"),
    (lambda: _core.run_cli("list"), "args"),
    (lambda: _core.run_cli(["list", 3]), "args"),
])
def test_wrong_arguments_raise_type_error_naming_the_parameter(call, parameter):
    with pytest.raises(TypeError, match=parameter):
        call()


def test_every_parameter_by_position_or_keyword(tmp_path):
    directory = write_skill(tmp_path, "demo")
    by_position = _core.skill_from_dir(directory, "dependency", "pkg", "1", "node", None)
    by_keyword = _core.skill_from_dir(path=directory, source="dependency", package_name="pkg",
                                      package_version="1", package_ecosystem="node", file_system=None)
    assert by_position == by_keyword
    assert by_position.package_reference() == "pkg@1"


@pytest.mark.parametrize("call, message", [
    (lambda d: _core.skill_from_dir(d / "empty"), "^entity not found$"),
    (lambda d: _core.skill_from_dir(d / "missing"), "^entity not found$"),
    (lambda d: _core.skill_from_file(d / "missing" / "SKILL.md"), r"\(os error 2\)$"),
    (lambda d: _core.skill_from_text("no frontmatter"), "frontmatter"),
    (lambda d: _core.remove_skill("demo", d / "missing"), "^installed skill not found: demo$"),
    (lambda d: _core.resolve_skills_directory("vim"),
     "^agent must be one of: agents, claude, codex, copilot$"),
])
def test_operation_failures_are_runtime_errors_with_the_message(tmp_path, call, message):
    (tmp_path / "empty").mkdir()
    with pytest.raises(RuntimeError, match=message) as raised:
        call(tmp_path)
    assert type(raised.value) is RuntimeError


def test_install_discover_and_remove(tmp_path):
    skills = tmp_path / "skills"
    source = _core.skill_from_dir(write_skill(tmp_path / "src", "tools"))

    installed = _core.skill_install_to(source, skills, "tools-next")
    assert installed.path == skills / "tools-next"
    assert installed.directory_name == "tools-next"
    with pytest.raises(RuntimeError, match="^refusing to overwrite existing file: .*SKILL.md$"):
        _core.skill_install_to(source, skills, "tools-next")
    assert _core.skill_install_to(source, skills, "tools-next", True) == installed

    _core.skill_install_to(source, directory=skills)
    (skills / "loose.txt").write_text("ignored")
    found = _core.discover_installed_skills(skills)
    assert [s.directory_name for s in found] == ["tools", "tools-next"]
    assert all(type(s) is Skill for s in found)

    # The directory name wins over the frontmatter name.
    removed = _core.remove_skill("tools-next", skills)
    assert removed == installed
    assert not (skills / "tools-next").exists()
    assert _core.remove_skill(name="tools", directory=skills).path == skills / "tools"
    assert _core.discover_installed_skills(skills) == []


def test_discover_fails_on_a_broken_sub_directory(tmp_path):
    write_skill(tmp_path, "good")
    (tmp_path / "broken").mkdir()
    with pytest.raises(RuntimeError, match=f"^Invalid installed skill: {tmp_path / 'broken'}$"):
        _core.discover_installed_skills(tmp_path)
    with pytest.raises(RuntimeError, match="Invalid installed skill"):
        _core.remove_skill("good", tmp_path)


def test_missing_skills_directory_lists_empty(tmp_path):
    assert _core.discover_installed_skills(tmp_path / "none") == []


def test_default_directory_is_relative_to_the_working_directory(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    installed = _core.skill_install_to(Skill("demo", "A demo"))
    assert installed.path == tmp_path / ".agents/skills/demo"
    assert [s.name for s in _core.discover_installed_skills()] == ["demo"]
    assert _core.remove_skill("demo").name == "demo"


@pytest.mark.parametrize("arguments, environment, expected", [
    ((), {}, Path(".agents/skills")),
    (("claude",), {}, Path(".claude/skills")),
    (("copilot",), {}, Path(".github/skills")),
    (("copilot", True), {}, Path("/home/u/.copilot/skills")),
    (("agents", True), {}, Path("/home/u/.agents/skills")),
    ((), {"MIVORA_DEFAULT_DIRECTORY": "~/skills"}, Path("/home/u/skills")),
    (("codex",), {"MIVORA_DEFAULT_DIRECTORY": "~/skills"}, Path(".codex/skills")),
])
def test_resolve_skills_directory(monkeypatch, arguments, environment, expected):
    monkeypatch.setenv("HOME", "/home/u")
    monkeypatch.delenv("MIVORA_DEFAULT_DIRECTORY", raising=False)
    for key, value in environment.items():
        monkeypatch.setenv(key, value)
    result = _core.resolve_skills_directory(*arguments)
    assert type(result) is type(Path())
    assert result == expected


def test_resolve_skills_directory_without_home(monkeypatch):
    monkeypatch.delenv("HOME", raising=False)
    monkeypatch.delenv("USERPROFILE", raising=False)
    with pytest.raises(RuntimeError, match="^could not determine the user home directory$"):
        _core.resolve_skills_directory("claude", global_=True)
    assert _core.resolve_skills_directory("claude") == Path(".claude/skills")


def test_run_cli_accepts_a_tuple_and_reports_failures_as_status(capfd, tmp_path):
    assert _core.run_cli(("--version",)) == 0
    assert "0.0" in capfd.readouterr().out

    # A failing command does not raise: its message goes to standard error.
    status = _core.run_cli(["remove", "no-such-skill", "--directory", str(tmp_path)])
    assert type(status) is int and status == 1
    error = capfd.readouterr().err
    assert error.endswith("\n") and len(error) > 1


def test_working_directory_paths_stay_unresolved_text(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    write_skill(tmp_path, "demo")
    assert _core.skill_from_dir("demo").path == Path(os.getcwd()) / "demo"
