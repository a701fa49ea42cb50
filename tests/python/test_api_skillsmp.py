"""`skillsmp_search` and `skillsmp_ai_search` against a local SkillsMP-shaped server."""

from __future__ import annotations

import json
import time

import pytest

from conftest import ticks_while
from fake_skillsmp import API, FakeSkillsMp, ai_search_response, search_response, skill
from mivora import _core

KEY_MISSING = ("API key is required; set it via environment variable SKILLSMP_API_KEY or pass "
               "it to the client")


@pytest.fixture
def market():
    with FakeSkillsMp() as server:
        yield server


@pytest.fixture(autouse=True)
def no_key_in_environment(monkeypatch):
    monkeypatch.delenv("SKILLSMP_API_KEY", raising=False)


def test_search_returns_the_response_with_every_key(market):
    market.skills = [skill(1), skill(2, stars=None, updatedAt=None), skill(3, stars=-1)]
    found = _core.skillsmp_search("review", base_url=market.base)

    expected = search_response(market.skills, "review")
    for record in expected["data"]["skills"]:
        record.setdefault("stars", None)
        record.setdefault("updatedAt", None)
    assert found == expected
    # Key order as documented, also for records the server sent in another order.
    assert list(found["data"]["skills"][1]) == ["id", "name", "author", "description",
                                                "githubUrl", "skillUrl", "stars", "updatedAt"]
    assert list(found["data"]["pagination"]) == ["page", "limit", "total", "totalPages",
                                                 "hasNext", "hasPrev", "totalIsExact"]


def test_optional_keys_absent_or_null_are_none(market):
    body = search_response([skill(1, stars=None, updatedAt=None)])
    body["data"]["pagination"].pop("totalIsExact")
    body["data"]["filters"] = {"sortBy": None}
    body["meta"] = {"requestId": None}
    market.reply(200, body)
    found = _core.skillsmp_search("x", base_url=market.base)
    assert found["data"]["skills"][0]["stars"] is None
    assert found["data"]["skills"][0]["updatedAt"] is None
    assert found["data"]["pagination"]["totalIsExact"] is None
    assert found["data"]["filters"] == {"search": None, "sortBy": None, "category": None,
                                        "occupation": None}
    assert found["meta"] == {"requestId": None, "responseTimeMs": None}


@pytest.mark.parametrize("value", [
    1735786800, -7, 2**64 - 1, 1.25, 1e300, "2025-01-01", True, False, [1, "two", None, 3.5],
    {"z": {"nested": [1, {"k": "v"}]}, "a": 2**63},
], ids=lambda v: type(v).__name__ + ":" + json.dumps(v)[:20])
def test_updated_at_keeps_its_json_value(market, value):
    market.skills = [skill(1, updatedAt=value)]
    found = _core.skillsmp_search("x", base_url=market.base)["data"]["skills"][0]["updatedAt"]
    assert found == value
    assert type(found) is type(value)
    if isinstance(value, dict):
        assert list(found) == list(value)


@pytest.mark.parametrize("kwargs, expected", [
    ({}, [("q", "code review")]),
    ({"page": 2, "limit": 20, "sort_by": "stars"},
     [("q", "code review"), ("page", "2"), ("limit", "20"), ("sortBy", "stars")]),
    ({"occupation": "eng", "category": "dev", "sort_by": "recent", "limit": 4294967295, "page": 0},
     [("q", "code review"), ("page", "0"), ("limit", "4294967295"), ("sortBy", "recent"),
      ("category", "dev"), ("occupation", "eng")]),
    ({"category": "a&b=c d", "page": None}, [("q", "code review"), ("category", "a&b=c d")]),
], ids=["only-q", "page-limit-sort", "everything", "encoded"])
def test_search_query_pairs_in_order(market, kwargs, expected):
    _core.skillsmp_search("code review", base_url=market.base, **kwargs)
    [request] = market.requests
    assert request.path == API + "/skills/search"
    assert request.query == expected


@pytest.mark.parametrize("suffix", ["", "/", "///"])
def test_base_url_trailing_slashes_are_dropped(market, suffix):
    _core.skillsmp_search("x", base_url=market.base + suffix)
    _core.skillsmp_ai_search("x", base_url=market.base + suffix, api_key="k")
    assert [(r.path, r.query) for r in market.requests] == [
        (API + "/skills/search", [("q", "x")]), (API + "/skills/ai-search", [("q", "x")])]


@pytest.mark.parametrize("given, environment, sent", [
    (None, None, None),
    ("k1", None, "Bearer k1"),
    (None, "e1", "Bearer e1"),
    ("k1", "e1", "Bearer k1"),
    ("", "e1", "Bearer "),
    (None, "", "Bearer "),
    (None, "tab\tinside", "Bearer tab\tinside"),
], ids=["absent", "given", "environment", "given-wins", "given-empty", "environment-empty",
        "tab"])
def test_api_key_sources(market, monkeypatch, given, environment, sent):
    if environment is not None:
        monkeypatch.setenv("SKILLSMP_API_KEY", environment)
    monkeypatch.setenv("GITHUB_TOKEN", "never-sent")
    _core.skillsmp_search("x", base_url=market.base, api_key=given)
    headers = market.requests[0].headers
    assert headers.get("authorization") == sent
    assert headers["accept"] == "application/json"
    assert headers["user-agent"] == "mivora/0.0.38"

    if sent is None:
        with pytest.raises(RuntimeError) as raised:
            _core.skillsmp_ai_search("x", base_url=market.base, api_key=given)
        assert str(raised.value) == KEY_MISSING
        assert len(market.requests) == 1
    else:
        market.skills = [skill(1)]
        found = _core.skillsmp_ai_search("x", base_url=market.base, api_key=given)
        assert found == ai_search_response([{**skill(1)}])
        assert market.requests[1].headers.get("authorization") == sent


@pytest.mark.parametrize("key", ["a\nb", "a\rb", "\x7f", "ab\x00"], ids=repr)
def test_key_with_control_character_sends_nothing_and_stays_secret(market, key):
    secret = "s3cr3t" + key
    for call in (lambda: _core.skillsmp_search("x", base_url=market.base, api_key=secret),
                 lambda: _core.skillsmp_ai_search("x", base_url=market.base, api_key=secret)):
        with pytest.raises(RuntimeError) as raised:
            call()
        assert "invalid HTTP header value" in str(raised.value)
        assert "s3cr3t" not in str(raised.value)
    assert market.requests == []


@pytest.mark.parametrize("name", ["page", "limit"])
@pytest.mark.parametrize("value", [-1, 4294967296, 2**64, -(2**70)])
def test_page_and_limit_outside_32_bits_overflow(market, name, value):
    with pytest.raises(OverflowError, match=name):
        _core.skillsmp_search("x", base_url=market.base, **{name: value})
    assert market.requests == []


@pytest.mark.parametrize("call, message", [
    (lambda: _core.skillsmp_search(1), "q must be str"),
    (lambda: _core.skillsmp_search("x", page="2"), "page must be int or None"),
    (lambda: _core.skillsmp_search("x", limit=2.0), "limit must be int or None"),
    (lambda: _core.skillsmp_search("x", sort_by=1), "sort_by must be str or None"),
    (lambda: _core.skillsmp_search("x", proxy=b"http://p"), "proxy must be str or None"),
    (lambda: _core.skillsmp_ai_search("x", api_key=1), "api_key must be str or None"),
    (lambda: _core.skillsmp_ai_search("x", base_url=["u"]), "base_url must be str or None"),
    (lambda: _core.skillsmp_ai_search(), "'q'"),
    (lambda: _core.skillsmp_ai_search("x", page=1), "'page'"),
], ids=lambda v: v if isinstance(v, str) else "")
def test_argument_types(call, message):
    with pytest.raises(TypeError, match=message):
        call()


def test_success_false_is_returned_as_received(market):
    body = search_response([skill(1)])
    body["success"] = False
    market.reply(200, body)
    assert _core.skillsmp_search("x", base_url=market.base)["success"] is False


def invalid(change) -> bytes:
    body = search_response([skill(1)])
    change(body)
    return json.dumps(body).encode()


@pytest.mark.parametrize("status, body, message", [
    (200, b"<html>busy</html>",
     "syntax error while parsing value - invalid literal; last read: '<'"),
    # The JSON reader's words for an empty body differ between its releases.
    (200, b"", "parse error at line 1, column 1: "),
    (200, b'{"success": true, "data": {"skills": [', "unexpected end of input"),
    (200, b"[]", "invalid type: array, expected an object"),
    (200, b'{"success": true, "success": true}', "duplicate field `success`"),
    (200, invalid(lambda b: b["data"]["skills"][0].pop("githubUrl")), "missing field `githubUrl`"),
    (200, invalid(lambda b: b.pop("meta")), "missing field `meta`"),
    (200, invalid(lambda b: b["data"].pop("filters")), "missing field `filters`"),
    (200, invalid(lambda b: b["data"]["skills"][0].update(stars="many")),
     "invalid type: string for `stars`, expected a signed 64-bit integer"),
    (200, invalid(lambda b: b["data"]["pagination"].update(page=-1)),
     "invalid value: integer `-1` for `page`, expected an unsigned integer"),
    (400, search_response([]), "HTTP status 400 for URL "),
    (404, search_response([]), "HTTP status 404 for URL "),
    (500, search_response([]), "HTTP status 500 for URL "),
    (503, b"down", "HTTP status 503 for URL "),
], ids=["html", "empty", "cut-json", "array", "duplicate", "no-githubUrl", "no-meta",
        "no-filters", "stars-text", "negative-page", "400", "404", "500", "503"])
def test_failures_raise_runtime_error_with_one_line(market, status, body, message):
    market.reply(status, body)
    with pytest.raises(RuntimeError) as raised:
        _core.skillsmp_search("x y", base_url=market.base)
    text = str(raised.value)
    assert message in text
    assert "\n" not in text
    if status >= 400:
        assert text == f"HTTP status {status} for URL {market.base}/skills/search?q=x%20y"


@pytest.mark.parametrize("misbehave, message", [
    ("close", "error sending request for URL "),
    ("truncate", "error sending request for URL "),
])
def test_broken_connections_fail(market, misbehave, message):
    market.skills = [skill(i) for i in range(20)]
    market.misbehave = misbehave
    with pytest.raises(RuntimeError, match=message):
        _core.skillsmp_search("x", base_url=market.base)


def test_endless_body_stops_at_the_limit(market):
    market.misbehave = "endless"
    started = time.monotonic()
    with pytest.raises(RuntimeError) as raised:
        _core.skillsmp_search("x", base_url=market.base)
    assert str(raised.value) == "marketplace response exceeds maximum 16777216 bytes"
    assert time.monotonic() - started < 20


def test_redirect_to_another_host_drops_the_key(market):
    market.skills = [skill(1)]
    market.misbehave = "redirect"
    found = _core.skillsmp_search("x", base_url=market.base, api_key="secret")
    assert found["data"]["skills"][0]["id"] == "id-1"
    first, second = market.requests
    assert first.headers["authorization"] == "Bearer secret"
    assert second.headers["host"].startswith("localhost:")
    assert "authorization" not in second.headers
    assert second.query == [("q", "x")]


def test_proxy_carries_the_request(market):
    market.skills = [skill(1)]
    found = _core.skillsmp_search("x", base_url="http://skillsmp.invalid/api/v1",
                                  proxy=market.url)
    assert found["data"]["skills"][0]["id"] == "id-1"
    [request] = market.requests
    assert request.path == API + "/skills/search"
    assert request.headers["host"] == "skillsmp.invalid"


def test_self_signed_tls_is_refused():
    with FakeSkillsMp(tls=True) as server:
        with pytest.raises(RuntimeError, match="certificate"):
            _core.skillsmp_search("x", base_url=server.base)


def test_a_silent_server_is_bounded_by_the_time_out_while_other_threads_run(market):
    market.misbehave = "hang"
    outcome: dict[str, object] = {}

    def search():
        started = time.perf_counter()
        try:
            _core.skillsmp_search("x", base_url=market.base)
        except RuntimeError as error:
            outcome["error"] = str(error)
        outcome["elapsed"] = time.perf_counter() - started

    ticks = ticks_while(search)
    assert "Operation too slow" in outcome["error"]
    assert 29 < outcome["elapsed"] < 45
    # With the lock held for the request this thread could not have run at all.
    assert len(ticks) > 1000
