/*
 * Table-driven tests for resolve_destination and resolve_skills_directory. Each row loads a
 * snapshot of HOME, USERPROFILE and MIVORA_DEFAULT_DIRECTORY into the DirsEnvironment fixture,
 * resolves, and compares the result with an expected text whose {home} and {cwd} placeholders are
 * filled from the fixture. An expected text that starts with "error: " names the failure instead,
 * and the rest of it must equal the error message. The rows pin down precedence: an explicit
 * directory beats every flag and the default variable, flags beat the variable, and scope
 * conflicts are reported before agent conflicts.
 */
#include "core/dirs/destination.hpp"

#include <optional>
#include <string>

#include "dirs/environment.hpp"

namespace mivora::dirs {
namespace {

// One row of the resolve_destination table; name becomes the gtest case name, so it must be unique
// and made only of letters, digits and underscores.
struct DestinationCase {
    std::string name;
    DestinationArgs flags;
    Variables variables;
    std::string expected;  // with {home} and {cwd}; "error: ..." for a failure
};

// Builds flags with no explicit directory; the table passes 0 and 1, which convert to bool. The
// braces rely on the positional member order of DestinationArgs, with directory first.
DestinationArgs flags(bool local, bool global, bool claude, bool codex, bool copilot) {
    return {std::nullopt, local, global, claude, codex, copilot};
}

// Sets the explicit directory on top of a set of flags, so a row can show the directory overriding
// conflicting flags; with defaults to no flags at all.
DestinationArgs directory(std::string text, DestinationArgs with = {}) {
    with.directory = std::move(text);
    return with;
}

// Expected failures in the "error: " form that DestinationCase.expected uses; the home message is
// the same text home_test and tilde_test assert.
constexpr const char* kNoHome = "error: could not determine the user home directory";
constexpr const char* kScopes = "error: use either --local or --global";
constexpr const char* kAgents = "error: use only one of --claude, --codex, or --copilot";

// kHome sets only HOME; kNoHomeVars leaves all three variables unset, so any rule that needs a
// home fails.
const Variables kHome{"/home/tester", std::nullopt, std::nullopt};
const Variables kNoHomeVars{std::nullopt, std::nullopt, std::nullopt};
// Copies base and sets its default directory; for example, with_default("/env") is
// HOME=/home/tester plus MIVORA_DEFAULT_DIRECTORY=/env.
Variables with_default(std::optional<std::string> value, Variables base = kHome) {
    base.default_directory = std::move(value);
    return base;
}

class ResolveDestination : public DirsEnvironment,
                           public ::testing::WithParamInterface<DestinationCase> {};

TEST_P(ResolveDestination, NamesOneDirectory) {
    const DestinationCase& c = GetParam();
    set(c.variables);
    // env() supplies the fixture's snapshot rather than the process environment, so the outcome
    // depends only on c.variables and the temporary working directory.
    auto resolved = resolve_destination(c.flags, env());
    if (c.expected.starts_with("error: ")) {
        ASSERT_FALSE(resolved) << *resolved;
        // substr(7) drops the seven characters of "error: ", leaving the bare message.
        EXPECT_EQ(resolved.error().message(), c.expected.substr(7));
    } else {
        ASSERT_TRUE(resolved) << resolved.error().message();
        // expand fills {home} with /home/tester, so rows whose home comes from elsewhere, such as
        // GlobalFromUserProfile, spell their path out in full.
        EXPECT_EQ(*resolved, expand(c.expected));
    }
}

// With no flag and no default variable the result stays relative. --local or an agent flag on its
// own anchors it at the cwd, and --global anchors it at the home. Copilot maps to .github locally
// but to .copilot globally. A home is needed only for global or tilde paths, so
// ClaudeLocalWithoutHome still succeeds. An empty default variable resolves to the cwd itself, and
// bytes that are not UTF-8 pass through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Flags, ResolveDestination,
    ::testing::Values(
        DestinationCase{"NoFlagIsRelativeDefault", {}, kHome, ".agents/skills"},
        DestinationCase{"LocalAlone", flags(1, 0, 0, 0, 0), kHome, "{cwd}/.agents/skills"},
        DestinationCase{"GlobalAlone", flags(0, 1, 0, 0, 0), kHome, "{home}/.agents/skills"},
        DestinationCase{"ClaudeAlone", flags(0, 0, 1, 0, 0), kHome, "{cwd}/.claude/skills"},
        DestinationCase{"CodexGlobal", flags(0, 1, 0, 1, 0), kHome, "{home}/.codex/skills"},
        DestinationCase{"CopilotAlone", flags(0, 0, 0, 0, 1), kHome, "{cwd}/.github/skills"},
        DestinationCase{"CopilotLocal", flags(1, 0, 0, 0, 1), kHome, "{cwd}/.github/skills"},
        DestinationCase{"CopilotGlobal", flags(0, 1, 0, 0, 1), kHome, "{home}/.copilot/skills"},
        DestinationCase{"ClaudeLocalWithoutHome", flags(1, 0, 1, 0, 0), kNoHomeVars,
                        "{cwd}/.claude/skills"},
        DestinationCase{"GlobalWithoutHome", flags(0, 1, 0, 0, 0), kNoHomeVars, kNoHome},
        DestinationCase{"GlobalFromUserProfile", flags(0, 1, 1, 0, 0),
                        {std::nullopt, "/profiles/u", std::nullopt}, "/profiles/u/.claude/skills"},
        DestinationCase{"LocalAndGlobal", flags(1, 1, 0, 0, 0), kHome, kScopes},
        DestinationCase{"ScopesCheckedBeforeAgents", flags(1, 1, 1, 1, 0), kHome, kScopes},
        DestinationCase{"ClaudeAndCodex", flags(0, 0, 1, 1, 0), kHome, kAgents},
        DestinationCase{"CodexAndCopilot", flags(0, 1, 0, 1, 1), kHome, kAgents},
        DestinationCase{"AllThreeAgents", flags(0, 0, 1, 1, 1), kHome, kAgents},
        DestinationCase{"DirectoryRelative", directory("skills"), kHome, "{cwd}/skills"},
        DestinationCase{"DirectoryTilde", directory("~/mine"), kHome, "{home}/mine"},
        DestinationCase{"DirectoryAbsolute", directory("/opt/skills/"), kHome, "/opt/skills/"},
        DestinationCase{"DirectoryWinsOverConflicts", directory("d", flags(1, 1, 1, 1, 1)), kHome,
                        "{cwd}/d"},
        DestinationCase{"DirectoryWinsOverDefault", directory("d"), with_default("/env"),
                        "{cwd}/d"},
        DestinationCase{"DirectoryTildeWithoutHome", directory("~"), kNoHomeVars, kNoHome},
        DestinationCase{"FlagWinsOverDefault", flags(0, 0, 1, 0, 0), with_default("/env"),
                        "{cwd}/.claude/skills"},
        DestinationCase{"DefaultVariableTilde", {}, with_default("~/skills"), "{home}/skills"},
        DestinationCase{"DefaultVariableRelative", {}, with_default("team/skills"),
                        "{cwd}/team/skills"},
        DestinationCase{"DefaultVariableEmpty", {}, with_default(""), "{cwd}"},
        DestinationCase{"DefaultVariableTildeWithoutHome", {}, with_default("~/s", kNoHomeVars),
                        kNoHome},
        DestinationCase{"DefaultVariableNotUtf8KeepsItsBytes", {}, with_default("/s\xFF"),
                        "/s\xFF"}),
    [](const auto& info) { return info.param.name; });

// One row for resolve_skills_directory: agent is the name as typed, global picks the scope, and
// expected uses the same "error: " convention.
struct SkillsDirectoryCase {
    std::string name;
    std::string agent;
    bool global;
    Variables variables;
    std::string expected;
};

class ResolveSkillsDirectory : public DirsEnvironment,
                               public ::testing::WithParamInterface<SkillsDirectoryCase> {};

// Unlike resolve_destination, local results here stay relative (".claude/skills" rather than
// "{cwd}/..."); only the default variable's value is anchored.
TEST_P(ResolveSkillsDirectory, KeepsLocalResultsRelative) {
    const SkillsDirectoryCase& c = GetParam();
    set(c.variables);
    auto resolved = resolve_skills_directory(c.agent, c.global, env());
    if (c.expected.starts_with("error: ")) {
        ASSERT_FALSE(resolved) << *resolved;
        EXPECT_EQ(resolved.error().message(), c.expected.substr(7));
    } else {
        ASSERT_TRUE(resolved) << resolved.error().message();
        EXPECT_EQ(*resolved, expand(c.expected));
    }
}

constexpr const char* kBadAgent = "error: agent must be one of: agents, claude, codex, copilot";

// The default variable replaces only the local agents directory, agent names are matched
// case-sensitively, and an unknown or empty name fails even where resolving would need a missing
// home.
INSTANTIATE_TEST_SUITE_P(
    Agents, ResolveSkillsDirectory,
    ::testing::Values(
        SkillsDirectoryCase{"AgentsLocal", "agents", false, kHome, ".agents/skills"},
        SkillsDirectoryCase{"AgentsGlobal", "agents", true, kHome, "{home}/.agents/skills"},
        SkillsDirectoryCase{"ClaudeLocal", "claude", false, kHome, ".claude/skills"},
        SkillsDirectoryCase{"CodexGlobal", "codex", true, kHome, "{home}/.codex/skills"},
        SkillsDirectoryCase{"CopilotLocal", "copilot", false, kHome, ".github/skills"},
        SkillsDirectoryCase{"CopilotGlobal", "copilot", true, kHome, "{home}/.copilot/skills"},
        SkillsDirectoryCase{"DefaultVariableTilde", "agents", false, with_default("~/skills"),
                            "{home}/skills"},
        SkillsDirectoryCase{"DefaultVariableEmpty", "agents", false, with_default(""), "{cwd}"},
        // The variable only replaces the agent-neutral local directory.
        SkillsDirectoryCase{"DefaultVariableIgnoredGlobally", "agents", true,
                            with_default("/env"), "{home}/.agents/skills"},
        SkillsDirectoryCase{"DefaultVariableIgnoredForClaude", "claude", false,
                            with_default("/env"), ".claude/skills"},
        SkillsDirectoryCase{"LocalWithoutHome", "codex", false, kNoHomeVars, ".codex/skills"},
        SkillsDirectoryCase{"GlobalWithoutHome", "claude", true, kNoHomeVars, kNoHome},
        SkillsDirectoryCase{"UnknownAgent", "gemini", false, kHome, kBadAgent},
        SkillsDirectoryCase{"AgentNameIsCaseSensitive", "Claude", true, kHome, kBadAgent},
        // The name is checked before the home directory is needed.
        SkillsDirectoryCase{"UnknownAgentWithoutHome", "", true, kNoHomeVars, kBadAgent}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace mivora::dirs
