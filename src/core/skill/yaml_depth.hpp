#pragma once

#include <string_view>

namespace mivora::skill {

// Frontmatter nested deeper than this is refused before the YAML reader sees
// it: the reader recurses once per level, and skills are parsed on threads
// with small stacks.
inline constexpr int kMaxFrontmatterDepth = 64;

// An upper bound of the nesting depth the YAML reader would recurse through
// for text, cheap enough to run before every reading.
int estimate_yaml_depth(std::string_view text);

}  // namespace mivora::skill
