#pragma once

#include <optional>
#include <vector>

#include "core/skill/skill.hpp"
#include "core/util/error.hpp"

namespace mivora::providers {

// Same provider, same source URL and the same, present commit.
bool repository_versions_match(const skill::Skill& installed, const skill::Skill& available);

// The first discovered record that matches the installed one, unless it has
// the installed version; "repository source not found" when none matches.
Result<std::optional<skill::Skill>> available_repository_update(
    const skill::Skill& installed, const std::vector<skill::Skill>& discovered);

}  // namespace mivora::providers
