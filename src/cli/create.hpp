#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "cli/args.hpp"
#include "cli/config.hpp"
#include "cli/context.hpp"
#include "core/skill/skill.hpp"
#include "core/util/error.hpp"

namespace mivora::cli {

// `mivora create`: writes a new skill into the destination directory.
Status run_create(const CreateArgs& args, const CommandContext& context);

// The body of a new skill when no instructions are given.
inline constexpr std::string_view kDefaultCreateBody =
    "# Instructions\n\nDescribe the procedure this skill should follow.";

// KEY=VALUE texts split at their first "=", untrimmed; a later key wins.
Result<std::map<std::string, std::string>> parse_metadata(const std::vector<std::string>& entries);

// The record the values describe (an absent name or description is empty),
// not yet validated.
Result<skill::Skill> create_record(const CreateArgs& values);

// Creates the skill that the values describe in skills_directory and prints
// where it went; the step after the create form, or the whole plain command.
Status create_skill(const CreateArgs& values, const std::string& skills_directory,
                    const Console& console);

}  // namespace mivora::cli
