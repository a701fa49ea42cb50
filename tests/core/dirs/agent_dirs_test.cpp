/*
 * Tests the agent table. agent_name and parse_agent_name map each Agent to and from its exact
 * lowercase name, agent_colour gives its colour, and agent_directory gives its skills directory
 * for the local and global scopes. kAgents fixes the agents' order, and agent_of_directory infers
 * the owning agent from path text. The DirsEnvironment base supplies env() with /home/tester as
 * home, and set() changes what it reports for the rest of the test.
 */
#include "core/dirs/agent_dirs.hpp"

#include <optional>
#include <string>

#include "dirs/environment.hpp"

namespace mivora::dirs {
namespace {

struct AgentCase {
    Agent agent;
    std::string name;
    Colour colour;
    // Expected as written, relative to the project, in both environments.
    std::string local;
    std::string global;  // below the home directory
};

class AgentTable : public DirsEnvironment,
                   public ::testing::WithParamInterface<AgentCase> {};

TEST_P(AgentTable, NamesColoursAndDirectories) {
    const AgentCase& c = GetParam();
    EXPECT_EQ(agent_name(c.agent), c.name);
    ASSERT_TRUE(parse_agent_name(c.name));
    EXPECT_EQ(*parse_agent_name(c.name), c.agent);
    EXPECT_EQ(agent_colour(c.agent), c.colour);

    auto local = agent_directory(c.agent, Scope::local, env());
    ASSERT_TRUE(local);
    EXPECT_EQ(*local, c.local);
    auto global = agent_directory(c.agent, Scope::global, env());
    ASSERT_TRUE(global);
    EXPECT_EQ(*global, "/home/tester/" + c.global);

    // Without a home only the global directory fails.
    set({std::nullopt, std::nullopt, {}});
    ASSERT_TRUE(agent_directory(c.agent, Scope::local, env()));
    EXPECT_EQ(*agent_directory(c.agent, Scope::local, env()), c.local);
    auto homeless = agent_directory(c.agent, Scope::global, env());
    ASSERT_FALSE(homeless);
    EXPECT_EQ(homeless.error().message(), "could not determine the user home directory");
}

INSTANTIATE_TEST_SUITE_P(
    Agents, AgentTable,
    ::testing::Values(
        AgentCase{Agent::agents, "agents", Colour::green, ".agents/skills", ".agents/skills"},
        AgentCase{Agent::claude, "claude", Colour::yellow, ".claude/skills", ".claude/skills"},
        AgentCase{Agent::codex, "codex", Colour::cyan, ".codex/skills", ".codex/skills"},
        AgentCase{Agent::copilot, "copilot", Colour::blue, ".github/skills", ".copilot/skills"}),
    [](const auto& info) { return info.param.name; });

TEST(AgentOrder, FollowsFlagOrder) {
    ASSERT_EQ(kAgents.size(), 4u);
    EXPECT_EQ(agent_name(kAgents[0]), "agents");
    EXPECT_EQ(agent_name(kAgents[1]), "claude");
    EXPECT_EQ(agent_name(kAgents[2]), "codex");
    EXPECT_EQ(agent_name(kAgents[3]), "copilot");
}

class UnknownAgentName : public ::testing::TestWithParam<std::string> {};

TEST_P(UnknownAgentName, IsRefused) {
    auto agent = parse_agent_name(GetParam());
    ASSERT_FALSE(agent);
    EXPECT_EQ(agent.error().message(), "agent must be one of: agents, claude, codex, copilot");
}

// Names must match exactly: a different case, a leading space, a near name or a trailing NUL byte
// all fail, and the message lists the four valid names.
INSTANTIATE_TEST_SUITE_P(Names, UnknownAgentName,
                         ::testing::Values("", "Claude", "agent", "github", " codex",
                                           std::string("claude\0", 7)));

struct OwnerCase {
    std::string text;
    std::optional<Agent> expected;
};

class AgentOfDirectory : public ::testing::TestWithParam<OwnerCase> {};

TEST_P(AgentOfDirectory, InfersFromTheText) {
    EXPECT_EQ(agent_of_directory(GetParam().text), GetParam().expected) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, AgentOfDirectory,
    ::testing::Values(
        OwnerCase{"~/.agents/skills", Agent::agents}, OwnerCase{".agents/skills", Agent::agents},
        OwnerCase{"~/.claude/skills", Agent::claude}, OwnerCase{"/srv/.codex/x", Agent::codex},
        OwnerCase{"~/.copilot/skills", Agent::copilot},
        OwnerCase{"/opt/.github/skills", Agent::copilot},
        OwnerCase{".github/skills-extra", Agent::copilot},
        // agents wins over every other agent, whatever the position.
        OwnerCase{"~/.agents/.claude/skills", Agent::agents},
        OwnerCase{"/x/.claude/y/.agents/z", Agent::agents},
        OwnerCase{"/x/.codex/y/.claude/z", Agent::claude},
        // The separator after the agent's directory is required.
        OwnerCase{"~/.agents", std::nullopt}, OwnerCase{".claude", std::nullopt},
        OwnerCase{".github/workflows", std::nullopt}, OwnerCase{"tools/skill-dir", std::nullopt},
        OwnerCase{"~/my.agentsx/skills", std::nullopt}, OwnerCase{"", std::nullopt}));

}  // namespace
}  // namespace mivora::dirs
