"""The heavy libraries load on first use only, through the stand-ins beside the module."""

import json
import os
import socket
import subprocess
import sys

import pytest

pytestmark = pytest.mark.skipif(not sys.platform.startswith("linux"), reason="reads /proc/self/maps")

PROBE = """
import json, sys
from mivora._core import run_cli
run_cli(sys.argv[1:])
objects = {line.split()[-1] for line in open("/proc/self/maps") if "/" in line}
print(json.dumps(sorted(objects)))
"""


def closed_port():
    with socket.socket() as listener:
        listener.bind(("127.0.0.1", 0))
        return listener.getsockname()[1]


def loaded_objects(*arguments):
    environment = dict(os.environ, MIVORA_GITHUB_API_BASE_URL=f"http://127.0.0.1:{closed_port()}")
    run = subprocess.run([sys.executable, "-c", PROBE, *arguments], capture_output=True, text=True,
                         env=environment)
    return [os.path.basename(path) for path in json.loads(run.stdout.splitlines()[-1])]


def matching(objects, word):
    return [name for name in objects if word in name]


def test_version_loads_neither_http_nor_archive_library():
    objects = loaded_objects("--version")
    assert (matching(objects, "curl"), matching(objects, "archive")) == ([], [])


def test_download_reaches_libcurl_through_the_stand_in_beside_the_module():
    objects = loaded_objects("download", "https://github.com/owner/repository")
    assert "libmivora_curl.so" in objects and matching(objects, "libcurl")
