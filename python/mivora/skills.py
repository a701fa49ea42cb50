"""Host-side value types that the native core creates and raises."""

from __future__ import annotations

from dataclasses import dataclass
from pathlib import PurePosixPath


@dataclass(frozen=True, kw_only=True)
class SkillResource:
    """One file of a skill besides SKILL.md."""

    relative_path: PurePosixPath
    kind: str
    raw: bytes


class SkillBundleError(Exception):
    """Raised by Skill.from_bundle when a bundle is rejected."""

    code: str | None = None
    path: str | None = None
    field: str | None = None
