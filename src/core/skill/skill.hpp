#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/repository_provider.hpp"
#include "core/skill/document.hpp"
#include "core/util/error.hpp"

namespace mivora::skill {

// One file of a skill besides SKILL.md.
struct Resource {
    std::string relative_path;  // "/"-separated, relative to the skill directory
    std::string kind;           // "script", "reference", "asset" or "other"
    std::string raw;            // bytes

    bool operator==(const Resource&) const = default;
};

inline constexpr std::string_view kSourceUnknown = "unknown";
inline constexpr std::string_view kSourceDependency = "dependency";
inline constexpr std::string_view kSourceRepository = "repository";

// The metadata keys through which an installed skill records its origin.
inline constexpr std::string_view kMetaSource = "mivora-source";
inline constexpr std::string_view kMetaPackageName = "mivora-package-name";
inline constexpr std::string_view kMetaPackageVersion = "mivora-package-version";
inline constexpr std::string_view kMetaPackageEcosystem = "mivora-package-ecosystem";
inline constexpr std::string_view kMetaRepositoryProvider = "mivora-repository-provider";
inline constexpr std::string_view kMetaRepositoryUrl = "mivora-repository-url";
inline constexpr std::string_view kMetaRepositoryCommitSha = "mivora-repository-commit-sha";
inline constexpr std::array<std::string_view, 7> kManagedMetadataKeys = {
    kMetaSource,           kMetaPackageName,   kMetaPackageVersion,      kMetaPackageEcosystem,
    kMetaRepositoryProvider, kMetaRepositoryUrl, kMetaRepositoryCommitSha};

struct Skill {
    std::string name{};
    std::string description{};
    std::string body{};
    std::string raw{};  // bytes
    std::vector<Resource> resources{};
    std::vector<std::string> resource_warnings{};
    std::string source{kSourceUnknown};
    std::optional<std::string> path{};  // the skill directory, never SKILL.md itself
    std::optional<std::string> license{};
    std::optional<std::string> compatibility{};
    std::optional<std::string> allowed_tools{};
    std::optional<std::string> package_name{};
    std::optional<std::string> package_version{};
    std::optional<std::string> repository_url{};
    std::optional<std::string> repository_commit_sha{};
    std::optional<std::string> package_ecosystem{};
    std::map<std::string, std::string> metadata{};
    std::optional<RepositoryProvider> repository_provider{};
    // Frontmatter entries the record does not read, written back as they came.
    std::vector<KeptEntry> kept_entries{};
    std::vector<KeptEntry> kept_metadata{};

    bool operator==(const Skill&) const = default;
};

// Provenance supplied by whoever found the skill; a given value wins over the
// managed metadata key of the document.
struct Provenance {
    std::optional<std::string> source{};
    std::optional<std::string> package_name{};
    std::optional<std::string> package_version{};
    std::optional<std::string> package_ecosystem{};
    std::optional<RepositoryProvider> repository_provider{};
    std::optional<std::string> repository_url{};
    std::optional<std::string> repository_commit_sha{};
};

// Resolves provenance and fills the record; resources and warnings start empty.
Skill build_skill(ParsedDocument fields, std::string raw, std::optional<std::string> path,
                  const Provenance& provenance = {});

// parse_skill_text followed by build_skill with the text as raw.
Result<Skill> skill_from_text(std::string_view text, std::optional<std::string> path = std::nullopt,
                              const Provenance& provenance = {});

// The record's metadata with its provenance fields written over the managed keys.
std::map<std::string, std::string> managed_metadata(const Skill& skill);

// "name", "name@version" (node), "name:version" (maven) or "name==version".
std::optional<std::string> package_reference(const Skill& skill);

// Whether two records stand for the same skill (an installed copy and a candidate).
bool matches(const Skill& skill, const Skill& other);

bool is_installed(const Skill& skill);
bool is_dependency(const Skill& skill);
bool can_update(const Skill& skill);
bool is_text(const Skill& skill);

// The last component of path when it is a usable name, else the skill's name.
std::string directory_name(const Skill& skill);

// path joined with "SKILL.md" in the separator style of the path.
std::optional<std::string> skill_markdown_path(const Skill& skill);

}  // namespace mivora::skill
