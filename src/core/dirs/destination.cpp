/*
 * Turns destination options into one skills directory. Flag conflicts are checked first; then the
 * explicit directory, the flagged agent directory or the default is chosen, in that order.
 */
#include "core/dirs/destination.hpp"

#include "core/dirs/default_directory.hpp"
#include "core/dirs/tilde.hpp"

namespace mivora::dirs {
namespace {

// MIVORA_DEFAULT_DIRECTORY made absolute, or the relative default.
Result<std::string> default_destination(const Environment& environment) {
    if (auto configured = default_directory_override(environment)) {
        return absolute_directory(*configured, environment);
    }
    return std::string(kDefaultDirectory);
}

}  // namespace

Result<std::optional<std::pair<Agent, Scope>>> flagged_agent(const DestinationArgs& args) {
    if (args.local && args.global) return fail("use either --local or --global");
    // Counting the agent flags catches any two at once. A lone --global or --local still counts as
    // a flag and selects the agents directory.
    const int agents = int{args.claude} + int{args.codex} + int{args.copilot};
    if (agents > 1) return fail("use only one of --claude, --codex, or --copilot");
    if (!args.local && !args.global && agents == 0) return std::nullopt;

    Agent agent = Agent::agents;
    if (args.claude) agent = Agent::claude;
    if (args.codex) agent = Agent::codex;
    if (args.copilot) agent = Agent::copilot;
    // With no scope flag the scope is local, so a lone --claude gives claude local.
    return std::pair{agent, args.global ? Scope::global : Scope::local};
}

Result<std::string> resolve_destination(const DestinationArgs& args,
                                        const Environment& environment) {
    // An explicit directory wins before any flag check, so conflicting flags given beside it are
    // not reported here.
    if (args.directory) return absolute_directory(*args.directory, environment);
    auto flagged = flagged_agent(args);
    if (!flagged) return std::unexpected(flagged.error());
    if (!*flagged) return default_destination(environment);

    const auto [agent, scope] = **flagged;
    auto directory = agent_directory(agent, scope, environment);
    if (!directory) return directory;
    return absolute_directory(*directory, environment);
}

Result<std::string> resolve_skills_directory(std::string_view agent_name, bool global,
                                             const Environment& environment) {
    auto agent = parse_agent_name(agent_name);
    if (!agent) return std::unexpected(agent.error());
    // Only the agents local case goes through default_destination, so MIVORA_DEFAULT_DIRECTORY
    // applies there alone. Other local paths stay relative, and global ones are joined onto home
    // but not made absolute further.
    if (*agent == Agent::agents && !global) return default_destination(environment);
    return agent_directory(*agent, global ? Scope::global : Scope::local, environment);
}

}  // namespace mivora::dirs
