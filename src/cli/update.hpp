#pragma once

#include "cli/args.hpp"
#include "cli/context.hpp"
#include "core/util/cancellation.hpp"
#include "core/util/error.hpp"

namespace mivora::cli {

// `mivora update`: checks every installed skill of the chosen directories,
// lists the available updates and applies them after --yes or a yes answer.
// Ctrl+C (the console's cancellation flag) stops the wait for the checks
// and the transfers in flight.
Status run_update(const UpdateArgs& args, const CommandContext& context);

}  // namespace mivora::cli
