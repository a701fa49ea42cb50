from collections.abc import Mapping, Sequence
from os import PathLike
from pathlib import Path, PurePath
from typing import ClassVar, Protocol, TypeAlias, TypedDict, final

from mivora.skills import SkillResource

_PathArg = str | PathLike[str]
_ByteString = bytes | bytearray | Sequence[int]

class _Resource(Protocol):
    @property
    def relative_path(self) -> _PathArg: ...
    @property
    def kind(self) -> str: ...
    @property
    def raw(self) -> _ByteString: ...

class _FileSystem(Protocol):
    """What a host object passed as file_system must offer."""

    def read_bytes(self, path: PurePath, limit: int, /) -> _ByteString: ...
    def write_bytes(self, path: PurePath, data: bytes, /) -> object: ...
    def list_files(self, path: PurePath, /) -> Sequence[str]: ...
    def exists(self, path: PurePath, /) -> bool: ...
    def is_dir(self, path: PurePath, /) -> bool: ...
    def make_dir(self, path: PurePath, /, *, parents: bool, exist_ok: bool) -> object: ...
    def remove_tree(self, path: PurePath, /) -> object: ...
    def replace_tree(self, target: PurePath, staging: PurePath, /) -> object: ...
    def resolve(self, path: PurePath, /) -> _PathArg: ...

class _Transport(Protocol):
    """What a host object passed as transport must offer: one HTTP GET."""

    def get(self, url: str, /, *, headers: dict[str, str], params: dict[str, str]) -> bytes: ...

class _RepositoryLocation(TypedDict):
    provider: str
    base_url: str
    namespace: str
    repo: str
    path: str
    url: str
    ref: str | None

_JsonValue: TypeAlias = None | bool | int | float | str | list[_JsonValue] | dict[str, _JsonValue]

class _SkillsMpSkill(TypedDict):
    id: str
    name: str
    author: str
    description: str
    githubUrl: str
    skillUrl: str
    stars: int | None
    updatedAt: _JsonValue

class _SkillsMpPagination(TypedDict):
    page: int
    limit: int
    total: int
    totalPages: int
    hasNext: bool
    hasPrev: bool
    totalIsExact: bool | None

class _SkillsMpFilters(TypedDict):
    search: str | None
    sortBy: str | None
    category: str | None
    occupation: str | None

class _SkillsMpSearchData(TypedDict):
    skills: list[_SkillsMpSkill]
    pagination: _SkillsMpPagination
    filters: _SkillsMpFilters

class _SkillsMpAiSearchData(TypedDict):
    skills: list[_SkillsMpSkill]
    results: list[_SkillsMpSkill]

class _SkillsMpMeta(TypedDict):
    requestId: str | None
    responseTimeMs: int | None

class _SkillsMpSearchResponse(TypedDict):
    success: bool
    data: _SkillsMpSearchData
    meta: _SkillsMpMeta

class _SkillsMpAiSearchResponse(TypedDict):
    success: bool
    data: _SkillsMpAiSearchData
    meta: _SkillsMpMeta

@final
class Skill:
    __hash__: ClassVar[None]  # type: ignore[assignment]
    def __new__(
        cls,
        name: str,
        description: str,
        path: _PathArg | None = None,
        body: str = "",
        license: str | None = None,
        compatibility: str | None = None,
        metadata: dict[str, str] | None = None,
        allowed_tools: str | None = None,
        resources: list[_Resource] | tuple[_Resource, ...] | None = None,
        resource_warnings: Sequence[str] | None = None,
        source: str | None = None,
        package_name: str | None = None,
        package_version: str | None = None,
        package_ecosystem: str | None = None,
    ) -> Skill: ...
    @classmethod
    def from_text(
        cls,
        text: str,
        path: _PathArg | None = None,
        source: str | None = None,
        package_name: str | None = None,
        package_version: str | None = None,
        package_ecosystem: str | None = None,
        file_system: _FileSystem | None = None,
    ) -> Skill: ...
    @classmethod
    def from_file(
        cls,
        path: _PathArg,
        source: str | None = None,
        package_name: str | None = None,
        package_version: str | None = None,
        package_ecosystem: str | None = None,
        file_system: _FileSystem | None = None,
    ) -> Skill: ...
    @classmethod
    def from_dir(
        cls,
        path: _PathArg,
        source: str | None = None,
        package_name: str | None = None,
        package_version: str | None = None,
        package_ecosystem: str | None = None,
        file_system: _FileSystem | None = None,
    ) -> Skill: ...
    @classmethod
    def from_bundle(
        cls,
        skill_markdown: _ByteString,
        resources: list[_Resource] | tuple[_Resource, ...] | None = None,
    ) -> Skill: ...
    @property
    def name(self) -> str: ...
    @property
    def description(self) -> str: ...
    @property
    def body(self) -> str: ...
    @property
    def source(self) -> str: ...
    @property
    def license(self) -> str | None: ...
    @property
    def compatibility(self) -> str | None: ...
    @property
    def allowed_tools(self) -> str | None: ...
    @property
    def package_name(self) -> str | None: ...
    @property
    def package_version(self) -> str | None: ...
    @property
    def package_ecosystem(self) -> str | None: ...
    @property
    def repository_provider(self) -> str | None: ...
    @property
    def repository_url(self) -> str | None: ...
    @property
    def repository_commit_sha(self) -> str | None: ...
    @property
    def raw(self) -> bytes: ...
    @property
    def text(self) -> str: ...
    @property
    def metadata(self) -> dict[str, str]: ...
    @property
    def path(self) -> PurePath | None: ...
    @property
    def directory(self) -> PurePath | None: ...
    @property
    def directory_name(self) -> str: ...
    @property
    def skill_markdown_path(self) -> PurePath | None: ...
    @property
    def resources(self) -> list[SkillResource]: ...
    @property
    def scripts(self) -> list[SkillResource]: ...
    @property
    def references(self) -> list[SkillResource]: ...
    @property
    def assets(self) -> list[SkillResource]: ...
    @property
    def resource_warnings(self) -> list[str]: ...
    def get_resource(self, /, relative_path: _PathArg) -> SkillResource | None: ...
    def is_installed(self, /) -> bool: ...
    def is_dependency(self, /) -> bool: ...
    def can_update(self, /) -> bool: ...
    def is_text(self, /) -> bool: ...
    def matches(self, /, other: Skill) -> bool: ...
    def package_reference(self, /) -> str | None: ...
    def managed_metadata(self, /) -> dict[str, str]: ...
    def install_to(
        self,
        /,
        directory: _PathArg | None = None,
        skill_name: str | None = None,
        overwrite: bool = False,
        file_system: _FileSystem | None = None,
    ) -> Skill: ...
    def replace_to(
        self,
        /,
        directory: _PathArg | None = None,
        skill_name: str | None = None,
        file_system: _FileSystem | None = None,
    ) -> Skill: ...
    def __eq__(self, other: object, /) -> bool: ...
    def __ne__(self, other: object, /) -> bool: ...

def skill_from_text(
    text: str,
    path: _PathArg | None = None,
    source: str | None = None,
    package_name: str | None = None,
    package_version: str | None = None,
    package_ecosystem: str | None = None,
    file_system: _FileSystem | None = None,
) -> Skill: ...
def skill_from_file(
    path: _PathArg,
    source: str | None = None,
    package_name: str | None = None,
    package_version: str | None = None,
    package_ecosystem: str | None = None,
    file_system: _FileSystem | None = None,
) -> Skill: ...
def skill_from_dir(
    path: _PathArg,
    source: str | None = None,
    package_name: str | None = None,
    package_version: str | None = None,
    package_ecosystem: str | None = None,
    file_system: _FileSystem | None = None,
) -> Skill: ...
def skill_install_to(
    skill: Skill,
    directory: _PathArg | None = None,
    skill_name: str | None = None,
    overwrite: bool = False,
    file_system: _FileSystem | None = None,
) -> Skill: ...
def resolve_skills_directory(agent: str = "agents", global_: bool = False) -> Path: ...
def discover_installed_skills(
    directory: _PathArg | None = None, file_system: _FileSystem | None = None
) -> list[Skill]: ...
def remove_skill(
    name: str, directory: _PathArg | None = None, file_system: _FileSystem | None = None
) -> Skill: ...
def parse_repository_location(
    repository_url: str, provider: str | None = None
) -> _RepositoryLocation: ...
def discover_repository_skills(
    repository_url: str, transport: _Transport, provider: str | None = None
) -> list[Skill]: ...
def repository_versions_match(installed: Skill, available: Skill) -> bool: ...
def available_repository_update(installed: Skill, discovered: Sequence[Skill]) -> Skill | None: ...
def discover_package_source_skills(
    source: Mapping[str, object], file_system: _FileSystem | None = None
) -> list[Skill]: ...
def scan_project(
    directory: _PathArg | None = None,
    sources: list[Mapping[str, object]] | None = None,
    file_system: _FileSystem | None = None,
) -> list[tuple[Skill, Skill | None]]: ...
def available_dependency_skill(
    installed: Skill,
    directory: _PathArg | None = None,
    sources: list[Mapping[str, object]] | None = None,
    file_system: _FileSystem | None = None,
) -> Skill | None: ...
def project_requirements(
    pyproject_toml_path: _PathArg | None = None,
    include_dev: bool = False,
    include_extras: Sequence[str] | None = None,
    file_system: _FileSystem | None = None,
) -> list[str]: ...
def skillsmp_search(
    q: str,
    page: int | None = None,
    limit: int | None = None,
    sort_by: str | None = None,
    category: str | None = None,
    occupation: str | None = None,
    base_url: str | None = None,
    api_key: str | None = None,
    proxy: str | None = None,
) -> _SkillsMpSearchResponse: ...
def skillsmp_ai_search(
    q: str, base_url: str | None = None, api_key: str | None = None, proxy: str | None = None
) -> _SkillsMpAiSearchResponse: ...
def run_cli(args: Sequence[str]) -> int: ...

