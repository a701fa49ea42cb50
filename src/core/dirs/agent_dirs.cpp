/*
 * Maps each agent to its name, colour and skills directory, and maps a name or a configured
 * directory text back to an agent. agent_directory builds on agent_relative_directory: local paths
 * stay relative, and global ones are joined onto the home directory. Each switch covers every
 * enumerator, so the return after it is reached only for a value outside the enum.
 */
#include "core/dirs/agent_dirs.hpp"

#include "core/dirs/home.hpp"
#include "core/dirs/path_text.hpp"

namespace mivora::dirs {

std::string_view agent_name(Agent agent) {
    switch (agent) {
        case Agent::agents: return "agents";
        case Agent::claude: return "claude";
        case Agent::codex: return "codex";
        case Agent::copilot: return "copilot";
    }
    return "agents";
}

std::string_view scope_name(Scope scope) { return scope == Scope::global ? "global" : "local"; }

std::string_view colour_name(Colour colour) {
    switch (colour) {
        case Colour::green: return "green";
        case Colour::yellow: return "yellow";
        case Colour::cyan: return "cyan";
        case Colour::blue: return "blue";
        case Colour::white: return "white";
    }
    return "white";
}

Result<Agent> parse_agent_name(std::string_view name) {
    // Matching is exact and case-sensitive over kAgents, so "Claude" fails.
    for (Agent agent : kAgents) {
        if (agent_name(agent) == name) return agent;
    }
    return fail("agent must be one of: agents, claude, codex, copilot");
}

Colour agent_colour(Agent agent) {
    switch (agent) {
        case Agent::agents: return Colour::green;
        case Agent::claude: return Colour::yellow;
        case Agent::codex: return Colour::cyan;
        case Agent::copilot: return Colour::blue;
    }
    return Colour::white;
}

std::string_view agent_relative_directory(Agent agent, Scope scope) {
    switch (agent) {
        case Agent::agents: return ".agents/skills";
        case Agent::claude: return ".claude/skills";
        case Agent::codex: return ".codex/skills";
        // Copilot is the only agent whose directory depends on the scope.
        case Agent::copilot: return scope == Scope::global ? ".copilot/skills" : ".github/skills";
    }
    return ".agents/skills";
}

Result<std::string> agent_directory(Agent agent, Scope scope, const Environment& environment) {
    const std::string_view relative = agent_relative_directory(agent, scope);
    // Local paths return before the home directory is looked up, so a missing HOME fails only
    // global requests.
    if (scope == Scope::local) return std::string(relative);
    auto home = home_directory(environment);
    if (!home) return std::unexpected(home.error());
    return join_path(*home, relative);
}

std::optional<Agent> agent_of_directory(std::string_view text) {
    while (text.starts_with("~/")) text.remove_prefix(2);
    const auto contains = [&](std::string_view part) {
        return text.find(part) != std::string_view::npos;
    };
    // The checks run in this order and match anywhere in the text, so "/x/.agents/.claude/skills"
    // is agents. ".github/skills" has no trailing slash, so "repo/.github/skills" is copilot.
    if (contains(".agents/")) return Agent::agents;
    if (contains(".claude/")) return Agent::claude;
    if (contains(".codex/")) return Agent::codex;
    if (contains(".copilot/") || contains(".github/skills")) return Agent::copilot;
    return std::nullopt;
}

}  // namespace mivora::dirs
