#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/fs/file_system.hpp"
#include "core/skill/skill.hpp"
#include "core/util/error.hpp"

namespace mivora::skill {

// How deep resource collection descends where the file system cannot tell
// whether a directory is already on the current path.
inline constexpr int kMaxResourceDepth = 32;

// Every resource walk stays within the bounds of a repository archive, so
// that a link to a large tree (data -> /usr/lib) or a lattice of links that
// reach the same directories again and again cannot make loading huge.
// Entries count every name met, directories included; bytes count the files
// taken as resources.
inline constexpr std::uint64_t kMaxResourceEntries = 100000;
inline constexpr std::uint64_t kMaxResourceBytes = 524288000;  // 500 MiB

// Whether a walk reads the resources' bytes, or only finds their paths and
// kinds (and their sizes, for the bounds), leaving `raw` empty: enough to
// list skills, never to install them.
enum class ResourceContents { Load, PathsOnly };

// "script", "reference", "asset" or "other", from the first path component.
std::string resource_kind(std::string_view relative_path);

// Fails with "invalid relative resource path: {path}".
Status validate_resource_path(std::string_view relative_path);

// Fails with "skill resources exceed maximum {} entries" or "... {} bytes"
// when the resources lie beyond the walk's bounds.
Status check_resource_bounds(const std::vector<Resource>& resources);

// The resources below a skill directory, in traversal order, with the
// warnings met. A listing or type test that fails ends the walk early:
// `failure` holds its error and the resources found before it stay. A walk
// beyond the bounds fails as a whole.
struct ResourceCollection {
    std::vector<Resource> resources;
    std::vector<std::string> warnings;
    std::optional<Error> failure;
};
Result<ResourceCollection> collect_resources(fs::FileSystem& fs, const std::string& root,
                                             ResourceContents contents = ResourceContents::Load);

// Parses text and, when path is given, attaches the skill directory (path
// itself, or its parent when it names a SKILL.md) and its resources.
Result<Skill> load_skill_text(fs::FileSystem& fs, std::string_view text,
                              std::optional<std::string> path,
                              const Provenance& provenance = {},
                              ResourceContents contents = ResourceContents::Load);
Result<Skill> load_skill_file(fs::FileSystem& fs, const std::string& path,
                              const Provenance& provenance = {},
                              ResourceContents contents = ResourceContents::Load);
// Fails with "entity not found" when directory is missing or has no SKILL.md.
Result<Skill> load_skill_directory(fs::FileSystem& fs, const std::string& directory,
                                   const Provenance& provenance = {},
                                   ResourceContents contents = ResourceContents::Load);

// The first resource whose relative path is exactly relative_path.
const Resource* get_resource(const Skill& skill, std::string_view relative_path);

// The resources of one kind, in record order.
std::vector<Resource> resources_of_kind(const Skill& skill, std::string_view kind);

}  // namespace mivora::skill
