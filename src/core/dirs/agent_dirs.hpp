#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/util/environment.hpp"
#include "core/util/error.hpp"

namespace mivora::dirs {

// The agents whose skills directories mivora knows, in the order used for
// flags, labels and colours. `agents` is the agent-neutral directory.
enum class Agent { agents, claude, codex, copilot };

inline constexpr std::array<Agent, 4> kAgents = {Agent::agents, Agent::claude, Agent::codex,
                                                 Agent::copilot};

// local: relative to the working directory; global: in the home directory.
enum class Scope { local, global };

// The basic named terminal colours that directory labels are drawn in.
enum class Colour { green, yellow, cyan, blue, white };

std::string_view agent_name(Agent agent);
std::string_view scope_name(Scope scope);
std::string_view colour_name(Colour colour);

// The agent with exactly this name, or the error
// "agent must be one of: agents, claude, codex, copilot".
Result<Agent> parse_agent_name(std::string_view name);

Colour agent_colour(Agent agent);

// The agent's directory below the working directory (local) or the home
// directory (global), as a path relative to that base. Copilot keeps its
// project skills under .github but its own under .copilot.
std::string_view agent_relative_directory(Agent agent, Scope scope);

// For local the relative path unchanged; for global the home directory
// joined with it, failing only when there is no home directory.
Result<std::string> agent_directory(Agent agent, Scope scope, const Environment& environment);

// The agent a configured directory text belongs to, by what it contains after
// its leading "~/"s; `agents` wins over the others.
std::optional<Agent> agent_of_directory(std::string_view text);

}  // namespace mivora::dirs
