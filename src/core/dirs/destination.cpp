#include "core/dirs/destination.hpp"

#include "core/dirs/default_directory.hpp"
#include "core/dirs/tilde.hpp"

namespace mivora::dirs {
namespace {

// MIVORA_DEFAULT_DIRECTORY made absolute, or the relative default.
Result<std::string> default_destination() {
    if (auto configured = default_directory_override()) return absolute_directory(*configured);
    return std::string(kDefaultDirectory);
}

}  // namespace

Result<std::optional<std::pair<Agent, Scope>>> flagged_agent(const DestinationFlags& flags) {
    if (flags.local && flags.global) return fail("use either --local or --global");
    const int agents = int{flags.claude} + int{flags.codex} + int{flags.copilot};
    if (agents > 1) return fail("use only one of --claude, --codex, or --copilot");
    if (!flags.local && !flags.global && agents == 0) return std::nullopt;

    Agent agent = Agent::agents;
    if (flags.claude) agent = Agent::claude;
    if (flags.codex) agent = Agent::codex;
    if (flags.copilot) agent = Agent::copilot;
    return std::pair{agent, flags.global ? Scope::global : Scope::local};
}

Result<std::string> resolve_destination(const DestinationFlags& flags) {
    if (flags.directory) return absolute_directory(*flags.directory);
    auto flagged = flagged_agent(flags);
    if (!flagged) return std::unexpected(flagged.error());
    if (!*flagged) return default_destination();

    const auto [agent, scope] = **flagged;
    auto directory = agent_directory(agent, scope);
    if (!directory) return directory;
    return absolute_directory(*directory);
}

Result<std::string> resolve_skills_directory(std::string_view agent_name, bool global) {
    auto agent = parse_agent_name(agent_name);
    if (!agent) return std::unexpected(agent.error());
    if (*agent == Agent::agents && !global) return default_destination();
    return agent_directory(*agent, global ? Scope::global : Scope::local);
}

}  // namespace mivora::dirs
