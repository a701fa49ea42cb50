"""A host object as the file system: the calls it receives, the values it may return."""

from __future__ import annotations

import pathlib
from pathlib import Path, PurePath, PureWindowsPath
from typing import Any

import pytest

from mivora import _core
from mivora._core import Skill

LIMIT = 104857600
DOC = b"---\nname: demo\ndescription: A demo skill\n---\nBody\n"


class MemoryFileSystem:
    """An in-memory tree keyed by the text of each path, recording every call."""

    def __init__(self, files: dict[str, bytes] | None = None, dirs: set[str] | None = None):
        self.files = dict(files or {})
        self.dirs = set(dirs or ())
        for name in self.files:
            parent = name.rsplit("/", 1)[0]
            while parent:
                self.dirs.add(parent)
                parent = parent.rsplit("/", 1)[0]
        self.calls: list[tuple[Any, ...]] = []
        self.resolved: dict[str, Any] = {}

    def _record(self, *call: Any) -> None:
        self.calls.append(call)

    def read_bytes(self, path, limit):
        self._record("read_bytes", path, limit)
        return self.files[str(path)]

    def write_bytes(self, path, data):
        self._record("write_bytes", path, data)
        self.files[str(path)] = data

    def list_files(self, path):
        self._record("list_files", path)
        prefix = str(path).rstrip("/") + "/"
        names = {p[len(prefix):].split("/")[0] for p in [*self.files, *self.dirs] if p.startswith(prefix)}
        return sorted(names, reverse=True)

    def exists(self, path):
        self._record("exists", path)
        return str(path) in self.files or str(path) in self.dirs

    def is_dir(self, path):
        self._record("is_dir", path)
        return str(path) in self.dirs

    def make_dir(self, path, *, parents, exist_ok):
        self._record("make_dir", path, parents, exist_ok)
        self.dirs.add(str(path))

    def remove_tree(self, path):
        self._record("remove_tree", path)
        prefix = str(path) + "/"
        self.files = {k: v for k, v in self.files.items() if not k.startswith(prefix)}
        self.dirs = {d for d in self.dirs if d != str(path) and not d.startswith(prefix)}

    def replace_tree(self, target, staging):
        self._record("replace_tree", target, staging)
        self.remove_tree(target)
        old, new = str(staging), str(target)
        self.files = {(new + k[len(old):] if k.startswith(old + "/") else k): v for k, v in self.files.items()}
        self.dirs = {(new + d[len(old):] if d == old or d.startswith(old + "/") else d) for d in self.dirs}

    def resolve(self, path):
        self._record("resolve", path)
        text = str(path)
        if text in self.resolved:
            return self.resolved[text]
        return text if text.startswith("/") else "/cwd/" + text


def skill_tree() -> MemoryFileSystem:
    return MemoryFileSystem({"/s/demo/SKILL.md": DOC, "/s/demo/scripts/run.sh": b"echo hi\n"})


def names_and_paths(calls):
    return [(call[0], str(call[1])) for call in calls]


def test_loading_a_directory_makes_exactly_the_expected_calls():
    fs = skill_tree()
    skill = _core.skill_from_dir("/s/demo", file_system=fs)

    assert names_and_paths(fs.calls) == [
        ("resolve", "/s/demo"),
        ("is_dir", "/s/demo"),
        ("list_files", "/s/demo"),
        ("is_dir", "/s/demo/SKILL.md"),
        ("read_bytes", "/s/demo/SKILL.md"),
        ("resolve", "/s/demo/SKILL.md"),
        ("is_dir", "/s/demo"),
        ("list_files", "/s/demo"),
        ("is_dir", "/s/demo/SKILL.md"),
        ("is_dir", "/s/demo/scripts"),
        ("list_files", "/s/demo/scripts"),
        ("is_dir", "/s/demo/scripts/run.sh"),
        ("read_bytes", "/s/demo/scripts/run.sh"),
    ]
    for call in fs.calls:
        assert type(call[1]) is type(Path("/"))
        if call[0] == "read_bytes":
            assert call[2] == LIMIT and type(call[2]) is int
    assert skill.path == Path("/s/demo")
    assert [(str(r.relative_path), r.kind, r.raw) for r in skill.resources] == [
        ("scripts/run.sh", "script", b"echo hi\n")]


def test_install_writes_through_the_host_with_keyword_flags():
    fs = MemoryFileSystem(dirs={"/dest"})
    skill = Skill("demo", "A demo skill", resources=[_resource("scripts/run.sh", "script", b"x")])
    installed = skill.install_to("/dest", file_system=fs)

    make_dirs = [call for call in fs.calls if call[0] == "make_dir"]
    assert make_dirs, fs.calls
    for _, path, parents, exist_ok in make_dirs:
        assert isinstance(path, Path)
        assert parents is True and exist_ok is True
    writes = {str(call[1]): call[2] for call in fs.calls if call[0] == "write_bytes"}
    assert set(writes) == {"/dest/demo/SKILL.md", "/dest/demo/scripts/run.sh"}
    assert all(type(data) is bytes for data in writes.values())
    assert b"mivora-source: unknown" in writes["/dest/demo/SKILL.md"]
    assert installed.path == Path("/dest/demo")
    assert installed.metadata["mivora-source"] == "unknown"


def test_replace_hands_target_and_staging_to_the_host():
    fs = MemoryFileSystem({"/dest/demo/SKILL.md": DOC, "/dest/demo/old.txt": b"old"})
    replaced = Skill("demo", "A demo skill").replace_to("/dest", file_system=fs)

    (call,) = [call for call in fs.calls if call[0] == "replace_tree"]
    assert str(call[1]) == "/dest/demo"
    assert str(call[2]).startswith("/dest/.demo.mivora-tmp-")
    assert replaced.resources == []


def test_discover_and_remove_through_the_host():
    fs = MemoryFileSystem({"/s/b/SKILL.md": DOC.replace(b"demo", b"bee"), "/s/a/SKILL.md": DOC,
                           "/s/loose.txt": b"x"})
    found = _core.discover_installed_skills("/s", file_system=fs)
    assert [s.name for s in found] == ["demo", "bee"]

    removed = _core.remove_skill("bee", "/s", file_system=fs)
    assert removed.name == "bee"
    assert ("remove_tree", "/s/b") in names_and_paths(fs.calls)
    assert "/s/b/SKILL.md" not in fs.files


@pytest.mark.parametrize("text, expected", [
    ("C:/skills/demo", PureWindowsPath("C:\\skills\\demo")),
    ("c:\\skills", PureWindowsPath("c:\\skills")),
    ("\\server\\share/x", PureWindowsPath("\\server\\share\\x")),
    ("/tmp/a\\b", Path("/tmp/a/b")),
    ("rel/dir", Path("rel/dir")),
    ("rel\\dir", Path("rel\\dir")),
])
def test_paths_reach_the_host_by_their_style(text, expected):
    fs = MemoryFileSystem()
    fs.resolved[str(expected)] = "/nowhere"
    _core.discover_installed_skills(text, file_system=fs)

    first = fs.calls[0]
    assert first[0] == "resolve"
    assert type(first[1]) is type(expected)
    assert first[1] == expected


def answering(method: str, answer: Any) -> MemoryFileSystem:
    """A skill tree whose one method gives the chosen answer (or raises it)."""
    fs = MemoryFileSystem({"/s/demo/SKILL.md": DOC})

    def give(*args, **kwargs):
        if isinstance(answer, BaseException):
            raise answer
        return answer
    setattr(fs, method, give)
    return fs


@pytest.mark.parametrize("method, answer, call, message", [
    ("exists", 1, lambda fs: _core.discover_installed_skills("/s", file_system=fs), "TypeError: "),
    ("exists", None, lambda fs: _core.discover_installed_skills("/s", file_system=fs), "TypeError: "),
    ("is_dir", "yes", lambda fs: _core.skill_from_dir("/s/demo", file_system=fs), "TypeError: "),
    ("list_files", "abc", lambda fs: _core.skill_from_dir("/s/demo", file_system=fs), "TypeError: "),
    ("list_files", [b"SKILL.md"], lambda fs: _core.skill_from_dir("/s/demo", file_system=fs), "TypeError: "),
    ("read_bytes", "text", lambda fs: _core.skill_from_file("/s/demo/SKILL.md", file_system=fs), "TypeError: "),
    ("read_bytes", [300], lambda fs: _core.skill_from_file("/s/demo/SKILL.md", file_system=fs), "TypeError: "),
    ("resolve", b"/s/demo", lambda fs: _core.skill_from_dir("/s/demo", file_system=fs), "TypeError: "),
    ("resolve", 7, lambda fs: _core.skill_from_dir("/s/demo", file_system=fs), "TypeError: "),
    ("exists", PermissionError("denied"), lambda fs: _core.discover_installed_skills("/s", file_system=fs),
     "PermissionError: denied"),
    ("read_bytes", OSError(5, "boom"), lambda fs: _core.skill_from_file("/s/demo/SKILL.md", file_system=fs),
     "OSError: [Errno 5] boom"),
])
def test_host_failures_and_refused_results_surface_as_runtime_errors(method, answer, call, message):
    with pytest.raises(RuntimeError) as raised:
        call(answering(method, answer))
    assert message in str(raised.value)
    assert type(raised.value) is RuntimeError


def test_missing_host_method_is_a_runtime_error():
    class NoResolve:
        pass

    with pytest.raises(RuntimeError, match="AttributeError: .*resolve"):
        _core.skill_from_dir("/s/demo", file_system=NoResolve())


def test_read_bytes_accepts_any_sequence_of_byte_values():
    class ListBytes(MemoryFileSystem):
        def read_bytes(self, path, limit):
            return list(super().read_bytes(path, limit))

    fs = ListBytes({"/s/demo/SKILL.md": DOC})
    assert _core.skill_from_file("/s/demo/SKILL.md", file_system=fs).raw == DOC


@pytest.mark.parametrize("resolved, present, expected", [
    # Only the POSIX form is there: take it.
    ("\\tmp\\skill", {"/tmp/skill"}, Path("/tmp/skill")),
    # The host knows the backslash form too: keep what it said.
    ("\\tmp\\skill", {"/tmp/skill", "\\tmp\\skill"}, PureWindowsPath("\\tmp\\skill")),
    # Neither is there: keep what it said.
    ("\\tmp\\skill", set(), PureWindowsPath("\\tmp\\skill")),
    # Two backslashes (a share) or a drive letter: never corrected.
    ("\\\\server\\share", {"/server/share"}, PureWindowsPath("\\\\server\\share")),
    ("C:\\tmp\\skill", {"/tmp/skill"}, PureWindowsPath("C:\\tmp\\skill")),
])
def test_windows_root_correction_of_resolve(resolved, present, expected):
    class WindowsHost(MemoryFileSystem):
        def resolve(self, path):
            self._record("resolve", path)
            return resolved

    fs = WindowsHost(dirs=present)
    assert _core.discover_installed_skills("/tmp/skill", file_system=fs) == []
    # The listing's own exists call shows which text the correction chose.
    asked = [call[1] for call in fs.calls if call[0] == "exists"]
    assert type(asked[-1]) is type(expected) and asked[-1] == expected


def test_windows_root_correction_counts_failing_answers_as_absent():
    class WindowsHost(MemoryFileSystem):
        def resolve(self, path):
            return "\\tmp\\skill"

        def exists(self, path):
            self._record("exists", path)
            if str(path) == "\\tmp\\skill":
                raise OSError("no such drive")
            return str(path) == "/tmp/skill"

        def is_dir(self, path):
            self._record("is_dir", path)
            return 1 if str(path) == "\\tmp\\skill" else str(path) == "/tmp/skill"

    assert _core.discover_installed_skills("/tmp/skill", file_system=WindowsHost()) == []


def test_resolve_may_return_a_path_object():
    class PathResolve(MemoryFileSystem):
        def resolve(self, path):
            self._record("resolve", path)
            return pathlib.PurePosixPath(str(path))

    fs = PathResolve({"/s/demo/SKILL.md": DOC})
    assert _core.skill_from_dir("/s/demo", file_system=fs).path == Path("/s/demo")


def _resource(path: str, kind: str, raw: bytes):
    from mivora.skills import SkillResource
    return SkillResource(relative_path=pathlib.PurePosixPath(path), kind=kind, raw=raw)


def test_exception_text_is_the_qualified_type_name():
    class Store:
        class Broken(Exception):
            pass

    class Host(MemoryFileSystem):
        def resolve(self, path):
            raise Store.Broken("gone")

    with pytest.raises(RuntimeError) as raised:
        _core.skill_from_dir("/x", file_system=Host())
    assert "test_exception_text_is_the_qualified_type_name.<locals>.Store.Broken: gone" in str(raised.value)


def test_path_objects_are_purepath_instances():
    fs = skill_tree()
    _core.skill_from_dir("/s/demo", file_system=fs)
    assert all(isinstance(call[1], PurePath) for call in fs.calls)
