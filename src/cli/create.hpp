#pragma once

#include <string>

#include "cli/args.hpp"
#include "cli/config.hpp"
#include "cli/context.hpp"
#include "core/util/error.hpp"

namespace mivora::cli {

// `mivora create`: writes a new skill into the destination directory.
Status run_create(const CreateArgs& args, const CommandContext& context);

// Creates the skill that the values describe in skills_directory and prints
// where it went; the step after the create form, or the whole plain command.
Status create_skill(const CreateArgs& values, const std::string& skills_directory,
                    const Console& console);

}  // namespace mivora::cli
