"""`mivora scan` on a terminal: a project with a real venv and node_modules, its
dependency skills installed and updated through the screen."""

from __future__ import annotations

from pathlib import Path

import pytest

from deps_projects import build_wheel, dependency, make_venv, node_package, npm_install, pom, \
    skill_md
from tui_terminal import DOWN, ENTER, ESC, TAB, Terminal, directories_config, home_and_work, \
    mivora_terminal

MAVEN_WARNING = "mivora: Maven artifact not found: com.acme:absent:1.0"


@pytest.fixture
def project(tmp_path: Path) -> tuple[Path, Path]:
    home, work = home_and_work(tmp_path)
    directories_config(home, ".agents/skills", ".claude/skills")
    (work / "pyproject.toml").write_text('[project]\nname = "app"\ndependencies = ["toolbox"]\n')
    wheel = build_wheel(tmp_path / "wheels", "toolbox", "1.2.0", {
        "toolbox/__init__.py": "", "toolbox/skills/review/SKILL.md": skill_md("review")})
    make_venv(work / ".venv", [wheel])
    kit = node_package(tmp_path / "pkgs" / "kit", "@acme/kit", "2.0.0",
                       {"skills/lint/SKILL.md": skill_md("lint")})
    npm_install(work, kit)
    # A declared artifact missing from the local repository: a warning on every scan.
    (work / "pom.xml").write_text(pom(dependency("com.acme", "absent", "1.0")))
    return home, work


def open_scan(project) -> Terminal:
    home, work = project
    terminal = mivora_terminal(["scan"], home, work)
    terminal.wait_for("Select dependency skills to install")
    return terminal


def test_install_then_status_refreshes_and_update_after_the_copy_changes(project):
    home, work = project
    agents, claude = work / ".agents" / "skills", work / ".claude" / "skills"
    terminal = open_scan(project)
    screen = terminal.text()
    assert screen.index("lint") < screen.index("review") and "Exit scan" in screen
    for line in ("Status: installable", "Dependency Sources: node:dependencies",
                 "Node dependency · @acme/kit@2.0.0"):
        assert line in screen, screen
    assert "Maven artifact" not in screen  # held while the screen is open

    terminal.send(ENTER)
    screen = terminal.wait_for("Choose an action for lint | Directory: .agents/skills")
    assert "❯ install" in screen and "│  update" not in screen
    terminal.send(ENTER)
    screen = terminal.wait_for("Status: installed")
    assert "Installed Directory: lint" in screen

    terminal.send(TAB)
    terminal.wait_for("Status: installable")  # lint is not in .claude/skills
    terminal.send(" ", DOWN, " ", ENTER)
    terminal.wait_for("Action for 2 selected skills | Directory: .claude/skills")
    terminal.send(ENTER)  # apply selected
    terminal.wait_for("Status: installed")

    # Changed on disk while the screen is open: the next list scans afresh.
    document = agents / "lint" / "SKILL.md"
    document.write_text(document.read_text().replace("2.0.0", "1.0.0"))
    terminal.send(TAB)
    screen = terminal.wait_for("Status: updatable")
    assert "↑" in screen
    terminal.send(ENTER)
    screen = terminal.wait_for("Choose an action for lint")
    assert "❯ update" in screen and "│  install" not in screen
    terminal.send(ENTER)  # update
    terminal.wait_for("Status: installed")
    terminal.send(ESC)
    status, output = terminal.finish()
    assert status == 0
    output = output.replace("\r\n", "\n")
    on_screen, after = output.split("\x1b[?1049h", 1)[1].rsplit("\x1b[?1049l", 1)
    assert "Maven artifact" not in on_screen
    assert after.count(MAVEN_WARNING) == 1, after
    assert [line for line in after.split("\n") if line.startswith(("Installed", "Updated"))] == [
        f"Installed lint to {agents / 'lint'}",
        f"Installed lint to {claude / 'lint'}",
        f"Installed review to {claude / 'review'}",
        "Updated lint to 2.0.0",
    ]
    terminal.assert_given_back()
    assert "2.0.0" in document.read_text()


def test_view_files_then_exit_scan(project):
    terminal = open_scan(project)
    terminal.send(DOWN, ENTER)  # review
    terminal.wait_for("Choose an action for review")
    terminal.send(DOWN, ENTER)  # view files
    terminal.wait_for("SKILL.md")
    terminal.send(ESC)
    terminal.wait_for("Select dependency skills to install")
    terminal.send(DOWN, ENTER)  # Exit scan
    status, output = terminal.finish()
    assert status == 0 and "Installed " not in output.rsplit("\x1b[?1049l", 1)[1]
    terminal.assert_given_back()
    assert not (project[1] / ".agents").exists()


def test_project_without_manifests_says_so_without_a_screen(tmp_path):
    home, work = home_and_work(tmp_path)
    terminal = mivora_terminal(["scan"], home, work)
    status, output = terminal.finish()
    assert status == 0 and "No dependency skills found in project" in output
    assert "\x1b[?1049h" not in output


def test_warnings_go_out_at_once_when_standard_error_is_not_the_terminal(project):
    home, work = project
    errors = work.parent / "errors.txt"
    terminal = mivora_terminal(["scan"], home, work, stderr=errors)
    terminal.wait_for("Select dependency skills to install")
    # Written while the screen is open: the scan before the screen and one per directory.
    assert errors.read_text().count(MAVEN_WARNING) == 3
    terminal.send(ESC)
    status, output = terminal.finish()
    assert status == 0 and "Maven artifact" not in output
    terminal.assert_given_back()
