#pragma once

#include "cli/config.hpp"
#include "core/util/environment.hpp"

namespace mivora::cli {

// What the driver hands every command besides its parsed options: the
// configuration loaded for this run and the environment as the run began.
struct CommandContext {
    const Config& config;
    const Environment& environment;
};

}  // namespace mivora::cli
