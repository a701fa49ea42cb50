"""`mivora skillsmp search` on a terminal: results from the local marketplace,
installed from the local GitHub-shaped server behind their URLs."""

from __future__ import annotations

from pathlib import Path

import pytest

from fake_providers import FakeProviders, Repository
from fake_skillsmp import FakeSkillsMp, skill
from tui_terminal import DOWN, ENTER, ESC, Terminal, directories_config, home_and_work, \
    mivora_terminal

NOT_A_REPOSITORY = "https://skills.example.org/acme/skill-2"


def document(name: str) -> bytes:
    return f"---\nname: {name}\ndescription: The {name} skill\n---\n\nUse {name}.\n".encode()


@pytest.fixture
def servers():
    with FakeSkillsMp() as market, FakeProviders() as providers:
        market.skills = [skill(1), skill(2, githubUrl=NOT_A_REPOSITORY)]
        providers.github[("acme", "skills")] = Repository(
            {"skill-1/SKILL.md": document("skill-1"), "skill-1/notes.md": b"notes\n"})
        yield market, providers


def open_search(tmp_path: Path, servers, *local: str) -> Terminal:
    market, providers = servers
    home, work = home_and_work(tmp_path)
    directories_config(home, *local)
    terminal = mivora_terminal(["skillsmp", "search", "review"], home, work,
                               env={**market.env(), **providers.env()})
    terminal.wait_for('Select a skill for "review"')
    return terminal


def test_install_a_result_and_a_url_that_is_no_repository_fails_on_screen(tmp_path, servers):
    market, providers = servers
    skills = tmp_path / "work" / ".agents" / "skills"
    terminal = open_search(tmp_path, servers, ".agents/skills")
    screen = terminal.text()
    assert 'Select a skill for "review" | Directory: .agents/skills' in screen
    for line in ("GitHub · acme/skills", "SkillsMP · author-2", "Status: installable",
                 "Author: author-1", "Stars: 10", "Updated At: 2025-06-01T12:00:00Z"):
        assert line in screen, screen

    providers.stall("/github/repos/acme/skills/commits/main", 1.0)
    terminal.send(ENTER)
    screen = terminal.wait_for("Preparing skill-1")
    assert "Downloading skill metadata from repository " \
           "https://github.com/acme/skills/tree/main/skill-1" in screen
    screen = terminal.wait_for("Choose an action for skill-1 | Directory: .agents/skills")
    assert "Resolved Status: installable" in screen
    terminal.send(ENTER)  # install
    screen = terminal.wait_for("Status: installed")
    assert "Installed Directory: skill-1" in screen

    terminal.send(DOWN, ENTER)
    screen = terminal.wait_for("could not detect repository provider")  # the URL error
    assert 'Select a skill for "review"' in screen  # the list stays
    terminal.send(ESC)
    status, output = terminal.finish()
    assert status == 0
    after = output.replace("\r\n", "\n").rsplit("\x1b[?1049l", 1)[1]
    assert f"Installed skill-1 to {skills / 'skill-1'}" in after
    terminal.assert_given_back()
    assert sorted(p.name for p in (skills / "skill-1").iterdir()) == ["SKILL.md", "notes.md"]


def test_tabs_follow_the_directory_and_exit_item_ends(tmp_path, servers):
    terminal = open_search(tmp_path, servers, ".agents/skills", ".claude/skills")
    terminal.wait_for("Destination Directory: .agents/skills")
    terminal.send("\t")
    terminal.wait_for("Destination Directory: .claude/skills")
    terminal.send(DOWN, DOWN, ENTER)  # exit
    status, output = terminal.finish()
    assert status == 0 and "Installed" not in output.rsplit("\x1b[?1049l", 1)[1]
    terminal.assert_given_back()
