"""The host boundary: C++ failures, host exceptions and path bytes as the interpreter sees them."""

from __future__ import annotations

import os
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

from mivora import _core

DOC = "---\nname: {name}\ndescription: A {name} skill\n---\nBody\n"
SANITIZED = "libasan" in os.environ.get("LD_PRELOAD", "")


def write_skill(directory: Path, name: str = "demo") -> Path:
    directory.mkdir(parents=True)
    (directory / "SKILL.md").write_text(DOC.format(name=name))
    return directory


@pytest.mark.skipif(SANITIZED, reason="the sanitizer's allocator ignores the address-space limit")
def test_an_allocation_failure_is_a_memory_error_not_an_abort():
    # The body is made first; then the address space is capped so that the
    # copy the constructor makes cannot be allocated.
    script = textwrap.dedent("""
        import resource
        from mivora import _core
        body = "x" * (256 << 20)
        with open("/proc/self/status") as status:
            size = next(int(line.split()[1]) for line in status if line.startswith("VmSize:"))
        limit = size * 1024 + (64 << 20)
        resource.setrlimit(resource.RLIMIT_AS, (limit, resource.getrlimit(resource.RLIMIT_AS)[1]))
        try:
            _core.Skill("demo", "A demo skill", body=body)
        except MemoryError:
            print("MemoryError")
    """)
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                          timeout=60)
    assert (done.returncode, done.stdout) == (0, "MemoryError\n"), done.stderr


class LyingSequence:
    """Claims more items than any list could hold, then has none."""

    def __len__(self):
        return sys.maxsize

    def __getitem__(self, index):
        raise IndexError(index)


@pytest.mark.parametrize("call", [
    lambda: _core.run_cli(LyingSequence()),
    lambda: _core.Skill.from_bundle(LyingSequence()),
    lambda: _core.Skill("demo", "d", resource_warnings=LyingSequence()),
], ids=["run_cli", "from_bundle", "constructor"])
def test_a_host_sequence_that_lies_about_its_length_is_an_ordinary_error(call):
    # Sizes the host claims are never reserved up front.
    with pytest.raises(IndexError):
        call()


@pytest.mark.parametrize("call", [
    lambda p: _core.skill_from_dir(p),
    lambda p: _core.skill_from_file(os.path.join(p, "SKILL.md")),
    lambda p: _core.skill_from_text(DOC.format(name="demo"), path=p),
    lambda p: _core.discover_installed_skills(p),
    lambda p: _core.remove_skill("demo", p),
    lambda p: _core.run_cli(["list", "--directory", p]),
], ids=["skill_from_dir", "skill_from_file", "skill_from_text", "discover", "remove", "run_cli"])
def test_a_path_holding_nul_is_refused_like_os_does(tmp_path, call):
    write_skill(tmp_path / "a")
    with pytest.raises(ValueError, match="embedded null byte"):
        call(str(tmp_path / "a") + "\0b")
    assert (tmp_path / "a/SKILL.md").exists()


def test_paths_that_are_not_utf8_keep_their_bytes_both_ways(tmp_path):
    skills = os.fsencode(tmp_path) + b"/skills-\xff"
    lookalike = tmp_path / "skills-\ufffd"
    write_skill(Path(os.fsdecode(skills)) / "demo")
    write_skill(lookalike / "demo")
    (Path(os.fsdecode(skills)) / "demo/data-\xe9.bin").write_bytes(b"raw")

    directory = os.fsdecode(skills)
    loaded = _core.skill_from_dir(os.path.join(directory, "demo"))
    assert os.fsencode(loaded.path) == skills + b"/demo"
    assert [str(r.relative_path) for r in loaded.resources] == ["data-\xe9.bin"]

    removed = _core.remove_skill("demo", directory)
    assert os.fsencode(removed.path) == skills + b"/demo"
    assert not os.path.exists(skills + b"/demo")
    assert (lookalike / "demo/SKILL.md").exists()


class DiskFileSystem:
    """The host file-system protocol over the real disk; one method raises once, for one name."""

    def __init__(self, raising: str, name: str, exception: BaseException):
        self.raising, self.name, self.exception = raising, name, exception
        self.raised = False
        self.calls_after: list[str] = []

    def _call(self, method, path):
        if self.raised:
            self.calls_after.append(method)
        elif method == self.raising and Path(path).name == self.name:
            self.raised = True
            raise self.exception

    def read_bytes(self, path, limit):
        self._call("read_bytes", path)
        return Path(path).read_bytes()

    def list_files(self, path):
        self._call("list_files", path)
        return os.listdir(path)

    def exists(self, path):
        self._call("exists", path)
        return Path(path).exists()

    def is_dir(self, path):
        self._call("is_dir", path)
        return Path(path).is_dir()

    def resolve(self, path):
        self._call("resolve", path)
        return str(path)


@pytest.mark.parametrize("exception", [KeyboardInterrupt(), SystemExit(3)], ids=type)
@pytest.mark.parametrize("method, name", [
    # A resource that cannot be read is only a warning for an ordinary exception.
    ("read_bytes", "notes.txt"),
    ("is_dir", "notes.txt"),
    ("list_files", "scripts"),
    ("resolve", "demo"),
])
def test_a_base_exception_ends_the_operation_and_propagates_unchanged(tmp_path, method, name,
                                                                      exception):
    skill = write_skill(tmp_path / "demo")
    (skill / "notes.txt").write_text("n")
    (skill / "scripts").mkdir()
    (skill / "scripts/run.sh").write_text("r")
    (skill / "z.txt").write_text("z")
    host = DiskFileSystem(method, name, exception)
    with pytest.raises(type(exception)) as raised:
        _core.skill_from_dir(skill, file_system=host)
    assert raised.value is exception
    assert host.calls_after == []


def test_an_ordinary_host_exception_is_the_cause_of_the_runtime_error(tmp_path):
    skill = write_skill(tmp_path / "demo")
    failure = PermissionError("denied")
    with pytest.raises(RuntimeError) as raised:
        _core.skill_from_dir(skill, file_system=DiskFileSystem("is_dir", "demo", failure))
    assert str(raised.value) == "PermissionError: denied"
    assert raised.value.__cause__ is failure


def test_a_transport_interrupt_propagates_unchanged():
    interrupt = KeyboardInterrupt()

    class Transport:
        def get(self, url, headers=None, params=None):
            raise interrupt

    with pytest.raises(KeyboardInterrupt) as raised:
        _core.discover_repository_skills("https://github.com/acme/skills", Transport())
    assert raised.value is interrupt
