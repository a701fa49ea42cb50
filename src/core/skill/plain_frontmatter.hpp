#pragma once

#include <optional>
#include <string_view>

#include "core/skill/frontmatter.hpp"

namespace mivora::skill {

// Reads the frontmatter that nearly every skill has: one "key: value" line
// per entry with plain ASCII values, and at most a "metadata:" block one
// level deep. The YAML reader costs far more than everything else in loading
// a skill, and for this form its result is known without it. Anything else,
// however small the doubt, gives nothing and goes to the YAML reader.
std::optional<Frontmatter> read_plain_frontmatter(std::string_view text);

}  // namespace mivora::skill
