#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/dirs/agent_dirs.hpp"
#include "core/util/environment.hpp"
#include "core/util/error.hpp"

namespace mivora::dirs {

// Where skills go or come from: an explicit directory and the agent and scope
// flags, as a command's destination options give them. Any combination is
// accepted here; conflicts are reported when the destination is resolved.
struct DestinationArgs {
    std::optional<std::string> directory;
    bool local = false;
    bool global = false;
    bool claude = false;
    bool codex = false;
    bool copilot = false;

    bool operator==(const DestinationArgs&) const = default;
};

// The agent and scope the flags name, when any flag is given, after the
// conflict checks ("use either --local or --global", then "use only one of
// --claude, --codex, or --copilot"). The directory is not looked at.
Result<std::optional<std::pair<Agent, Scope>>> flagged_agent(const DestinationArgs& args);

// The one skills directory the options name: the explicit directory made
// absolute; else the flagged agent directory made absolute; else
// MIVORA_DEFAULT_DIRECTORY made absolute when set; else the relative
// ".agents/skills", left relative on purpose.
Result<std::string> resolve_destination(const DestinationArgs& args,
                                        const Environment& environment);

// The directory the host function of the same name returns. Local results
// stay relative except MIVORA_DEFAULT_DIRECTORY, which is made absolute.
Result<std::string> resolve_skills_directory(std::string_view agent_name, bool global,
                                             const Environment& environment);

}  // namespace mivora::dirs
