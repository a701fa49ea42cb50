#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/skill/skill.hpp"

namespace mivora::skill {

// Why an in-memory bundle was refused. code is one of "invalid_utf8",
// "invalid_frontmatter", "invalid_field", "invalid_resource_path",
// "duplicate_resource_path"; path is "SKILL.md" or a resource's path.
struct BundleError {
    std::string code;
    std::string message;
    std::string path;
    std::optional<std::string> field;

    bool operator==(const BundleError&) const = default;
};

// A complete skill handed over in memory: the SKILL.md bytes and the
// resources with the kinds the caller gives them. The first failed check wins.
std::expected<Skill, BundleError> load_skill_bundle(std::string_view document,
                                                    std::vector<Resource> resources);

}  // namespace mivora::skill
