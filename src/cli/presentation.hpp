#pragma once

#include <string>
#include <vector>

#include "core/skill/skill.hpp"

namespace mivora::cli {

// Where a skill comes from, in one line: the item subtitle of every skill list.
std::string skill_source_line(const skill::Skill& skill);

// The general lines of a skill's details pane; screens add their own around them.
std::vector<std::string> skill_detail_lines(const skill::Skill& skill);

}  // namespace mivora::cli
