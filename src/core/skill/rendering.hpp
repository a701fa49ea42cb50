#pragma once

#include <map>
#include <string>
#include <string_view>

#include "core/util/error.hpp"

namespace mivora::skill {

struct Skill;

// The value bare, or as a JSON-escaped double-quoted string when it needs quoting.
std::string quote_scalar(std::string_view value);

// The SKILL.md text of a record; `extra_metadata` is laid over its metadata.
std::string render_skill_text(const Skill& skill,
                              const std::map<std::string, std::string>& extra_metadata = {});

// render_skill_text checked to read back: every frontmatter value comes back
// as written (trailing newlines aside, which the reader drops), quoting every
// value when the usual form would not. Errors: "skill document would not read
// back: {reason}", "skill document would not read back unchanged: {field}".
Result<std::string> render_checked_skill_text(
    const Skill& skill, const std::map<std::string, std::string>& extra_metadata = {});

}  // namespace mivora::skill
