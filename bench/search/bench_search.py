"""SkillsMP searches through mivora._core.skillsmp_search beside a plain Python client.

Run with an interpreter that has mivora installed:
    python bench/search/bench_search.py [--count 1000] [--results 100] [--rounds 3]

A local threaded server answers every search with the same body of --results
records. mivora's search (libcurl, typed decoding, conversion to dicts) and a
minimal client (http.client, one connection per request, json.loads) make the
same --count requests; the best round counts. A large answer (20,000 records)
is fetched and decoded by both as well.
"""

from __future__ import annotations

import argparse
import http.client
import json
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import quote

from mivora import _core


def record(i: int) -> dict:
    return {"id": f"skill-{i:05d}", "name": f"bench-skill-{i:05d}", "author": f"author-{i % 97}",
            "description": "Helps with a task that a benchmark made up; " * 3,
            "githubUrl": f"https://github.com/bench/skills/tree/main/skills/bench-skill-{i:05d}",
            "skillUrl": f"https://skillsmp.example/skills/skill-{i:05d}", "stars": i * 7,
            "updatedAt": 1735786800 + i}


def body(results: int) -> bytes:
    return json.dumps({
        "success": True,
        "data": {"skills": [record(i) for i in range(results)],
                 "pagination": {"page": 1, "limit": results, "total": results, "totalPages": 1,
                                "hasNext": False, "hasPrev": False, "totalIsExact": True},
                 "filters": {"search": "bench", "sortBy": None, "category": None,
                             "occupation": None}},
        "meta": {"requestId": "bench", "responseTimeMs": 1}}).encode()


class Server:
    def __init__(self, answer: bytes):
        self.answer = answer
        owner = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):  # noqa: N802
                self.send_response(200)
                self.send_header("content-type", "application/json")
                self.send_header("content-length", str(len(owner.answer)))
                self.end_headers()
                self.wfile.write(owner.answer)

            def log_message(self, *args):
                pass

        self.http = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.http.daemon_threads = True
        self.port = self.http.server_address[1]
        threading.Thread(target=self.http.serve_forever, daemon=True).start()


def plain_search(port: int, q: str) -> dict:
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    try:
        connection.request("GET", f"/api/v1/skills/search?q={quote(q)}",
                           headers={"accept": "application/json", "user-agent": "bench"})
        response = connection.getresponse()
        data = response.read()
        if response.status >= 400:
            raise RuntimeError(f"HTTP status {response.status}")
        return json.loads(data)
    finally:
        connection.close()


def best_of(rounds: int, count: int, search) -> float:
    best = float("inf")
    for _ in range(rounds):
        start = time.perf_counter()
        for _ in range(count):
            search()
        best = min(best, time.perf_counter() - start)
    return best


def compare(server: Server, results: int, count: int, rounds: int) -> None:
    server.answer = body(results)
    base = f"http://127.0.0.1:{server.port}/api/v1"
    ours = _core.skillsmp_search("bench", base_url=base)
    theirs = plain_search(server.port, "bench")
    assert ours == theirs, "the two clients disagree"
    mivora = best_of(rounds, count, lambda: _core.skillsmp_search("bench", base_url=base))
    plain = best_of(rounds, count, lambda: plain_search(server.port, "bench"))
    print(f"{count} searches, {results} results ({len(server.answer) / 1024:.0f} KiB): "
          f"mivora {mivora / count * 1e3:.3f} ms/request, "
          f"http.client+json {plain / count * 1e3:.3f} ms/request, ratio {mivora / plain:.2f}x")


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--count", type=int, default=1000)
    parser.add_argument("--results", type=int, default=100)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    server = Server(b"")
    compare(server, args.results, args.count, args.rounds)
    compare(server, 20000, 5, args.rounds)


if __name__ == "__main__":
    main()
