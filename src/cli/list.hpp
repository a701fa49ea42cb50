#pragma once

#include <string>

#include "cli/args.hpp"
#include "cli/config.hpp"
#include "cli/context.hpp"
#include "cli/context.hpp"
#include "core/skill/skill.hpp"
#include "core/util/error.hpp"

namespace mivora::cli {

// `mivora list`: the installed skills of one skills directory.
Status run_list(const ListArgs& args, const CommandContext& context);

// `mivora remove`: deletes one installed skill, found by directory name or
// else by its only frontmatter name.
Status run_remove(const RemoveArgs& args, const CommandContext& context);

// What the plain listings show in brackets: the provider of a repository
// skill ("repository" when it names none), else the source itself.
std::string kind_label(const skill::Skill& skill);

}  // namespace mivora::cli
