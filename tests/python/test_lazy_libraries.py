"""The heavy libraries load on first use only, through the stand-ins beside the module."""

import json
import subprocess
import sys

import pytest

from fake_providers import FakeProviders, Repository

pytestmark = pytest.mark.skipif(not sys.platform.startswith("linux"), reason="reads /proc/self/maps")

PROBE = """
import json, sys
from mivora._core import run_cli
status = run_cli(sys.argv[1:])
objects = {line.split()[-1] for line in open("/proc/self/maps") if "/" in line}
print(json.dumps([status, sorted(objects)]))
"""


def loaded_objects(cli, *arguments, env=None):
    """The status of one run in a fresh interpreter, and the file names of
    every object mapped into it afterwards."""
    run = subprocess.run([sys.executable, "-c", PROBE, *arguments], capture_output=True, text=True,
                         cwd=cli.cwd, env={**cli.env, **(env or {})}, timeout=60)
    status, objects = json.loads(run.stdout.splitlines()[-1])
    return status, [path.rsplit("/", 1)[-1] for path in objects]


def matching(objects, *words):
    return [name for name in objects if any(word in name for word in words)]


def test_version_loads_neither_http_nor_archive_library(cli):
    status, objects = loaded_objects(cli, "--version")
    assert status == 0
    assert matching(objects, "curl", "archive") == []


def test_download_reaches_both_libraries_through_the_stand_ins(cli):
    with FakeProviders() as server:
        server.github[("acme", "skills")] = Repository(
            {"review/SKILL.md": b"---\nname: review\ndescription: Reviews\n---\n\nReview.\n"})
        status, objects = loaded_objects(cli, "download", "https://github.com/acme/skills",
                                         "--directory", str(cli.cwd / "skills"), env=server.env())
    assert status == 0 and (cli.cwd / "skills" / "review" / "SKILL.md").is_file()
    assert {"libmivora_curl.so", "libmivora_archive.so"} <= set(objects)
    assert matching(objects, "libcurl")
    # The archive stand-in carries only the readers it uses: no XML reader,
    # and so neither libxml2 nor the ICU it brings.
    assert matching(objects, "xml", "icu") == []
