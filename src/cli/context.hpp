#pragma once

#include "cli/config.hpp"
#include "cli/console.hpp"
#include "core/util/environment.hpp"

namespace mivora::cli {

// What the driver hands every command besides its parsed options: the
// configuration loaded for this run, the environment as the run began, and
// the console the command shows its work on.
struct CommandContext {
    const Config& config;
    const Environment& environment;
    const Console& console;
};

}  // namespace mivora::cli
