"""A threaded 127.0.0.1 HTTP server shaped like the SkillsMP API.

It answers {base}/skills/search and {base}/skills/ai-search for any base on
it ({url}/api/v1, as a mirror would be configured) with JSON built from
`skills` (or with a canned answer), records every request
(path, query pairs in order, headers) and can misbehave on purpose: close
without answering, never answer, cut a body short, stream without end, or
redirect to another host name of itself.
"""

from __future__ import annotations

import json
import threading
from http.server import BaseHTTPRequestHandler
from urllib.parse import parse_qsl, urlsplit

from fake_providers import FakeProviders, Request, _send

API = "/api/v1"


def skill(n: int | str, **changes) -> dict:
    """One marketplace result with every key; `changes` replaces or (with None) drops keys."""
    record = {"id": f"id-{n}", "name": f"skill-{n}", "author": f"author-{n}",
              "description": f"Skill number {n}",
              "githubUrl": f"https://github.com/acme/skills/tree/main/skill-{n}",
              "skillUrl": f"https://skillsmp.example/skills/id-{n}", "stars": 10,
              "updatedAt": "2025-06-01T12:00:00Z"}
    for key, value in changes.items():
        if value is None:
            record.pop(key, None)
        else:
            record[key] = value
    return record


def search_response(skills: list[dict], query: str = "") -> dict:
    return {"success": True,
            "data": {"skills": skills,
                     "pagination": {"page": 1, "limit": 20, "total": len(skills),
                                    "totalPages": 1, "hasNext": False, "hasPrev": False,
                                    "totalIsExact": True},
                     "filters": {"search": query, "sortBy": None, "category": None,
                                 "occupation": None}},
            "meta": {"requestId": "req-1", "responseTimeMs": 3}}


def ai_search_response(skills: list[dict]) -> dict:
    return {"success": True, "data": {"skills": skills, "results": skills},
            "meta": {"requestId": "req-2", "responseTimeMs": 5}}


class FakeSkillsMp(FakeProviders):
    """The provider fake's server with SkillsMP routes. Behaviour for the next
    requests is set through the attributes:

    skills     the results both endpoints serve
    canned     (status, body) served instead, for both endpoints
    misbehave  None, "close", "hang", "truncate", "endless" or "redirect"
    """

    def __init__(self, tls: bool = False):
        super().__init__(tls=tls)
        self.skills: list[dict] = []
        self.canned: tuple[int, bytes] | None = None
        self.misbehave: str | None = None
        self._stopping = threading.Event()
        self._server.RequestHandlerClass = _handler(self)
        # A short poll keeps the shutdown after each test quick.
        self._thread = threading.Thread(target=self._server.serve_forever, args=(0.05,),
                                        daemon=True)

    @property
    def base(self) -> str:
        """The API base, as a mirror's base URL would be configured."""
        return self.url + API

    def env(self) -> dict[str, str]:
        return {"MIVORA_SKILLSMP_API_BASE_URL": self.base}

    def reply(self, status: int, body: bytes | str | dict) -> None:
        if isinstance(body, dict):
            body = json.dumps(body)
        self.canned = (status, body.encode() if isinstance(body, str) else body)

    def stop(self) -> None:
        self._stopping.set()
        super().stop()

    def body_for(self, path: str, query: list[tuple[str, str]]) -> tuple[int, bytes]:
        if self.canned is not None:
            return self.canned
        q = dict(query).get("q", "")
        if path.endswith("/skills/search"):
            return 200, json.dumps(search_response(self.skills, q)).encode()
        if path.endswith("/skills/ai-search"):
            return 200, json.dumps(ai_search_response(self.skills)).encode()
        return 404, b'{"error": "not found"}'


def _handler(server: FakeSkillsMp):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):  # noqa: N802
            split = urlsplit(self.path)
            query = parse_qsl(split.query, keep_blank_values=True)
            server.record(Request(split.path, query,
                                  {k.lower(): v for k, v in self.headers.items()}))
            host = self.headers.get("host", "")
            misbehave = server.misbehave
            if misbehave == "redirect" and host.startswith("127.0.0.1"):
                port = self.server.server_address[1]
                self.send_response(302)
                self.send_header("location", f"http://localhost:{port}{self.path}")
                self.send_header("content-length", "0")
                self.end_headers()
                return
            if misbehave == "close":
                self.close_connection = True
                return
            if misbehave == "hang":
                server._stopping.wait(60)
                self.close_connection = True
                return
            status, body = server.body_for(split.path, query)
            if misbehave == "truncate":
                self.send_response(status)
                self.send_header("content-type", "application/json")
                self.send_header("content-length", str(len(body)))
                self.end_headers()
                self.wfile.write(body[: len(body) // 2])
                self.close_connection = True
                return
            if misbehave == "endless":
                self.send_response(200)
                self.send_header("content-type", "application/json")
                self.end_headers()
                self.close_connection = True
                chunk = b" " * 65536
                try:
                    self.wfile.write(b'{"success": true, "pad": "')
                    while not server._stopping.is_set():
                        self.wfile.write(chunk)
                except OSError:
                    pass
                return
            _send(self, status, "application/json", body)

        def log_message(self, *args):
            pass

    return Handler
