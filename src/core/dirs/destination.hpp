#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/dirs/agent_dirs.hpp"
#include "core/util/error.hpp"

namespace mivora::dirs {

// The destination options of a command: an explicit directory and the
// agent and scope flags. Combinations are checked when they are resolved.
struct DestinationFlags {
    std::optional<std::string> directory;
    bool local = false;
    bool global = false;
    bool claude = false;
    bool codex = false;
    bool copilot = false;
};

// The agent and scope the flags name, when any flag is given, after the
// conflict checks ("use either --local or --global", then "use only one of
// --claude, --codex, or --copilot"). The directory is not looked at.
Result<std::optional<std::pair<Agent, Scope>>> flagged_agent(const DestinationFlags& flags);

// The one skills directory the options name: the explicit directory made
// absolute; else the flagged agent directory made absolute; else
// MIVORA_DEFAULT_DIRECTORY made absolute when set; else the relative
// ".agents/skills", left relative on purpose.
Result<std::string> resolve_destination(const DestinationFlags& flags);

// The directory the host function of the same name returns. Local results
// stay relative except MIVORA_DEFAULT_DIRECTORY, which is made absolute.
Result<std::string> resolve_skills_directory(std::string_view agent_name, bool global);

}  // namespace mivora::dirs
