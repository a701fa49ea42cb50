"""The Skill class: construction, properties, methods, bundles, representation, comparison."""

from __future__ import annotations

import inspect
from pathlib import Path, PurePosixPath, PureWindowsPath

import pytest

from mivora import _core
from mivora._core import Skill
from mivora.skills import SkillBundleError, SkillResource

DOC = "---\nname: demo\ndescription: A demo skill\n---\nBody text\n"


def resource(path: str, kind: str = "other", raw: bytes = b"x") -> SkillResource:
    return SkillResource(relative_path=PurePosixPath(path), kind=kind, raw=raw)


def write_skill(root: Path, name: str = "demo", files: dict[str, bytes] | None = None,
                document: str | None = None) -> Path:
    directory = root / name
    directory.mkdir(parents=True)
    (directory / "SKILL.md").write_text(document or DOC.replace("demo", name))
    for relative, data in (files or {}).items():
        target = directory / relative
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(data)
    return directory


def test_constructor_defaults():
    skill = Skill("demo", "A demo")

    assert skill.body == ""
    assert skill.source == "unknown"
    assert skill.path is None and skill.directory is None
    assert skill.skill_markdown_path is None
    assert skill.directory_name == "demo"
    assert skill.metadata == {}
    assert skill.resources == [] and skill.resource_warnings == []
    for absent in ("license", "compatibility", "allowed_tools", "package_name", "package_version",
                   "package_ecosystem", "repository_provider", "repository_url",
                   "repository_commit_sha"):
        assert getattr(skill, absent) is None, absent
    assert skill.text == "---\nname: demo\ndescription: A demo\n---\n"
    assert skill.raw == skill.text.encode()
    assert skill.is_text() and not skill.is_installed() and not skill.can_update()


def test_constructor_takes_every_field_by_keyword():
    skill = Skill(
        name="demo", description="A demo", path=Path("/skills/demo"), body="Body\n",
        license="MIT", compatibility="python", metadata={"b": "2", "a": "1"},
        allowed_tools="Bash", resources=(resource("scripts/run.sh", "script"),),
        resource_warnings=["w"], source="dependency", package_name="pkg",
        package_version="1.2", package_ecosystem="node")

    assert (skill.name, skill.description, skill.body) == ("demo", "A demo", "Body\n")
    assert skill.path == Path("/skills/demo") and skill.directory == skill.path
    assert skill.skill_markdown_path == Path("/skills/demo/SKILL.md")
    assert (skill.license, skill.compatibility, skill.allowed_tools) == ("MIT", "python", "Bash")
    assert list(skill.metadata) == ["a", "b"]
    assert skill.resource_warnings == ["w"]
    assert skill.package_reference() == "pkg@1.2"
    assert skill.is_dependency() and skill.can_update()
    assert skill.raw == skill.text.encode()
    assert "license: MIT" in skill.text and "allowed-tools: Bash" in skill.text


def test_property_types():
    skill = Skill("demo", "A demo", path="/s/demo", metadata={"k": "v"},
                  resources=[resource("a.txt")], resource_warnings=["w"])
    expected = {
        "name": str, "description": str, "body": str, "source": str, "raw": bytes, "text": str,
        "metadata": dict, "path": type(Path()), "directory": type(Path()), "directory_name": str,
        "skill_markdown_path": type(Path()), "resources": list, "scripts": list, "references": list,
        "assets": list, "resource_warnings": list,
    }
    for name, kind in expected.items():
        assert type(getattr(skill, name)) is kind, name


def test_no_validation_and_any_source_text():
    skill = Skill("Bad Name", "", source="elsewhere")
    assert skill.source == "elsewhere"
    assert skill.managed_metadata() == {}
    with pytest.raises(RuntimeError, match="Bad Name"):
        skill.install_to("/nonexistent-parent/skills")


def test_constructed_skill_does_not_read_provenance_from_metadata():
    skill = Skill("demo", "A demo", metadata={"mivora-repository-url": "https://example.test/r",
                                              "mivora-source": "repository"})
    assert skill.repository_url is None and skill.repository_provider is None
    assert skill.source == "unknown"
    assert skill.is_installed()
    assert skill.managed_metadata() == {"mivora-repository-url": "https://example.test/r",
                                        "mivora-source": "unknown"}
    assert "mivora-repository-url" in skill.text


def test_properties_are_fresh_copies():
    skill = Skill("demo", "A demo", metadata={"k": "v"}, resources=[resource("scripts/a", "script")])

    first, second = skill.resources, skill.resources
    assert first is not second and first[0] is not second[0]
    assert first == second
    skill.metadata["k"] = "changed"
    skill.resource_warnings.append("x")
    assert skill.metadata == {"k": "v"} and skill.resource_warnings == []


def test_instances_are_read_only():
    skill = Skill("demo", "A demo")
    with pytest.raises(AttributeError):
        skill.name = "other"  # type: ignore[misc]
    with pytest.raises((AttributeError, TypeError)):
        skill.extra = 1  # type: ignore[attr-defined]


def test_resources_by_kind_and_lookup():
    skill = Skill("demo", "A demo", resources=[
        resource("scripts/run.py", "script", b"1"),
        resource("references/a.md", "reference", b"2"),
        resource("assets/logo.png", "asset", b"3"),
        resource("notes.txt", "other", b"4"),
        # The kind is kept as given, not recomputed from the path.
        resource("scripts/odd.txt", "asset", b"5"),
    ])
    assert [str(r.relative_path) for r in skill.scripts] == ["scripts/run.py"]
    assert [str(r.relative_path) for r in skill.references] == ["references/a.md"]
    assert [str(r.relative_path) for r in skill.assets] == ["assets/logo.png", "scripts/odd.txt"]
    assert all(type(r.relative_path) is PurePosixPath for r in skill.resources)

    found = skill.get_resource(PureWindowsPath("scripts\\run.py"))
    assert found == SkillResource(relative_path=PurePosixPath("scripts/run.py"), kind="script", raw=b"1")
    assert skill.get_resource("scripts\\run.py") == found
    assert skill.get_resource("Scripts/run.py") is None


def test_resources_handed_in_are_read_by_attribute():
    class Plain:
        def __init__(self, relative_path, kind, raw):
            self.relative_path, self.kind, self.raw = relative_path, kind, raw

    skill = Skill("demo", "A demo", resources=[
        Plain(PureWindowsPath("scripts\\run.py"), "script", bytearray(b"ab")),
        Plain("x/y", "other", [1, 2, 255]),
    ])
    assert [(str(r.relative_path), r.raw) for r in skill.resources] == [
        ("scripts/run.py", b"ab"), ("x/y", b"\x01\x02\xff")]


class MissingRaw:
    relative_path = "a"
    kind = "other"


class BadKind:
    relative_path = "a"
    kind = 3
    raw = b""


@pytest.mark.parametrize("arguments, error, message", [
    ((), TypeError, "name"),
    (("demo",), TypeError, "description"),
    ((1, "d"), TypeError, "name"),
    (("demo", "d", b"/bytes/path"), TypeError, "path"),
    (("demo", "d", None, None), TypeError, "body"),
    (("demo", "d", None, "", None, None, {"k": 1}), TypeError, "metadata"),
    (("demo", "d", None, "", None, None, [("k", "v")]), TypeError, "metadata"),
    (("demo", "d", None, "", None, None, None, None, {"a": 1}), TypeError,
     "resources must be a list or tuple"),
    (("demo", "d", None, "", None, None, None, None, [MissingRaw()]), AttributeError, "raw"),
    (("demo", "d", None, "", None, None, None, None, [BadKind()]), TypeError, "kind"),
    (("demo", "d", None, "", None, None, None, None, None, "warning"), TypeError,
     "resource_warnings"),
    (("demo", "d", None, "", None, None, None, None, None, None, 5), TypeError, "source"),
])
def test_constructor_refuses_wrong_values(arguments, error, message):
    with pytest.raises(error, match=message):
        Skill(*arguments)


def test_constructor_keyword_errors():
    with pytest.raises(TypeError, match="colour"):
        Skill("demo", "d", colour="red")
    with pytest.raises(TypeError, match="name"):
        Skill("demo", "d", name="again")


def test_representation_escapes():
    assert repr(Skill("demo", "d")) == 'Skill(name="demo", path=None)'
    assert repr(Skill('a"b\\c\n\t', "d", path='/x/"y"')) == \
        'Skill(name="a\\"b\\\\c\\n\\t", path=Some("/x/\\"y\\""))'
    assert repr(Skill("naïve", "d", path="rel")) == 'Skill(name="naïve", path=Some("rel"))'


def test_equality_compares_every_field():
    base = dict(name="demo", description="d", metadata={"k": "v"}, resources=[resource("a", raw=b"1")])
    assert Skill(**base) == Skill(**base)
    assert not (Skill(**base) != Skill(**base))
    for change in ({"metadata": {"k": "w"}}, {"resources": [resource("a", raw=b"2")]},
                   {"resources": [resource("a", "asset", b"1")]}, {"path": "/p"},
                   {"source": "dependency"}, {"body": "x"}):
        assert Skill(**base) != Skill(**{**base, **change}), change
    assert Skill("demo", "d") != "demo"
    assert (Skill("demo", "d") == object()) is False


@pytest.mark.parametrize("operation", [
    lambda a, b: a < b, lambda a, b: a <= b, lambda a, b: a > b, lambda a, b: a >= b,
])
def test_ordering_is_refused(operation):
    with pytest.raises(TypeError):
        operation(Skill("a", "d"), Skill("b", "d"))


def test_unhashable():
    skill = Skill("demo", "d")
    assert Skill.__hash__ is None
    with pytest.raises(TypeError):
        hash(skill)
    with pytest.raises(TypeError):
        {skill}


def test_matches_needs_a_skill():
    a = Skill("demo", "d", package_name="p", package_ecosystem="python")
    assert a.matches(Skill("demo", "other", package_name="p", package_ecosystem="python"))
    assert not a.matches(Skill("demo", "d", package_name="p"))
    with pytest.raises(TypeError, match="other"):
        a.matches({"name": "demo"})


def test_class_is_registered_in_the_module():
    assert Skill.__module__ == "mivora._core"
    assert Skill.__qualname__ == "Skill"
    with pytest.raises(TypeError):
        class Sub(Skill):  # noqa: F841
            pass


SIGNATURES = {
    Skill: "(name, description, path=None, body='', license=None, compatibility=None, "
           "metadata=None, allowed_tools=None, resources=None, resource_warnings=None, "
           "source=None, package_name=None, package_version=None, package_ecosystem=None)",
    Skill.from_text: "(text, path=None, source=None, package_name=None, package_version=None, "
                     "package_ecosystem=None, file_system=None)",
    Skill.from_file: "(path, source=None, package_name=None, package_version=None, "
                     "package_ecosystem=None, file_system=None)",
    Skill.from_dir: "(path, source=None, package_name=None, package_version=None, "
                    "package_ecosystem=None, file_system=None)",
    Skill.from_bundle: "(skill_markdown, resources=None)",
    Skill.get_resource: "(self, /, relative_path)",
    Skill.is_installed: "(self, /)",
    Skill.is_dependency: "(self, /)",
    Skill.can_update: "(self, /)",
    Skill.is_text: "(self, /)",
    Skill.package_reference: "(self, /)",
    Skill.matches: "(self, /, other)",
    Skill.managed_metadata: "(self, /)",
    Skill.install_to: "(self, /, directory=None, skill_name=None, overwrite=False, file_system=None)",
    Skill.replace_to: "(self, /, directory=None, skill_name=None, file_system=None)",
    _core.skill_from_text: "(text, path=None, source=None, package_name=None, package_version=None, "
                           "package_ecosystem=None, file_system=None)",
    _core.skill_from_file: "(path, source=None, package_name=None, package_version=None, "
                           "package_ecosystem=None, file_system=None)",
    _core.skill_from_dir: "(path, source=None, package_name=None, package_version=None, "
                          "package_ecosystem=None, file_system=None)",
    _core.skill_install_to: "(skill, directory=None, skill_name=None, overwrite=False, "
                            "file_system=None)",
    _core.resolve_skills_directory: "(agent='agents', global_=False)",
    _core.discover_installed_skills: "(directory=None, file_system=None)",
    _core.remove_skill: "(name, directory=None, file_system=None)",
    _core.parse_repository_location: "(repository_url, provider=None)",
    _core.discover_repository_skills: "(repository_url, transport, provider=None)",
    _core.repository_versions_match: "(installed, available)",
    _core.available_repository_update: "(installed, discovered)",
    _core.run_cli: "(args)",
}


@pytest.mark.parametrize("callable_, signature", SIGNATURES.items(), ids=lambda v: getattr(v, "__qualname__", ""))
def test_text_signatures(callable_, signature):
    assert str(inspect.signature(callable_)) == signature


def test_from_bundle_docstring():
    assert Skill.from_bundle.__doc__ == \
        "Load a complete skill bundle from in-memory bytes without filesystem access."


def test_module_holds_exactly_its_names():
    public = {name for name in dir(_core) if not name.startswith("__")}
    assert public == {"Skill", "skill_from_text", "skill_from_file", "skill_from_dir",
                      "skill_install_to", "resolve_skills_directory",
                      "discover_installed_skills", "remove_skill", "parse_repository_location",
                      "discover_repository_skills", "repository_versions_match",
                      "available_repository_update", "discover_package_source_skills",
                      "scan_project", "available_dependency_skill", "project_requirements",
                      "skillsmp_search", "skillsmp_ai_search",
                      "run_cli"}


# Bundles.

def test_from_bundle_loads_resources_in_the_given_order():
    skill = Skill.from_bundle(DOC.encode(), (resource("scripts/b.sh", "asset"), resource("a.txt")))
    assert skill.name == "demo" and skill.path is None
    assert skill.raw == DOC.encode()
    assert [(str(r.relative_path), r.kind) for r in skill.resources] == [
        ("scripts/b.sh", "asset"), ("a.txt", "other")]
    assert Skill.from_bundle(bytearray(DOC.encode())) == Skill.from_bundle(list(DOC.encode()))


LONG = "x" * 1025


class TextResource:
    def __init__(self, relative_path: str, kind: str = "other", raw: bytes = b""):
        self.relative_path, self.kind, self.raw = relative_path, kind, raw


@pytest.mark.parametrize("markdown, resources, code, path, field", [
    (b"\xff\xfe", None, "invalid_utf8", "SKILL.md", None),
    (b"no frontmatter", None, "invalid_frontmatter", "SKILL.md", None),
    (b"---\nname: demo\n", None, "invalid_frontmatter", "SKILL.md", None),
    (b"---\n- a\n---\n", None, "invalid_frontmatter", "SKILL.md", None),
    (b"---\ndescription: d\n---\n", None, "invalid_field", "SKILL.md", "name"),
    (b"---\nname: demo\n---\n", None, "invalid_field", "SKILL.md", "description"),
    (b"---\nname: Bad Name\ndescription: d\n---\n", None, "invalid_field", "SKILL.md", "name"),
    (f"---\nname: demo\ndescription: {LONG}\n---\n".encode(), None, "invalid_field", "SKILL.md",
     "description"),
    (b"---\nname: demo\ndescription: d\ncompatibility: ''\n---\n", None, "invalid_field",
     "SKILL.md", "compatibility"),
    # Text paths: PurePosixPath would fold "a//b" before the check sees it.
    *[(DOC.encode(), [TextResource(bad)], "invalid_resource_path", bad, None)
      for bad in ("../x", "/x", "c:d", "a//b", "a/./b", "", "Skill.md")],
    # A backslash becomes "/" on the way in, so the error names the converted path.
    (DOC.encode(), [TextResource("..\\x")], "invalid_resource_path", "../x", None),
    (DOC.encode(), [resource("scripts/A.sh"), resource("scripts/a.sh")],
     "duplicate_resource_path", "scripts/a.sh", None),
])
def test_from_bundle_errors(markdown, resources, code, path, field):
    with pytest.raises(SkillBundleError) as raised:
        Skill.from_bundle(markdown, resources)
    error = raised.value
    assert (error.code, error.path, error.field) == (code, path, field)
    assert str(error)


def test_from_bundle_message_texts():
    with pytest.raises(SkillBundleError, match="^SKILL.md must be valid UTF-8: "):
        Skill.from_bundle(b"\xff\xfe")
    with pytest.raises(SkillBundleError, match="^duplicate resource path: scripts/a.sh$"):
        Skill.from_bundle(DOC.encode(), [resource("scripts/A.sh"), resource("scripts/a.sh")])


@pytest.mark.parametrize("arguments, message", [
    ((DOC,), "skill_markdown"),
    ((DOC.encode(), {"a": 1}), "resources must be a list or tuple"),
    ((DOC.encode(), "a.txt"), "resources must be a list or tuple"),
    (([1, 256],), "skill_markdown"),
])
def test_from_bundle_refuses_wrong_types(arguments, message):
    with pytest.raises(TypeError, match=message):
        Skill.from_bundle(*arguments)


def test_bundle_error_class_failures_propagate(monkeypatch):
    import mivora.skills

    class Refusing(Exception):
        def __setattr__(self, name, value):
            raise AttributeError(f"no {name} here")

    monkeypatch.setattr(mivora.skills, "SkillBundleError", Refusing)
    with pytest.raises(AttributeError, match="no code here"):
        Skill.from_bundle(b"\xff")


def test_skill_resource_class_failures_propagate(monkeypatch):
    import mivora.skills

    def refuse(**kwargs):
        raise ValueError(f"refused {sorted(kwargs)}")

    skill = Skill("demo", "d", resources=[resource("a")])
    monkeypatch.setattr(mivora.skills, "SkillResource", refuse)
    with pytest.raises(ValueError, match=r"refused \['kind', 'raw', 'relative_path'\]"):
        skill.resources
    assert skill.scripts == []


# Loading from the disk.

def test_from_dir_and_equality_after_install(tmp_path):
    directory = write_skill(tmp_path / "src", files={"scripts/run.sh": b"echo\n"})
    first, second = Skill.from_dir(directory), Skill.from_dir(str(directory))
    assert first == second

    installed = first.install_to(tmp_path / "dest")
    assert installed != first
    assert installed.path == tmp_path / "dest" / "demo"
    assert installed.metadata["mivora-source"] == "unknown"
    assert [str(r.relative_path) for r in installed.resources] == ["scripts/run.sh"]


def test_from_text_with_provenance_and_path(tmp_path):
    directory = write_skill(tmp_path, files={"references/a.md": b"A"})
    skill = Skill.from_text(DOC, path=directory / "SKILL.md", source="dependency",
                            package_name="pkg", package_version="2")
    assert skill.path == directory
    assert skill.skill_markdown_path == directory / "SKILL.md"
    assert skill.package_ecosystem == "python"
    assert skill.package_reference() == "pkg==2"
    assert [r.kind for r in skill.resources] == ["reference"]


def test_from_file_reads_provenance_from_metadata(tmp_path):
    document = ("---\nname: demo\ndescription: d\nmetadata:\n  mivora-source: repository\n"
                "  mivora-repository-url: https://example.test/r\n"
                "  mivora-repository-provider: github\n---\n")
    skill = Skill.from_file(write_skill(tmp_path, document=document) / "SKILL.md")
    assert (skill.source, skill.repository_provider, skill.repository_url) == (
        "repository", "github", "https://example.test/r")
    assert skill.can_update() and skill.is_installed()


def test_replace_to_drops_files_the_new_version_lacks(tmp_path):
    dest = tmp_path / "dest"
    Skill("demo", "d", resources=[resource("old.txt")]).install_to(dest)
    replaced = Skill("demo", "d", resources=[resource("new.txt")]).replace_to(dest)
    assert [str(r.relative_path) for r in replaced.resources] == ["new.txt"]
    assert sorted(p.name for p in (dest / "demo").iterdir()) == ["SKILL.md", "new.txt"]
    assert [p.name for p in dest.iterdir()] == ["demo"]


@pytest.mark.parametrize("path, expected, markdown, directory_name", [
    ("/skills/demo", Path("/skills/demo"), Path("/skills/demo/SKILL.md"), "demo"),
    # Shown with "/", but the record keeps its text: the last component is a\b.
    ("/skills/a\\b", Path("/skills/a/b"), Path("/skills/a/b/SKILL.md"), "a\\b"),
    ("C:/skills/demo", PureWindowsPath("C:\\skills\\demo"), PureWindowsPath("C:\\skills\\demo\\SKILL.md"),
     "demo"),
    ("\\\\server\\share\\demo", PureWindowsPath("\\\\server\\share\\demo"),
     PureWindowsPath("\\\\server\\share\\demo\\SKILL.md"), "demo"),
    ("rel/demo", Path("rel/demo"), Path("rel/demo/SKILL.md"), "demo"),
])
def test_path_properties_follow_the_path_style(path, expected, markdown, directory_name):
    skill = Skill("demo", "d", path=path)
    assert type(skill.path) is type(expected) and skill.path == expected
    assert skill.directory == expected
    assert type(skill.skill_markdown_path) is type(markdown) and skill.skill_markdown_path == markdown
    assert skill.directory_name == directory_name
