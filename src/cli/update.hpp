#pragma once

#include "cli/args.hpp"
#include "cli/context.hpp"
#include "core/util/cancellation.hpp"
#include "core/util/error.hpp"

namespace mivora::cli {

// `mivora update`: checks every installed skill of the chosen directories,
// lists the available updates and applies them after --yes or a yes answer.
// A set interrupt flag (Ctrl+C) stops the wait for the checks.
Status run_update(const UpdateArgs& args, const CommandContext& context,
                  const CancellationFlag* interrupt = nullptr);

}  // namespace mivora::cli
