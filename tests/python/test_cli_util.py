"""`mivora util dependencies` and `mivora util venv` against real files and a pip-made venv."""

from __future__ import annotations

import pytest

from deps_projects import build_wheel, hand_distribution, make_venv, site_packages, skill_md

PYPROJECT = (
    '[project]\ndependencies = ["requests>=2", "rich", " spaced", "requests"]\n'
    '[project.optional-dependencies]\ndev = ["extra-dev[x]"]\ncli = ["click"]\n'
    '[dependency-groups]\ndev = ["group_dev"]\n'
)


@pytest.mark.parametrize("options, names", [
    ([], ["requests", "rich", "requests"]),
    (["--dev"], ["requests", "rich", "requests", "group_dev", "extra-dev"]),
    (["--extras", "cli", "--extras", "nope"], ["requests", "rich", "requests", "click"]),
])
def test_dependencies_prints_declared_names(cli, options, names):
    (cli.cwd / "pyproject.toml").write_text(PYPROJECT)
    done = cli.run("util", "dependencies", *options)
    assert (done.status, done.stdout.splitlines(), done.stderr) == (0, names, "")


@pytest.mark.parametrize("content, message", [
    (None, "No such file or directory (os error 2)\n"),
    ("[project\n", None),
])
def test_dependencies_errors_print_nothing_before(cli, content, message):
    if content is not None:
        (cli.cwd / "pyproject.toml").write_text(content)
    done = cli.run("util", "dependencies")
    assert (done.status, done.stdout) == (1, "")
    if message is not None:
        assert done.stderr == message


@pytest.fixture
def venv(tmp_path, cli):
    wheel = build_wheel(tmp_path / "wheels", "toolbox", "1.2.0", {
        "toolbox/__init__.py": "",
        "toolbox/skills/review/SKILL.md": skill_md("review", "Reviews code"),
        "toolbox/skills/review/scripts/run.sh": "a\nb",
        "toolbox/skills/review/references/empty.md": "",
        "toolbox/skills/review/notes.txt": "one\ntwo\n",
        "toolbox/.agents/skills/team/triage/SKILL.md": skill_md("triage", "Triages"),
    })
    venv = make_venv(cli.cwd / ".venv", [wheel])
    hand_distribution(site_packages(venv), "bare-0.dist-info", "Name: bare\n",
                      "bare/skills/solo/SKILL.md,,\n", {"bare/skills/solo/SKILL.md": skill_md("solo", "Alone")})
    return venv


def test_venv_lists_skills_of_installed_distributions(cli, venv):
    done = cli.run("util", "venv")
    assert (done.status, done.stderr) == (0, "")
    assert done.stdout == (
        "Found 3 skills:\n"
        "solo[bare]:\nAlone\n"
        "review[toolbox==1.2.0]:\nReviews code\n"
        "triage[toolbox==1.2.0]:\nTriages\n"
    )


def test_venv_detailed_counts_resource_lines(cli, venv):
    done = cli.run("util", "venv", "--path", str(venv), "--detailed")
    assert done.status == 0
    review = done.stdout.split("review[toolbox==1.2.0]:\n", 1)[1].split("triage", 1)[0]
    assert review == (
        "Reviews code\n\tResources:\n"
        "\t\tnotes.txt [other]: 2 lines.\n"
        "\t\treferences/empty.md [reference]: 0 lines.\n"
        "\t\tscripts/run.sh [script]: 2 lines.\n"
    )


def test_venv_missing_environment(cli):
    done = cli.run("util", "venv", "--path", "nowhere")
    assert (done.status, done.stdout, done.stderr) == (0, "Found 0 skills:\n", "")
