"""`mivora scan` end to end in a project with a pip-made venv, npm-made node_modules and a Maven repository."""

from __future__ import annotations

import json
from pathlib import Path

import pytest

import mivora._core as core
from deps_projects import (build_wheel, dependency, make_venv, maven_jar, node_package, npm_install,
                           pom, skill_md)


@pytest.fixture
def project(cli, tmp_path):
    """Three ecosystems in one working directory, each shipping skills."""
    work = cli.cwd
    (work / "pyproject.toml").write_text(
        '[project]\nname = "app"\ndependencies = ["toolbox>=1", "Other_Name"]\n'
        '[dependency-groups]\ndev = ["toolbox"]\n'
    )
    wheel = build_wheel(tmp_path / "wheels", "toolbox", "1.2.0", {
        "toolbox/__init__.py": "",
        "toolbox/skills/review/SKILL.md": skill_md("review"),
        "toolbox/.agents/skills/team/triage/SKILL.md": skill_md("triage"),
    })
    other = build_wheel(tmp_path / "wheels", "other-name", "0.1", {
        "other_name/skills/hidden/SKILL.md": skill_md("hidden"),
    })
    make_venv(work / ".venv", [wheel, other])

    kit = node_package(tmp_path / "pkgs" / "kit", "@acme/kit", "2.0.0",
                       {"skills/lint/SKILL.md": skill_md("lint")})
    plain = node_package(tmp_path / "pkgs" / "plain", "plain", None,
                         {".agents/skills/format/SKILL.md": skill_md("format")})
    npm_install(work, kit)
    npm_install(work, plain, dev=True)

    repository = cli.home / ".m2" / "repository"
    maven_jar(repository, "com.acme", "tools", "3.1", {
        "META-INF/MANIFEST.MF": "Manifest-Version: 1.0\n",
        "skills/audit/SKILL.md": skill_md("audit"),
    })
    (work / "pom.xml").write_text(pom(
        dependency("com.acme", "tools", "${tools.version}", scope="test")
        + dependency("com.acme", "absent", "1.0"),
        properties="<tools.version>3.1</tools.version>",
    ))
    return work


def test_scan_lists_every_ecosystem_sorted_with_its_status(cli, project):
    done = cli.run("scan")
    assert done.status == 0, done.stderr
    assert done.stdout.splitlines() == [
        "lint [@acme/kit@2.0.0] [node:dependencies] [installable]",
        "audit [com.acme:tools:3.1] [maven:compile] [installable]",
        "format [plain@0.0.0] [node:devDependencies] [installable]",
        "review [toolbox==1.2.0] [python:project, python:group:dev] [installable]",
        "triage [toolbox==1.2.0] [python:project, python:group:dev] [installable]",
    ]
    expected = cli.home / ".m2" / "repository" / "com/acme/absent/1.0/absent-1.0.jar"
    assert done.stderr == f"mivora: Maven artifact not found: com.acme:absent:1.0 (expected at {expected})\n"


def test_status_follows_the_installed_copy(cli, project):
    skills = project / ".agents" / "skills"
    (found,) = [s for s, _ in core.scan_project(directory=str(skills), sources=[
        {"kind": "python", "pyproject_toml_path": str(project / "pyproject.toml"),
         "venv_path": str(project / ".venv")}]) if s.name == "review"]
    installed = found.install_to(str(skills))
    assert "review [toolbox==1.2.0] [python:project, python:group:dev] [installed]" in cli.run("scan").stdout

    document = Path(installed.path) / "SKILL.md"
    document.write_text(document.read_text().replace("1.2.0", "1.1.0"))
    assert "review [toolbox==1.2.0] [python:project, python:group:dev] [updatable]" in cli.run("scan").stdout


def test_scan_writes_into_the_named_destination_only(cli, project):
    before = sorted(p.name for p in project.iterdir())
    done = cli.run("scan", "--claude")
    assert done.status == 0
    assert sorted(p.name for p in project.iterdir()) == before


@pytest.mark.parametrize("options, expected", [
    (["--no-project-dependencies"], ["review [toolbox==1.2.0] [python:group:dev] [installable]"]),
    (["--exclude-group", "dev"], ["review [toolbox==1.2.0] [python:project] [installable]"]),
    (["--no-project-dependencies", "--group", "docs"], []),
])
def test_python_filters(cli, project, options, expected):
    (project / "package.json").unlink()
    (project / "pom.xml").unlink()
    done = cli.run("scan", *options)
    lines = [line for line in done.stdout.splitlines() if line.startswith("review")]
    assert lines == expected


def test_include_and_exclude_fail_before_any_file_is_read(cli):
    (cli.cwd / "pyproject.toml").write_text("not toml [")
    done = cli.run("scan", "--group", "a", "--exclude-group", "b")
    assert (done.status, done.stdout) == (1, "")
    assert done.stderr == "Include and exclude filters cannot be combined\n"


def test_project_without_manifests(cli):
    done = cli.run("scan")
    assert (done.status, done.stdout, done.stderr) == (0, "No dependency skills found in project\n", "")


def test_broken_manifest_fails_the_scan(cli):
    (cli.cwd / "package.json").write_text(json.dumps({"dependencies": {"../evil": "1"}}))
    done = cli.run("scan")
    assert (done.status, done.stderr) == (1, "invalid node package name: ../evil\n")
