"""`mivora skillsmp search` end to end against a local SkillsMP-shaped server."""

from __future__ import annotations

import pytest

from conftest import tree
from fake_skillsmp import API, FakeSkillsMp, search_response, skill
from test_cli_driver import run_on_terminal


@pytest.fixture
def market():
    with FakeSkillsMp() as server:
        yield server


def search(cli, market: FakeSkillsMp, *args: str, env: dict[str, str] | None = None):
    return cli.run("skillsmp", "search", *args, env={**market.env(), **(env or {})})


def test_results_print_one_line_each_in_response_order_and_install_nothing(cli, market):
    market.skills = [skill("b", name="zeta", author="zed"), skill("a", name="alpha"),
                     skill("c", name="mid", author="Ann Lee")]
    run = search(cli, market, "code review", "--claude", "--overwrite")
    assert (run.status, run.stderr) == (0, "")
    assert run.stdout == ("zeta [zed] (id-b)\n"
                          "alpha [author-a] (id-a)\n"
                          "mid [Ann Lee] (id-c)\n")
    assert tree(cli.cwd) == [] and tree(cli.home) == []
    [request] = market.requests
    assert (request.path, request.query) == (API + "/skills/search", [("q", "code review")])
    assert "authorization" not in request.headers
    assert request.headers["accept"] == "application/json"
    assert request.headers["user-agent"] == "mivora/0.0.38"


@pytest.mark.parametrize("query", ["nothing", "  spaced  out ", "ünï €", "-x"])
def test_no_results_names_the_query_as_typed(cli, market, query):
    run = search(cli, market, "--", query)
    assert (run.status, run.stdout, run.stderr) == (
        0, f"No SkillsMP skills found for {query}\n", "")
    assert market.requests[0].query == [("q", query)]


def test_a_terminal_without_results_gets_the_plain_line(cli, market):
    cli.env.update(market.env())
    status, output = run_on_terminal(cli, "skillsmp", "search", "x")
    assert (status, output) == (0, "No SkillsMP skills found for x\n")


@pytest.mark.parametrize("environment, sent", [
    ({}, None),
    ({"SKILLSMP_API_KEY": "k1"}, "Bearer k1"),
    ({"SKILLSMP_API_KEY": ""}, "Bearer "),
    ({"MIVORA_GITHUB_TOKEN": "g", "GITHUB_TOKEN": "g"}, None),
], ids=["absent", "set", "empty", "other-tokens"])
def test_the_key_comes_from_the_environment(cli, market, environment, sent):
    run = search(cli, market, "x", env=environment)
    assert run.status == 0, run.stderr
    assert market.requests[0].headers.get("authorization") == sent


@pytest.mark.parametrize("base, path", [
    ("{url}/api/v1", API + "/skills/search"),
    ("{url}/api/v1/", API + "/skills/search"),
    ("{url}/api/v1//", API + "/skills/search"),
    ("{url}", "/skills/search"),
])
def test_base_url_variable(cli, market, base, path):
    base_url = base.format(url=market.url)
    run = search(cli, market, "x", env={"MIVORA_SKILLSMP_API_BASE_URL": base_url})
    assert run.status == 0, run.stderr
    assert [r.path for r in market.requests] == [path]


def test_key_with_a_control_character_fails_before_any_request(cli, market):
    run = search(cli, market, "x", env={"SKILLSMP_API_KEY": "s3cr3t\x1b[2J"})
    assert (run.status, run.stdout) == (1, "")
    assert run.stderr == "invalid HTTP header value for authorization\n"
    assert market.requests == []


def test_marketplace_text_cannot_drive_the_terminal(cli, market):
    market.skills = [skill(1, name="evil\x1b[2J\nname", author="a\x9bb\x07", id="i\rd")]
    run = search(cli, market, "x")
    assert run.status == 0
    assert run.stdout == "evil\ufffd[2J\ufffdname [a\ufffdb\ufffd] (i\ufffdd)\n"


@pytest.mark.parametrize("answer, misbehave, message", [
    ((500, search_response([skill(1)])), None,
     "HTTP status 500 for URL {base}/skills/search?q=x\n"),
    ((429, "slow down"), None, "HTTP status 429 for URL {base}/skills/search?q=x\n"),
    # The reason after the position is the JSON reader's own wording.
    ((200, "not json"), None, "parse error at line 1, column 2: "),
    ((200, '{"success": true, "data": {"skills": []}, "meta": {}}'), None,
     "missing field `pagination`\n"),
    (None, "close", "error sending request for URL {base}/skills/search?q=x: "),
    (None, "truncate", "error sending request for URL {base}/skills/search?q=x: "),
    (None, "endless", "marketplace response exceeds maximum 16777216 bytes\n"),
], ids=["500", "429", "not-json", "missing-key", "close", "truncate", "endless"])
def test_failures_end_with_one_line_and_status_one(cli, market, answer, misbehave, message):
    if answer:
        market.reply(*answer)
    market.skills = [skill(i) for i in range(30)]
    market.misbehave = misbehave
    run = search(cli, market, "x", env={"SKILLSMP_API_KEY": "s3cr3t"})
    assert (run.status, run.stdout) == (1, "")
    assert run.stderr.startswith(message.format(base=market.base))
    assert run.stderr.count("\n") == 1
    assert "s3cr3t" not in run.stderr


def test_self_signed_tls_is_refused(cli):
    with FakeSkillsMp(tls=True) as server:
        run = search(cli, server, "x")
    assert run.status == 1
    assert "certificate" in run.stderr


def test_query_is_required(cli, market):
    run = search(cli, market)
    assert run.status == 2
    assert "QUERY" in run.stderr
    assert market.requests == []
