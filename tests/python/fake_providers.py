"""A threaded 127.0.0.1 HTTP server standing in for the repository providers.

It serves GitHub-, Bitbucket Cloud- and Bitbucket Data Center-shaped
repositories built from real .tar.gz archives and JSON, and records every
request (path, query pairs in order, headers). Used by the Python tests as a
library and by the C++ transport tests as a program:

    python3 fake_providers.py [--tls]

prints the base URL on its first line and serves until standard input closes.
In program mode it also answers a few probe paths (see ProbeRoutes).
"""

from __future__ import annotations

import io
import json
import os
import ssl
import subprocess
import sys
import tarfile
import tempfile
import threading
import time
from dataclasses import dataclass, field
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path
from urllib.parse import parse_qsl, urlsplit


@dataclass
class Request:
    path: str
    query: list[tuple[str, str]]
    headers: dict[str, str]


@dataclass
class Member:
    """A raw tar member for hostile archives: kind is file, dir, symlink, hardlink, chardev or fifo."""
    name: str
    kind: str = "file"
    data: bytes = b""
    link: str = ""


@dataclass
class Repository:
    files: dict[str, bytes]
    branches: dict[str, str] = field(default_factory=lambda: {"main": "c" * 40})
    default_branch: str | None = "main"
    extra_members: list[Member] = field(default_factory=list)  # appended to archives as they are


_KINDS = {"file": tarfile.REGTYPE, "dir": tarfile.DIRTYPE, "symlink": tarfile.SYMTYPE,
          "hardlink": tarfile.LNKTYPE, "chardev": tarfile.CHRTYPE, "fifo": tarfile.FIFOTYPE}


def tar_gz(files: dict[str, bytes], top: str, extra: list[Member] = ()) -> bytes:
    """A gzip-compressed tar with every file below one top-level directory."""
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w:gz", format=tarfile.PAX_FORMAT) as archive:
        info = tarfile.TarInfo(top)
        info.type = tarfile.DIRTYPE
        archive.addfile(info)
        members = [Member(f"{top}/{path}", "file", data) for path, data in sorted(files.items())]
        for member in [*members, *extra]:
            info = tarfile.TarInfo(member.name)
            info.type = _KINDS[member.kind]
            info.linkname = member.link
            info.size = len(member.data) if member.kind == "file" else 0
            archive.addfile(info, io.BytesIO(member.data) if member.kind == "file" else None)
    return out.getvalue()


class FakeProviders:
    """One server for all three providers.

    GitHub API base: {url}/github; Bitbucket Cloud API base: {url}/2.0;
    Data Center servers live at {url}{context} for each context path added.
    """

    def __init__(self, tls: bool = False, cloud_page_size: int = 2):
        self.requests: list[Request] = []
        self.github: dict[tuple[str, str], Repository] = {}
        self.cloud: dict[tuple[str, str], Repository] = {}
        self.data_center: dict[tuple[str, str, str], Repository] = {}
        self.overrides: dict[str, tuple[int, bytes]] = {}
        self.stalls: dict[str, float] = {}
        self.cloud_page_size = cloud_page_size
        self.delay = 0.0  # seconds each answer waits, as a slow server's would
        self._lock = threading.Lock()
        self._server = ThreadingHTTPServer(("127.0.0.1", 0), _handler(self))
        self._server.daemon_threads = True
        self._certs: tempfile.TemporaryDirectory | None = None
        if tls:
            self._certs = tempfile.TemporaryDirectory()
            cert, key = self_signed_certificate(Path(self._certs.name))
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(cert, key)
            self._server.socket = context.wrap_socket(self._server.socket, server_side=True)
        self.scheme = "https" if tls else "http"
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)

    @property
    def url(self) -> str:
        return f"{self.scheme}://127.0.0.1:{self._server.server_address[1]}"

    @property
    def github_api(self) -> str:
        return self.url + "/github"

    @property
    def cloud_api(self) -> str:
        return self.url + "/2.0"

    def env(self) -> dict[str, str]:
        """The API-base variables that point mivora at this server."""
        return {"MIVORA_GITHUB_API_BASE_URL": self.github_api,
                "MIVORA_BITBUCKET_CLOUD_API_BASE_URL": self.cloud_api}

    def override(self, path_and_query: str, status: int, body: bytes | str = b"") -> None:
        """Answers one exact path (with its query, if any) instead of the repository shapes."""
        self.overrides[path_and_query] = (status, body.encode() if isinstance(body, str) else body)

    def stall(self, path: str, seconds: float) -> None:
        """Holds every request for one exact path (no query) that long before answering it."""
        self.stalls[path] = seconds

    def start(self) -> "FakeProviders":
        self._thread.start()
        return self

    def stop(self) -> None:
        self._server.shutdown()
        self._server.server_close()
        if self._certs is not None:
            self._certs.cleanup()

    def __enter__(self) -> "FakeProviders":
        return self.start()

    def __exit__(self, *exc) -> None:
        self.stop()

    def record(self, request: Request) -> None:
        with self._lock:
            self.requests.append(request)

    # Routing: returns (status, content type, body).
    def answer(self, path: str, query: list[tuple[str, str]]) -> tuple[int, str, bytes]:
        raw_query = "&".join(f"{k}={v}" for k, v in query)
        for key in (f"{path}?{raw_query}" if query else None, path):
            if key is not None and key in self.overrides:
                status, body = self.overrides[key]
                return status, "application/octet-stream", body
        parts = [p for p in path.split("/") if p]
        if parts[:2] == ["github", "repos"] and len(parts) >= 4:
            return self._github(parts[2], parts[3], parts[4:])
        if parts[:2] == ["2.0", "repositories"] and len(parts) >= 4:
            return self._cloud(parts[2], parts[3], parts[4:], query)
        if "rest" in parts:
            i = parts.index("rest")
            context = "/" + "/".join(parts[:i]) if i else ""
            rest = parts[i:]
            if len(rest) >= 7 and rest[:4] == ["rest", "api", "latest", "projects"] \
                    and rest[5] == "repos":
                return self._data_center(context, rest[4], rest[6], rest[7:], query)
        return _not_found()

    def _github(self, owner, name, rest) -> tuple[int, str, bytes]:
        repo = self.github.get((owner, name))
        if repo is None:
            return _not_found()
        if not rest:
            return _json({"default_branch": repo.default_branch, "full_name": f"{owner}/{name}"})
        if rest[0] == "commits" and len(rest) == 2 and rest[1] in repo.branches:
            return _json({"sha": repo.branches[rest[1]], "commit": {}})
        if rest[0] == "tarball" and len(rest) == 2 and rest[1] in repo.branches.values():
            top = f"{owner}-{name}-{rest[1][:7]}"
            return 200, "application/x-gzip", tar_gz(repo.files, top, repo.extra_members)
        return _not_found()

    def _cloud(self, workspace, name, rest, query) -> tuple[int, str, bytes]:
        repo = self.cloud.get((workspace, name))
        if repo is None:
            return _not_found()
        if not rest:
            main = {"name": repo.default_branch, "type": "branch"} if repo.default_branch else None
            return _json({"mainbranch": main, "slug": name})
        if rest[0] == "commit" and len(rest) == 2 and rest[1] in repo.branches:
            return _json({"hash": repo.branches[rest[1]]})
        if rest[0] == "src" and len(rest) >= 2 and rest[1] in repo.branches.values():
            target = "/".join(rest[2:])
            if target in repo.files:
                return 200, "application/octet-stream", repo.files[target]
            return self._cloud_listing(workspace, name, rest[1], target, repo, query)
        return _not_found()

    def _cloud_listing(self, workspace, name, commit, directory, repo, query):
        prefix = directory + "/" if directory else ""
        entries: dict[str, str] = {}
        for path in repo.files:
            if not path.startswith(prefix):
                continue
            head, _, tail = path[len(prefix):].partition("/")
            entries[prefix + head] = "commit_directory" if tail else "commit_file"
        if not entries and directory:
            return _not_found()
        ordered = sorted(entries.items())
        page = int(dict(query).get("page", "1"))
        size = self.cloud_page_size
        chunk = ordered[(page - 1) * size: page * size]
        body = {"values": [{"path": p, "type": t} for p, t in chunk], "page": page}
        if page * size < len(ordered):
            body["next"] = (f"{self.cloud_api}/repositories/{workspace}/{name}/src/{commit}/"
                            f"{directory}?page={page + 1}")
        return _json(body)

    def _data_center(self, context, project, name, rest, query) -> tuple[int, str, bytes]:
        repo = self.data_center.get((context, project, name))
        if repo is None:
            return _not_found()
        if rest == ["default-branch"] and repo.default_branch:
            return _json({"id": f"refs/heads/{repo.default_branch}", "displayId": repo.default_branch})
        if rest and rest[0] == "commits" and len(rest) >= 2:
            ref = "/".join(rest[1:])
            short = ref.removeprefix("refs/heads/")
            if short in repo.branches:
                return _json({"id": repo.branches[short], "displayId": short})
            if ref in repo.branches.values():
                return _json({"id": ref})
            return _not_found()
        if rest == ["archive"] and query == [("at", query[0][1]), ("format", "tar.gz")] \
                and query[0][1] in repo.branches.values():
            return 200, "application/x-gzip", tar_gz(repo.files, name, repo.extra_members)
        return _not_found()


def _json(value) -> tuple[int, str, bytes]:
    return 200, "application/json", json.dumps(value).encode()


def _not_found() -> tuple[int, str, bytes]:
    return 404, "application/json", b'{"message": "Not Found"}'


def self_signed_certificate(directory: Path) -> tuple[Path, Path]:
    cert, key = directory / "cert.pem", directory / "key.pem"
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
         "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost",
         "-keyout", str(key), "-out", str(cert)],
        check=True, capture_output=True, timeout=60)
    return cert, key


class ProbeRoutes:
    """Paths the transport tests use: /echo, /status/{code}, /endless, /slow,
    /redirect/{n}, /elsewhere and /__requests."""

    @staticmethod
    def answer(handler: BaseHTTPRequestHandler, path: str, query) -> bool:
        parts = [p for p in path.split("/") if p]
        if parts == ["__requests"]:
            recorded = [{"path": r.path, "query": r.query, "headers": r.headers}
                        for r in handler.server_state.requests if r.path != "/__requests"]
            _send(handler, 200, "application/json", json.dumps(recorded).encode())
            return True
        if parts == ["echo"]:
            body = json.dumps({"path": path, "query": query,
                               "headers": [[k.lower(), v] for k, v in handler.headers.items()]})
            _send(handler, 200, "application/json", body.encode())
            return True
        if len(parts) == 2 and parts[0] == "status":
            _send(handler, int(parts[1]), "text/plain", b"failure body")
            return True
        if parts == ["endless"]:
            # Never ends: a client that does not stop reading would wait for its time-out.
            handler.send_response(200)
            handler.send_header("content-type", "application/octet-stream")
            handler.end_headers()
            chunk = b"x" * 65536
            try:
                while True:
                    handler.wfile.write(chunk)
            except OSError:
                pass
            return True
        if parts == ["slow"]:
            # Promises a body and sends one byte every half second, for at most a minute.
            handler.send_response(200)
            handler.send_header("content-type", "application/octet-stream")
            handler.send_header("content-length", "1000")
            handler.end_headers()
            try:
                for _ in range(120):
                    handler.wfile.write(b"x")
                    handler.wfile.flush()
                    time.sleep(0.5)
            except OSError:
                pass
            return True
        if parts == ["elsewhere"]:
            # The same server under another host name, as a redirect to a foreign host.
            port = handler.server.server_address[1]
            handler.send_response(302)
            handler.send_header("location", f"http://localhost:{port}/echo")
            handler.send_header("content-length", "0")
            handler.end_headers()
            return True
        if len(parts) == 2 and parts[0] == "redirect":
            n = int(parts[1])
            handler.send_response(302)
            handler.send_header("location", "/echo" if n == 0 else f"/redirect/{n - 1}")
            handler.send_header("content-length", "0")
            handler.end_headers()
            return True
        return False


def _send(handler, status: int, content_type: str, body: bytes) -> None:
    handler.send_response(status)
    handler.send_header("content-type", content_type)
    handler.send_header("content-length", str(len(body)))
    handler.end_headers()
    handler.wfile.write(body)


def _handler(server: FakeProviders):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        # Headers and body go out in separate writes; with Nagle's algorithm
        # the body would wait for the client's delayed acknowledgement.
        disable_nagle_algorithm = True
        server_state = server

        def do_GET(self):  # noqa: N802
            split = urlsplit(self.path)
            query = parse_qsl(split.query, keep_blank_values=True)
            server.record(Request(split.path, query, {k.lower(): v for k, v in self.headers.items()}))
            if split.path in server.stalls:
                time.sleep(server.stalls[split.path])
            if server.delay:
                time.sleep(server.delay)
            if server.probes and ProbeRoutes.answer(self, split.path, query):
                return
            status, content_type, body = server.answer(split.path, query)
            _send(self, status, content_type, body)

        def log_message(self, *args):
            pass

    return Handler


FakeProviders.probes = False


def load_repositories(server: FakeProviders, path: str) -> None:
    """Fills the server from a JSON description (program mode, --repos PATH):
    {"github": [{"owner", "name", ...}], "cloud": [{"workspace", "name", ...}],
     "data_center": [{"context", "project", "name", ...}]}, each repository with
    "files" (path -> text), optionally "binary" (path -> base64), "branches"
    and "default_branch"."""
    import base64

    spec = json.loads(Path(path).read_text())

    def repository(entry) -> Repository:
        files = {p: t.encode() for p, t in entry.get("files", {}).items()}
        files.update({p: base64.b64decode(b) for p, b in entry.get("binary", {}).items()})
        repo = Repository(files)
        if "branches" in entry:
            repo.branches = entry["branches"]
        if "default_branch" in entry:
            repo.default_branch = entry["default_branch"]
        return repo

    for entry in spec.get("github", []):
        server.github[(entry["owner"], entry["name"])] = repository(entry)
    for entry in spec.get("cloud", []):
        server.cloud[(entry["workspace"], entry["name"])] = repository(entry)
    for entry in spec.get("data_center", []):
        server.data_center[(entry["context"], entry["project"], entry["name"])] = repository(entry)


def main() -> int:
    server = FakeProviders(tls="--tls" in sys.argv)
    server.probes = True
    if "--repos" in sys.argv:
        load_repositories(server, sys.argv[sys.argv.index("--repos") + 1])
    server.start()
    print(server.url, flush=True)
    sys.stdin.read()
    server.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
