/*
 * Tests directory_choices, which turns destination flags, an environment default, the configured
 * default and the global and local directory lists into an ordered list of labelled, coloured
 * targets. Each case sets the home to /home/tester and an optional default variable, then compares
 * the result with entries whose {home} and {cwd} placeholders expand() fills in. A case with error
 * set expects failure with that message instead. Without flags or a custom directory, globals are
 * resolved to absolute paths, locals stay as written, and the entry matching the chosen default
 * moves to the front.
 */
#include "core/dirs/choices.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "dirs/environment.hpp"

namespace mivora::dirs {
namespace {

using Texts = std::vector<std::string>;

struct Expected {
    std::string label;
    std::string path;  // with {home} and {cwd}
    Colour colour;
};

// flags become the DestinationArgs, default_variable is the environment default, and
// configured_default is the setting; expected lists the entries in order.
struct ChoicesCase {
    std::string name;
    DestinationArgs flags;
    std::optional<std::string> default_variable;
    std::string configured_default;
    Texts globals;
    Texts locals;
    std::vector<Expected> expected;
    std::string error = {};  // set when the call fails
};

// Builds args with no custom directory; the booleans are local, global, claude, codex and copilot,
// in that order.
DestinationArgs flags(bool local, bool global, bool claude, bool codex, bool copilot) {
    return {std::nullopt, local, global, claude, codex, copilot};
}

// Two globals under home and two locals, one of which belongs to no agent.
const Texts kGlobals = {"~/.agents/skills", "~/.claude/skills"};
const Texts kLocals = {".agents/skills", "tools/skill-dir"};

const Expected kAgentsGlobal{"agents global", "{home}/.agents/skills", Colour::green};
const Expected kClaudeGlobal{"claude global", "{home}/.claude/skills", Colour::yellow};
const Expected kAgentsLocal{"agents local", ".agents/skills", Colour::green};
// A directory with no known agent is labelled by its last segment and its scope, in white.
const Expected kSkillDir{"skill-dir (local)", "tools/skill-dir", Colour::white};

class DirectoryChoices : public DirsEnvironment,
                         public ::testing::WithParamInterface<ChoicesCase> {};

TEST_P(DirectoryChoices, OffersTargetsPreferredFirst) {
    const ChoicesCase& c = GetParam();
    set({"/home/tester", std::nullopt, c.default_variable});
    // The default text is matched against globals first and then locals, as written before any
    // expansion, and only the first match moves. An empty configured default stands for
    // .agents/skills. A set variable replaces the configured default even when empty, while a
    // variable that cannot be used leaves the configured one in force.
    auto choices = directory_choices(c.flags, c.configured_default, c.globals, c.locals, env());
    if (!c.error.empty()) {
        ASSERT_FALSE(choices);
        EXPECT_EQ(choices.error().message(), c.error);
        return;
    }
    ASSERT_TRUE(choices) << choices.error().message();
    std::vector<DirectoryChoice> expected;
    // Placeholders are expanded here, so the expected paths follow the home and working directory
    // of the test run.
    for (const Expected& e : c.expected) expected.push_back({e.label, expand(e.path), e.colour});
    EXPECT_EQ(*choices, expected);
}

// With a custom directory or any scope or agent flag, the lists are ignored and one entry is
// returned. The custom directory wins over every flag and the variable. Flags give the agent's
// directory, expanded against the working directory or home. local is the default scope and agents
// the default agent, codex needs no configured lists, and a scope conflict is reported before an
// agent conflict.
INSTANTIATE_TEST_SUITE_P(
    Cases, DirectoryChoices,
    ::testing::Values(
        ChoicesCase{"ConfiguredOrderWhenDefaultIsFirstGlobal", {}, std::nullopt,
                    "~/.agents/skills", kGlobals, kLocals,
                    {kAgentsGlobal, kClaudeGlobal, kAgentsLocal, kSkillDir}},
        ChoicesCase{"DefaultGlobalMovesToFront", {}, std::nullopt, "~/.claude/skills", kGlobals,
                    kLocals, {kClaudeGlobal, kAgentsGlobal, kAgentsLocal, kSkillDir}},
        ChoicesCase{"DefaultLocalMovesToFront", {}, std::nullopt, "tools/skill-dir", kGlobals,
                    kLocals, {kSkillDir, kAgentsGlobal, kClaudeGlobal, kAgentsLocal}},
        // Texts are compared as written: the expanded path of a global matches nothing.
        ChoicesCase{"ExpandedDefaultMatchesNothing", {}, std::nullopt,
                    "/home/tester/.claude/skills", kGlobals, kLocals,
                    {kAgentsGlobal, kClaudeGlobal, kAgentsLocal, kSkillDir}},
        ChoicesCase{"EmptyConfiguredDefaultMeansAgentsDirectory", {}, std::nullopt, "",
                    kGlobals, kLocals, {kAgentsLocal, kAgentsGlobal, kClaudeGlobal, kSkillDir}},
        ChoicesCase{"VariableWinsOverConfiguredDefault", {}, "tools/skill-dir",
                    "~/.claude/skills", kGlobals, kLocals,
                    {kSkillDir, kAgentsGlobal, kClaudeGlobal, kAgentsLocal}},
        ChoicesCase{"EmptyVariableMatchesNothing", {}, "", "~/.claude/skills", kGlobals, kLocals,
                    {kAgentsGlobal, kClaudeGlobal, kAgentsLocal, kSkillDir}},
        ChoicesCase{"NonUtf8VariableFallsBackToConfigured", {}, "~/.agents\xFF",
                    "~/.claude/skills", kGlobals, kLocals,
                    {kClaudeGlobal, kAgentsGlobal, kAgentsLocal, kSkillDir}},
        // The same text in both lists: the global one is taken first.
        ChoicesCase{"GlobalsMatchBeforeLocals", {}, std::nullopt, "shared",
                    {"/srv", "shared"}, {"shared"},
                    {{"shared (global)", "{cwd}/shared", Colour::white},
                     {"srv (global)", "/srv", Colour::white},
                     {"shared (local)", "shared", Colour::white}}},
        ChoicesCase{"OnlyFirstMatchMoves", {}, std::nullopt, "x", {"a", "x", "x"}, {},
                    {{"x (global)", "{cwd}/x", Colour::white},
                     {"a (global)", "{cwd}/a", Colour::white},
                     {"x (global)", "{cwd}/x", Colour::white}}},
        ChoicesCase{"KnownAgentsAmongGlobals", {}, std::nullopt, "", {"/opt/.github/skills"},
                    {".github/skills"},
                    {{"copilot global", "/opt/.github/skills", Colour::blue},
                     {"copilot local", ".github/skills", Colour::blue}}},
        ChoicesCase{"NothingConfigured", {}, std::nullopt, ".agents/skills", {}, {}, {}},
        ChoicesCase{"DirectoryIsCustom", {"team", true, true, true, true, false}, "/env", "",
                    kGlobals, kLocals, {{"custom", "{cwd}/team", Colour::white}}},
        ChoicesCase{"DirectoryTilde", {"~/x", false, false, false, false, false}, std::nullopt,
                    "", kGlobals, kLocals, {{"custom", "{home}/x", Colour::white}}},
        ChoicesCase{"LocalFlag", flags(1, 0, 0, 0, 0), std::nullopt, "", kGlobals, kLocals,
                    {{"agents local", "{cwd}/.agents/skills", Colour::green}}},
        ChoicesCase{"GlobalFlag", flags(0, 1, 0, 0, 0), "/env", "", kGlobals, kLocals,
                    {{"agents global", "{home}/.agents/skills", Colour::green}}},
        ChoicesCase{"CopilotLocal", flags(0, 0, 0, 0, 1), std::nullopt, "", kGlobals, kLocals,
                    {{"copilot local", "{cwd}/.github/skills", Colour::blue}}},
        ChoicesCase{"CopilotGlobal", flags(0, 1, 0, 0, 1), std::nullopt, "", kGlobals, kLocals,
                    {{"copilot global", "{home}/.copilot/skills", Colour::blue}}},
        ChoicesCase{"CodexGlobal", flags(0, 1, 0, 1, 0), std::nullopt, "", {}, {},
                    {{"codex global", "{home}/.codex/skills", Colour::cyan}}},
        ChoicesCase{"ScopeConflictFirst", flags(1, 1, 1, 1, 0), std::nullopt, "", kGlobals,
                    kLocals, {}, "use either --local or --global"},
        ChoicesCase{"AgentConflict", flags(0, 0, 1, 0, 1), std::nullopt, "", kGlobals, kLocals,
                    {}, "use only one of --claude, --codex, or --copilot"}),
    [](const auto& info) { return info.param.name; });

class DirectoryChoicesFailures : public DirsEnvironment {};

TEST_F(DirectoryChoicesFailures, OneUnresolvableGlobalFailsTheWholeList) {
    set({std::nullopt, std::nullopt, std::nullopt});
    // The globals are resolved as a whole, so one unresolvable tilde entry fails the call instead
    // of being dropped.
    auto choices = directory_choices({}, "", kGlobals, kLocals, env());
    ASSERT_FALSE(choices);
    EXPECT_EQ(choices.error().message(), "could not determine the user home directory");

    // Locals alone are kept as written and need no home directory.
    auto locals = directory_choices({}, "", {}, kLocals, env());
    ASSERT_TRUE(locals) << locals.error().message();
    EXPECT_EQ(locals->size(), 2u);
}

TEST_F(DirectoryChoicesFailures, VanishedWorkingDirectoryFailsRelativeGlobals) {
    const std::string gone = cwd() + "/gone";
    // The directory is entered before it is removed, which leaves the process in a working
    // directory that no longer exists.
    ASSERT_EQ(mkdir(gone.c_str(), 0700), 0);
    ASSERT_EQ(chdir(gone.c_str()), 0);
    ASSERT_EQ(rmdir(gone.c_str()), 0);

    // The relative global needs the working directory and fails with the system error, even though
    // the tilde entry before it could resolve.
    auto choices = directory_choices({}, "", Texts{"~/.agents/skills", "relative"}, {}, env());
    ASSERT_FALSE(choices);
    EXPECT_EQ(choices.error().message(), "No such file or directory (os error 2)");
    // kGlobals holds only tilde entries and locals are kept as written, so the same call still
    // succeeds.
    EXPECT_TRUE(directory_choices({}, "", kGlobals, kLocals, env()));
}

}  // namespace
}  // namespace mivora::dirs
