"""The dependency functions of the module: host form of sources, host file systems, hostile jars and links."""

from __future__ import annotations

import io
import shutil
import struct
import subprocess
import zipfile
from pathlib import Path

import pytest

from mivora import _core
from deps_projects import (dependency, tool_env, maven_jar, node_package, npm_install, pom, skill_md,
                           write_jar)
from test_api_host_file_system import MemoryFileSystem

SKILL = skill_md("review")


@pytest.mark.parametrize("call, error, message", [
    (lambda: _core.scan_project(sources="python"), TypeError, "sources must be a list"),
    (lambda: _core.scan_project(sources=({"kind": "node"},)), TypeError, "sources must be a list"),
    (lambda: _core.scan_project(sources=[{"kind": "ruby"}]), ValueError, "unknown source kind: ruby"),
    (lambda: _core.available_dependency_skill(_core.Skill("a", "b"), sources=[{"kind": "gem"}]),
     ValueError, "unknown source kind: gem"),
    (lambda: _core.discover_package_source_skills({"kind": "ruby"}), ValueError,
     "unsupported source kind for discovery: ruby"),
    (lambda: _core.scan_project(sources=[{"kind": "python", "dependency_groups": "dev"}]), TypeError,
     "invalid value for dependency_groups: expected list[str] or null: "
     "dependency_groups must be a sequence of str, not str"),
    (lambda: _core.scan_project(sources=[{"kind": "python", "optional_dependencies": ["a"],
                                          "exclude_optional_dependencies": []}]),
     ValueError, "Include and exclude filters cannot be combined"),
    (lambda: _core.scan_project(sources=[{"kind": "node", "include_dependencies": 1}]), TypeError,
     "include_dependencies must be bool, not int"),
    (lambda: _core.project_requirements(include_extras="dev"), TypeError,
     "include_extras must be a sequence of str, not str"),
])
def test_argument_errors(call, error, message):
    with pytest.raises(error) as raised:
        call()
    assert str(raised.value) == message


def test_null_values_take_the_defaults(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    sources = [{"kind": "python", "venv_path": None, "dependency_groups": None},
               {"kind": "node", "include_dev_dependencies": None}, {"kind": "maven"}]
    assert _core.scan_project(sources=sources) == []
    assert _core.scan_project() == []


def test_project_requirements_selects_by_names(tmp_path):
    path = tmp_path / "pyproject.toml"
    path.write_text('[project]\ndependencies = ["a>=1"]\n[project.optional-dependencies]\n'
                    'dev = ["b"]\ndocs = ["c"]\n[dependency-groups]\ndev = ["d"]\n')
    assert _core.project_requirements(path) == ["a>=1"]
    assert _core.project_requirements(path, include_dev=True) == ["a>=1", "d", "b"]
    assert _core.project_requirements(str(path), include_extras=["docs"]) == ["a>=1", "c"]
    with pytest.raises(RuntimeError, match="os error 2"):
        _core.project_requirements(tmp_path / "absent.toml")


def test_scan_through_a_host_file_system():
    site = "/p/.venv/lib/python3.12/site-packages"
    host = MemoryFileSystem({
        "/p/pyproject.toml": b'[project]\ndependencies = ["tool"]\n',
        f"{site}/tool-1.dist-info/METADATA": b"Name: tool\nVersion: 1\n",
        f"{site}/tool-1.dist-info/RECORD": b"tool/skills/review/SKILL.md,,\n",
        f"{site}/tool/skills/review/SKILL.md": SKILL.encode(),
    }, dirs={"/p/skills"})
    sources = [{"kind": "python", "pyproject_toml_path": "/p/pyproject.toml", "venv_path": "/p/.venv"}]
    ((found, installed),) = _core.scan_project("/p/skills", sources, file_system=host)
    assert (found.name, found.package_name, found.package_version, installed) == ("review", "tool", "1", None)
    assert ("read_bytes", "/p/pyproject.toml") in [(call[0], str(call[1])) for call in host.calls]

    found.install_to("/p/skills", file_system=host)
    ((_, installed),) = _core.scan_project("/p/skills", sources, file_system=host)
    assert installed.package_version == "1"
    assert _core.available_dependency_skill(installed, "/p/skills", sources, file_system=host) == found
    assert _core.discover_package_source_skills(sources[0], file_system=host) == [found]


def test_link_leaving_a_node_skill_is_not_installed(tmp_path, capfd):
    secret = tmp_path / "private" / "id_key"
    secret.parent.mkdir()
    secret.write_text("PRIVATE KEY")
    package = node_package(tmp_path / "kit", "kit", "1.0.0", {
        "skills/review/SKILL.md": SKILL, "skills/review/references/guide.md": "inside"})
    skill = package / "skills" / "review"
    (skill / "key").symlink_to(secret)
    (skill / "references" / "same.md").symlink_to("guide.md")
    project = tmp_path / "project"
    project.mkdir()
    npm_install(project, package)

    (found,) = _core.discover_package_source_skills(
        {"kind": "node", "node_modules_path": str(project / "node_modules")})
    link = project / "node_modules" / "kit" / "skills" / "review" / "key"
    assert capfd.readouterr().err == f"mivora: skipping link {link} that leaves the skill directory\n"
    assert [r.relative_path.as_posix() for r in found.resources] == ["references/guide.md", "references/same.md"]

    installed = found.install_to(project / ".agents" / "skills")
    written = sorted(p.relative_to(installed.path).as_posix() for p in Path(installed.path).rglob("*"))
    assert written == ["SKILL.md", "references", "references/guide.md", "references/same.md"]


# ----- Maven artifacts


@pytest.fixture
def maven(tmp_path):
    """A pom.xml naming one artifact and the function that writes that artifact's jar."""
    repository = tmp_path / "m2"
    (tmp_path / "pom.xml").write_text(pom(dependency("com.acme", "kit", "1.0")))
    source = {"kind": "maven", "pom_xml_path": str(tmp_path / "pom.xml"), "repository_path": str(repository)}
    jar = repository / "com/acme/kit/1.0/kit-1.0.jar"

    def discover(entries=None, raw: bytes | None = None):
        jar.parent.mkdir(parents=True, exist_ok=True)
        if raw is not None:
            jar.write_bytes(raw)
        else:
            write_jar(jar, entries)
        return _core.discover_package_source_skills(source)

    discover.jar = jar
    return discover


def names(skills):
    return sorted(skill.name for skill in skills)


def test_jar_skills_with_provenance_and_resources(maven, capfd):
    skills = maven({"META-INF/": "", "skills/": "", "skills/review/": "",
                    "skills/review/SKILL.md": SKILL, "skills/review/scripts/run.sh": "echo\n",
                    ".agents/skills/lint/SKILL.md": skill_md("lint")})
    assert capfd.readouterr().err == ""
    (lint, review) = sorted(skills, key=lambda s: s.name)
    assert (review.package_name, review.package_version, review.package_ecosystem, review.source) == (
        "com.acme:kit", "1.0", "maven", "dependency")
    assert review.path is None
    assert [(r.relative_path.as_posix(), r.kind) for r in review.resources] == [("scripts/run.sh", "script")]


def symlink_entry(name: str, target: str) -> zipfile.ZipInfo:
    info = zipfile.ZipInfo(name)
    info.create_system = 3
    info.external_attr = (0o120777 << 16)
    return info


@pytest.mark.parametrize("entries, found, warnings", [
    ({"skills/../../evil/SKILL.md": SKILL, "/abs/skills/x/SKILL.md": SKILL, "skills/a//SKILL.md": SKILL,
      "skills\\win\\SKILL.md": skill_md("win")},
     ["win"], ["skipping unsafe archive entry path: skills/../../evil/SKILL.md",
               "skipping unsafe archive entry path: /abs/skills/x/SKILL.md",
               "skipping unsafe archive entry path: skills/a//SKILL.md"]),
    ({"skills/review/SKILL.md": SKILL, ".agents/skills/review/SKILL.md": SKILL, "skills/other/a.md": "x"},
     [], ["no SKILL.md found in archive skill directory skills/other; skipping",
          "ambiguous duplicate skill directory name review found in archive; both copies ignored"]),
    ({"skills/review/SKILL.md": SKILL, "skills/review/big.bin": b"\0" * (11 * 1024 * 1024)},
     ["review"], ["skipping oversized archive entry skills/review/big.bin (11534336 bytes)"]),
    ({"skills/review/SKILL.md": b"---\nname: review\ndescription: \xff\n---\n"},
     [], ["could not load skills from Maven artifact {jar} (SKILL.md in skills/review is not valid "
          "UTF-8: invalid utf-8 sequence of 1 bytes from index 30)"]),
    ({"skills/review/SKILL.md": "no frontmatter"}, [], ["could not load skills from Maven artifact {jar} ("]),
])
def test_jar_entries(maven, capfd, entries, found, warnings):
    assert names(maven(entries)) == found
    lines = capfd.readouterr().err.splitlines()
    expected = [f"mivora: {w.format(jar=maven.jar)}" for w in warnings]
    assert len(lines) == len(expected), lines
    for line, start in zip(lines, expected):
        assert line.startswith(start), line


def test_duplicates_fail_only_among_skill_entries(maven, capfd):
    with pytest.warns(UserWarning):
        def with_duplicates(meta_only: bool) -> bytes:
            path = maven.jar.parent / "dup.jar"
            path.parent.mkdir(parents=True, exist_ok=True)
            with zipfile.ZipFile(path, "w") as archive:
                archive.writestr("META-INF/LICENSE", "a")
                archive.writestr("META-INF/LICENSE", "b")
                archive.writestr("skills/review/SKILL.md", SKILL)
                if not meta_only:
                    archive.writestr("skills/review/SKILL.md", SKILL)
            return path.read_bytes()
        shaded, broken = with_duplicates(True), with_duplicates(False)
    assert names(maven(raw=shaded)) == ["review"]
    assert capfd.readouterr().err == ""
    assert maven(raw=broken) == []
    assert capfd.readouterr().err == (f"mivora: could not load skills from Maven artifact {maven.jar} "
                                      "(duplicate archive entry path: skills/review/SKILL.md)\n")


def test_symlink_entries_are_never_links(maven, capfd, tmp_path):
    path = tmp_path / "link.jar"
    with zipfile.ZipFile(path, "w") as archive:
        archive.writestr(symlink_entry("skills/review/key", "/etc/passwd"), "/etc/passwd")
        archive.writestr("skills/review/SKILL.md", SKILL)
    (review,) = maven(raw=path.read_bytes())
    assert review.resources == []
    assert capfd.readouterr().err == "mivora: skipping link archive entry skills/review/key\n"


def understated(size: int) -> bytes:
    """A jar whose one big entry claims to be 10 bytes long in both of its headers."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("skills/review/SKILL.md", SKILL)
        archive.writestr("skills/review/big.bin", b"\0" * size)
    data = bytearray(buffer.getvalue())
    for signature, offset in ((b"PK\x03\x04", 22), (b"PK\x01\x02", 24)):
        at = 0
        while (at := data.find(signature, at)) >= 0:
            name_length = struct.unpack_from("<H", data, at + (26 if signature == b"PK\x03\x04" else 28))[0]
            start = at + (30 if signature == b"PK\x03\x04" else 46)
            if bytes(data[start:start + name_length]) == b"skills/review/big.bin":
                struct.pack_into("<I", data, at + offset, 10)
            at += 4
    return bytes(data)


def test_understated_entry_never_inflates_past_the_limit(maven, capfd):
    skills = maven(raw=understated(11 * 1024 * 1024))
    for skill in skills:
        assert all(len(r.raw) <= 10 * 1024 * 1024 for r in skill.resources)
    capfd.readouterr()


@pytest.mark.parametrize("build, message", [
    (lambda z: [z.writestr(f"f{i}", "") for i in range(100001)], "archive entry count 100001 exceeds maximum 100000"),
    (lambda z: [z.writestr(f"skills/s/big{i}.bin", b"\0" * (10 * 1024 * 1024)) for i in range(51)],
     "cumulative uncompressed size "),
])
def test_archive_limits_fail_the_artifact(maven, capfd, tmp_path, build, message):
    path = tmp_path / "limit.jar"
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        build(archive)
    assert maven(raw=path.read_bytes()) == []
    err = capfd.readouterr().err
    assert err.startswith(f"mivora: could not load skills from Maven artifact {maven.jar} ({message}"), err


def test_truncated_and_foreign_jars_are_warnings(maven, capfd, tmp_path):
    path = tmp_path / "whole.jar"
    write_jar(path, {"skills/review/SKILL.md": SKILL, "skills/review/notes.md": "x" * 100000})
    assert maven(raw=path.read_bytes()[:-200]) == []
    assert maven(raw=b"not a zip at all") == []
    err = capfd.readouterr().err.splitlines()
    assert len(err) == 2 and all(line.startswith("mivora: could not load skills from Maven artifact") for line in err)


@pytest.mark.skipif(shutil.which("jar") is None, reason="no JDK")
def test_jar_made_by_the_jdk(maven, tmp_path):
    tree = tmp_path / "tree"
    (tree / "skills" / "review").mkdir(parents=True)
    (tree / "skills" / "review" / "SKILL.md").write_text(SKILL)
    out = tmp_path / "made.jar"
    subprocess.run(["jar", "cf", str(out), "-C", str(tree), "."], check=True, env=tool_env())
    assert names(maven(raw=out.read_bytes())) == ["review"]


def test_billion_laughs_pom_fails_fast(tmp_path):
    entities = "".join(f'<!ENTITY l{i} "{("&l%d;" % (i - 1)) * 10}">' for i in range(1, 15))
    (tmp_path / "pom.xml").write_text(
        f'<?xml version="1.0"?><!DOCTYPE project [<!ENTITY l0 "lol">{entities}]>'
        "<project><properties><v>&l14;</v></properties></project>")
    with pytest.raises(RuntimeError, match=r"^malformed pom.xml at position \d+: "):
        _core.discover_package_source_skills({"kind": "maven", "pom_xml_path": str(tmp_path / "pom.xml")})
