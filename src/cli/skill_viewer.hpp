#pragma once

#include "cli/tui/screen.hpp"
#include "core/skill/skill.hpp"
#include "core/util/error.hpp"

namespace mivora::cli {

// The file viewer over a skill's SKILL.md (its raw text, or the rendered
// record when there is none) and every resource, titled with its name.
Status view_skill_files(tui::TerminalScreen& screen, const skill::Skill& skill);

}  // namespace mivora::cli
