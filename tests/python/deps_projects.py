"""Real dependency trees for the scan tests: a pip-made venv, npm-made node_modules, a Maven repository."""

from __future__ import annotations

import base64
import hashlib
import json
import os
import subprocess
import sys
import zipfile
from pathlib import Path


def skill_md(name: str, description: str | None = None) -> str:
    return f"---\nname: {name}\ndescription: {description or 'Skill ' + name}\n---\nBody of {name}\n"


def build_wheel(out: Path, name: str, version: str, files: dict[str, str]) -> Path:
    """A pure-Python wheel written with zipfile; pip writes the RECORD it installs from it."""
    dist = f"{name.replace('-', '_')}-{version}"
    info = f"{dist}.dist-info"
    contents = dict(files)
    contents[f"{info}/METADATA"] = f"Metadata-Version: 2.1\nName: {name}\nVersion: {version}\n"
    contents[f"{info}/WHEEL"] = "Wheel-Version: 1.0\nGenerator: tests\nRoot-Is-Purelib: true\nTag: py3-none-any\n"
    rows = []
    for path, text in contents.items():
        digest = base64.urlsafe_b64encode(hashlib.sha256(text.encode()).digest()).rstrip(b"=").decode()
        rows.append(f"{path},sha256={digest},{len(text.encode())}")
    rows.append(f"{info}/RECORD,,")
    contents[f"{info}/RECORD"] = "\n".join(rows) + "\n"
    out.mkdir(parents=True, exist_ok=True)
    wheel = out / f"{dist}-py3-none-any.whl"
    with zipfile.ZipFile(wheel, "w") as archive:
        for path, text in contents.items():
            archive.writestr(path, text)
    return wheel


def make_venv(path: Path, wheels: list[Path]) -> Path:
    subprocess.run([sys.executable, "-m", "venv", "--without-pip", str(path)], check=True)
    if wheels:
        subprocess.run([sys.executable, "-m", "pip", "--python", str(path / "bin" / "python"),
                        "install", "-q", "--no-index", "--no-deps", *map(str, wheels)],
                       check=True, capture_output=True)
    return path


def site_packages(venv: Path) -> Path:
    return next((venv / "lib").glob("python*/site-packages"))


def hand_distribution(site: Path, directory: str, metadata: str, record: str | bytes,
                      files: dict[str, str] | None = None) -> None:
    """A .dist-info written by hand for the cases pip never writes."""
    info = site / directory
    info.mkdir(parents=True)
    (info / "METADATA").write_bytes(metadata.encode() if isinstance(metadata, str) else metadata)
    (info / "RECORD").write_bytes(record.encode() if isinstance(record, str) else record)
    for relative, text in (files or {}).items():
        target = site / relative
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_text(text)


def node_package(root: Path, name: str, version: str | None, skills: dict[str, str]) -> Path:
    """A local package folder: package.json plus files (relative path -> text)."""
    root.mkdir(parents=True, exist_ok=True)
    manifest = {"name": name}
    if version is not None:
        manifest["version"] = version
    (root / "package.json").write_text(json.dumps(manifest))
    for relative, text in skills.items():
        target = root / relative
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_text(text)
    return root


SANITIZER_VARIABLES = ("LD_PRELOAD", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS")


def tool_env() -> dict[str, str]:
    """The environment for outside tools (npm, the JDK): the sanitized test pass
    preloads its runtime for mivora, and these tools' own leaks are not ours."""
    return {k: v for k, v in os.environ.items() if k not in SANITIZER_VARIABLES}


def npm_install(project: Path, *packages: Path, dev: bool = False) -> None:
    """npm's own install of local folders: offline, links into node_modules."""
    if not (project / "package.json").exists():
        (project / "package.json").write_text(json.dumps({"name": "project", "version": "1.0.0"}))
    # npm 9 packs a local folder and installs the copy unless told to link it.
    command = ["npm", "install", "--offline", "--no-audit", "--no-fund", "--ignore-scripts",
               "--install-links=false"]
    if dev:
        command.append("--save-dev")
    subprocess.run([*command, *map(str, packages)], cwd=project, check=True, capture_output=True,
                   env=tool_env())


def write_jar(path: Path, entries: dict[str, str | bytes]) -> Path:
    path.parent.mkdir(parents=True, exist_ok=True)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, content in entries.items():
            archive.writestr(name, content)
    return path


def maven_jar(repository: Path, group: str, artifact: str, version: str,
              entries: dict[str, str | bytes]) -> Path:
    folder = repository / group.replace(".", "/") / artifact / version
    return write_jar(folder / f"{artifact}-{version}.jar", entries)


def pom(dependencies: str, properties: str = "", extra: str = "") -> str:
    return ("<?xml version=\"1.0\"?>\n<project>\n"
            f"  <properties>{properties}</properties>\n"
            f"  <dependencies>{dependencies}</dependencies>\n{extra}</project>\n")


def dependency(group: str, artifact: str, version: str | None, scope: str | None = None) -> str:
    text = f"<dependency><groupId>{group}</groupId><artifactId>{artifact}</artifactId>"
    if version is not None:
        text += f"<version>{version}</version>"
    if scope is not None:
        text += f"<scope>{scope}</scope>"
    return text + "</dependency>"
