/*
 * Tests the command-line grammar through parse, which feeds arguments to parse_command_line and
 * looks at which alternative comes back. ParseStops cases must end in a ParseStop of the expected
 * kind whose text holds a given piece and ends with a newline. ParsedCommands cases must yield a
 * Cli whose command alternative has the expected fields. The standalone tests check that the
 * version shortcut matches the parser's own text, that usage errors carry a usage line and a
 * --help hint, that top-level help lists commands in order, that parses share no state, and what
 * command_name returns.
 */
#include "cli/args.hpp"

#include <functional>

#include <gtest/gtest.h>

#include "core/util/version.hpp"

namespace mivora::cli {
namespace {

using Kind = ParseStop::Kind;

// parse_command_line expects the program name at index 0, as in argv, so the cases list only the
// words after it.
ParseResult parse(std::vector<std::string> args) {
    args.insert(args.begin(), "mivora");
    return parse_command_line(args);
}

// Joins with single spaces for failure messages, e.g. {"list", "--token"} gives "list --token"; an
// empty list gives "".
std::string joined(const std::vector<std::string>& args) {
    std::string text;
    for (const auto& arg : args) text += (text.empty() ? "" : " ") + arg;
    return text;
}

// One input that must stop parsing, with the kind of stop expected.
struct StopCase {
    std::vector<std::string> args;
    Kind kind;
    std::string contains;  // a piece the rendered text must hold
};

class ParseStops : public testing::TestWithParam<StopCase> {};

// get_if yields null when the input parsed into a command, and ASSERT_NE ends the test before stop
// is dereferenced.
TEST_P(ParseStops, EndWithTheRenderedText) {
    const auto& c = GetParam();
    auto result = parse(c.args);
    const auto* stop = std::get_if<ParseStop>(&result);
    ASSERT_NE(stop, nullptr) << "parsed as a command: " << joined(c.args);
    EXPECT_EQ(stop->kind, c.kind) << joined(c.args) << "\n" << stop->text;
    EXPECT_NE(stop->text.find(c.contains), std::string::npos) << stop->text;
    // Every stop text, whether help, version or usage error, must end with a newline.
    EXPECT_TRUE(stop->text.ends_with('\n'));
}

// Provider names are matched case-sensitively: "github" is accepted elsewhere in this file, but
// "GitHub" is rejected with this full message by download, --add-provider and --remove-provider.
const char kUnsupported[] =
    "unsupported repository provider GitHub; expected github, bitbucket-cloud, or "
    "bitbucket-data-center";

// Taken together, the cases show that -V is accepted only before a command, that boolean flags
// take no =value, that single-valued options may not repeat, that extra positionals are rejected,
// and that options such as --directory must follow the command they belong to.
INSTANTIATE_TEST_SUITE_P(
    Grammar, ParseStops,
    testing::Values(
        // The bare groups show their help, but as a usage error.
        StopCase{{}, Kind::Usage, "Manage agent skills."},
        StopCase{{"skillsmp"}, Kind::Usage, "Search SkillsMP and install a selected result."},
        StopCase{{"util"}, Kind::Usage, "List skills discovered inside a virtual environment."},
        StopCase{{"--help"}, Kind::Help, "Configure directories and repository credentials."},
        StopCase{{"-h"}, Kind::Help, "Manage agent skills."},
        StopCase{{"--version"}, Kind::Version, "mivora " + std::string(kVersion)},
        StopCase{{"-V"}, Kind::Version, "mivora " + std::string(kVersion)},
        StopCase{{"list", "--help"}, Kind::Help,
                 "Token used when checking repository-backed skill updates."},
        StopCase{{"help"}, Kind::Help, "Manage agent skills."},
        StopCase{{"help", "list"}, Kind::Help, "Browse, update, or remove installed skills."},
        StopCase{{"help", "util", "venv"}, Kind::Help, "Virtual environment path to inspect."},
        StopCase{{"skillsmp", "help", "search"}, Kind::Help, "Search query sent to SkillsMP."},
        StopCase{{"util", "help"}, Kind::Help, "Print dependency names resolved from"},
        StopCase{{"skillsmp", "search", "-h"}, Kind::Help, "QUERY"},
        StopCase{{"help", "nonsense"}, Kind::Usage, "nonsense"},
        // Usage errors.
        StopCase{{"frobnicate"}, Kind::Usage, "frobnicate"},
        StopCase{{"list", "-V"}, Kind::Usage, "-V"},
        StopCase{{"list", "-y"}, Kind::Usage, "-y"},
        StopCase{{"scan", "--yes"}, Kind::Usage, "--yes"},
        StopCase{{"download", "u", "-s"}, Kind::Usage, "-s"},
        StopCase{{"remove"}, Kind::Usage, "NAME"},
        StopCase{{"skillsmp", "search"}, Kind::Usage, "QUERY"},
        StopCase{{"download"}, Kind::Usage, "REPOSITORY_URL"},
        StopCase{{"download", "u", "--provider", "GitHub"}, Kind::Usage, kUnsupported},
        StopCase{{"configure", "--add-provider=GitHub"}, Kind::Usage, kUnsupported},
        StopCase{{"configure", "--remove-provider", "GitHub"}, Kind::Usage, kUnsupported},
        StopCase{{"download", "u", "--provider", "gitlab"}, Kind::Usage,
                 "unsupported repository provider gitlab;"},
        StopCase{{"list", "--directory"}, Kind::Usage, "--directory"},
        StopCase{{"list", "--directory", "a", "--directory", "b"}, Kind::Usage, "--directory"},
        StopCase{{"list", "--local", "--local"}, Kind::Usage, "--local"},
        StopCase{{"list", "--local=true"}, Kind::Usage, "--local"},
        StopCase{{"create", "--yes=false"}, Kind::Usage, "yes"},
        StopCase{{"configure", "--show=1"}, Kind::Usage, "show"},
        StopCase{{"list", "--token", "a", "--token=b"}, Kind::Usage, "--token"},
        StopCase{{"create", "a", "b"}, Kind::Usage, "b"},
        StopCase{{"remove", "a", "b"}, Kind::Usage, "b"},
        StopCase{{"list", "scan"}, Kind::Usage, "scan"},
        StopCase{{"--directory", "x", "list"}, Kind::Usage, "--directory"},
        StopCase{{"util", "venv", "--path"}, Kind::Usage, "--path"},
        StopCase{{"util", "dependencies", "--file", "a", "--file", "b"}, Kind::Usage, "--file"},
        StopCase{{"skillsmp", "search", "q", "--overwrite", "--overwrite"}, Kind::Usage,
                 "--overwrite"}));

// The version alone is answered before the grammar is declared; the text
// must be the one the parser itself renders when the flag comes with more.
TEST(ParseStops, VersionShortcutMatchesTheParsersText) {
    // Both spellings must give the same text whether the shortcut answers them or the full grammar
    // does.
    for (const char* flag : {"--version", "-V"}) {
        auto alone = parse({flag});
        // With "list" following, the input is more than the flag alone, so the text comes from the
        // parser's own rendering.
        auto parsed = parse({flag, "list"});
        ASSERT_TRUE(std::holds_alternative<ParseStop>(alone)) << flag;
        ASSERT_TRUE(std::holds_alternative<ParseStop>(parsed)) << flag;
        EXPECT_EQ(std::get<ParseStop>(parsed).kind, ParseStop::Kind::Version);
        EXPECT_EQ(std::get<ParseStop>(alone).text, std::get<ParseStop>(parsed).text) << flag;
    }
}

// A usage error names the command it happened in and points at --help.
TEST(ParseStops, UsageErrorShowsUsageLineAndHint) {
    // Each case pairs an input with the usage line expected; --top is not an option of skillsmp
    // search, and --global takes no value.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"util", "venv", "--bogus"}, "Usage: mivora util venv [OPTIONS]"},
        {{"list", "--global=true"}, "Usage: mivora list [OPTIONS]"},
        {{"skillsmp", "search", "q", "--top", "3"},
         "Usage: mivora skillsmp search [OPTIONS] QUERY"},
    };
    for (const auto& [args, usage] : cases) {
        auto result = parse(args);
        // std::get throws if the input parsed into a command, and gtest reports that as a failure
        // of this test.
        const auto& stop = std::get<ParseStop>(result);
        EXPECT_EQ(stop.kind, Kind::Usage);
        EXPECT_NE(stop.text.find(usage), std::string::npos) << stop.text;
        EXPECT_NE(stop.text.find("--help"), std::string::npos) << stop.text;
    }
}

TEST(ParseStops, TopLevelHelpListsCommandsInDeclarationOrder) {
    auto result = parse({"--help"});
    const auto& text = std::get<ParseStop>(result).text;
    // Each find must land strictly after the previous one, so the names must appear in exactly the
    // listed order; starting at 0 also requires "create" not to be at position 0.
    size_t previous = 0;
    for (const char* name : {"create", "scan", "download", "list", "update", "remove", "skillsmp",
                             "util", "configure", "help"}) {
        // The newline and two-space prefix match a name only where it starts an indented row of
        // the command list.
        auto at = text.find(std::string("\n  ") + name);
        ASSERT_NE(at, std::string::npos) << name << "\n" << text;
        EXPECT_GT(at, previous) << name;
        previous = at;
    }
}

// label becomes the test's name through the generator at the end of the instantiation below.
struct CommandCase {
    std::string label;
    std::vector<std::string> args;
    // Receives the parsed command; std::get inside each check throws if a different command
    // alternative was produced.
    std::function<void(const Command&)> check;
};

class ParsedCommands : public testing::TestWithParam<CommandCase> {};

TEST_P(ParsedCommands, FillTheirFields) {
    const auto& c = GetParam();
    auto result = parse(c.args);
    const auto* cli = std::get_if<Cli>(&result);
    // FAIL returns from the test body, so check never runs on a null cli.
    if (cli == nullptr) {
        FAIL() << joined(c.args) << " stopped with: " << std::get<ParseStop>(result).text;
    }
    c.check(cli->command);
}

using Strings = std::vector<std::string>;

INSTANTIATE_TEST_SUITE_P(
    Grammar, ParsedCommands,
    testing::Values(
        CommandCase{"create_without_name", {"create"},
                    [](const Command& command) {
                        // name, yes and destination.directory are tested for absence, so an empty
                        // string and an unset value are told apart.
                        const auto& a = std::get<CreateArgs>(command);
                        EXPECT_FALSE(a.name);
                        EXPECT_FALSE(a.yes);
                        EXPECT_TRUE(a.metadata.empty());
                        EXPECT_FALSE(a.destination.directory);
                    }},
        CommandCase{"create_everything",
                    {"create", "demo", "--description", "d", "--instructions=i", "--license", "MIT",
                     "--compatibility", "c", "--metadata", "k=v", "--metadata", "x=y",
                     "--allowed-tools", "Bash Read", "--with-scripts", "--with-references",
                     "--with-assets", "--overwrite", "-y", "--directory", "~/s", "--claude"},
                    [](const Command& command) {
                        const auto& a = std::get<CreateArgs>(command);
                        EXPECT_EQ(a.name, "demo");
                        EXPECT_EQ(a.description, "d");
                        EXPECT_EQ(a.instructions, "i");
                        EXPECT_EQ(a.license, "MIT");
                        EXPECT_EQ(a.compatibility, "c");
                        EXPECT_EQ(a.metadata, (Strings{"k=v", "x=y"}));
                        EXPECT_EQ(a.allowed_tools, "Bash Read");
                        EXPECT_TRUE(a.with_scripts && a.with_references && a.with_assets);
                        EXPECT_TRUE(a.overwrite && a.yes);
                        EXPECT_EQ(a.destination.directory, "~/s");
                        EXPECT_TRUE(a.destination.claude);
                        EXPECT_FALSE(a.destination.codex || a.destination.copilot);
                    }},
        CommandCase{"create_empty_value_is_kept", {"create", "--description", ""},
                    [](const Command& command) {
                        // An empty value is kept as a present empty string, not treated as absent.
                        EXPECT_EQ(std::get<CreateArgs>(command).description, "");
                    }},
        CommandCase{"scan_groups_in_order",
                    {"scan", "--group", "a", "--group", "b", "--exclude-group", "c", "--extra",
                     "e", "--exclude-extra", "f", "--no-project-dependencies", "--local",
                     "--global"},
                    [](const Command& command) {
                        const auto& a = std::get<ScanArgs>(command);
                        // Repeated options accumulate in command-line order: two --group
                        // occurrences give {"a", "b"}.
                        EXPECT_EQ(a.dependencies.groups, (Strings{"a", "b"}));
                        EXPECT_EQ(a.dependencies.exclude_groups, (Strings{"c"}));
                        EXPECT_EQ(a.dependencies.extras, (Strings{"e"}));
                        EXPECT_EQ(a.dependencies.exclude_extras, (Strings{"f"}));
                        EXPECT_TRUE(a.dependencies.no_project_dependencies);
                        // Conflicts are for destination resolution to report.
                        EXPECT_TRUE(a.destination.local && a.destination.global);
                    }},
        CommandCase{"scan_group_takes_one_value_per_occurrence",
                    {"scan", "--group", "a", "--local"},
                    [](const Command& command) {
                        const auto& a = std::get<ScanArgs>(command);
                        EXPECT_EQ(a.dependencies.groups, (Strings{"a"}));
                        EXPECT_TRUE(a.destination.local);
                    }},
        CommandCase{"download_full",
                    {"download", "https://example.test/a/b", "--provider", "bitbucket-data-center",
                     "--skill-name", "lint", "--all", "--overwrite", "--token", "t", "--copilot"},
                    [](const Command& command) {
                        const auto& a = std::get<DownloadArgs>(command);
                        EXPECT_EQ(a.repository_url, "https://example.test/a/b");
                        // The lowercase hyphenated name maps to its enumerator.
                        EXPECT_EQ(a.provider, RepositoryProvider::BitbucketDataCenter);
                        EXPECT_EQ(a.skill_name, "lint");
                        EXPECT_TRUE(a.all && a.overwrite);
                        EXPECT_EQ(a.token, "t");
                        EXPECT_TRUE(a.destination.copilot);
                    }},
        CommandCase{"download_without_provider", {"download", "u"},
                    [](const Command& command) {
                        const auto& a = std::get<DownloadArgs>(command);
                        // Without --provider or --token, both optionals stay empty.
                        EXPECT_FALSE(a.provider);
                        EXPECT_FALSE(a.token);
                    }},
        CommandCase{"list_token", {"list", "--token=abc", "--codex"},
                    [](const Command& command) {
                        const auto& a = std::get<ListArgs>(command);
                        // The --token=abc form fills the same field as a separate value does.
                        EXPECT_EQ(a.token, "abc");
                        EXPECT_TRUE(a.destination.codex);
                    }},
        CommandCase{"update_short_yes", {"update", "-y"},
                    [](const Command& command) { EXPECT_TRUE(std::get<UpdateArgs>(command).yes); }},
        CommandCase{"remove_name", {"remove", "demo", "--global"},
                    [](const Command& command) {
                        const auto& a = std::get<RemoveArgs>(command);
                        EXPECT_EQ(a.name, "demo");
                        EXPECT_TRUE(a.destination.global);
                    }},
        CommandCase{"remove_dash_name_after_separator", {"remove", "--", "-odd"},
                    [](const Command& command) {
                        // "--" ends option processing, so "-odd" is taken as the NAME positional
                        // instead of an option.
                        EXPECT_EQ(std::get<RemoveArgs>(command).name, "-odd");
                    }},
        CommandCase{"skillsmp_search", {"skillsmp", "search", "code review", "--overwrite"},
                    [](const Command& command) {
                        const auto& a = std::get<SkillsMpSearchArgs>(command);
                        EXPECT_EQ(a.query, "code review");
                        EXPECT_TRUE(a.overwrite);
                    }},
        CommandCase{"util_dependencies_defaults", {"util", "dependencies"},
                    [](const Command& command) {
                        const auto& a = std::get<UtilDependenciesArgs>(command);
                        // Without --file, the file defaults to "pyproject.toml", and dev and
                        // extras stay off and empty.
                        EXPECT_EQ(a.file, "pyproject.toml");
                        EXPECT_FALSE(a.dev);
                        EXPECT_TRUE(a.extras.empty());
                    }},
        CommandCase{"util_dependencies_options",
                    {"util", "dependencies", "--file", "x/p.toml", "--dev", "--extras", "a",
                     "--extras", "b"},
                    [](const Command& command) {
                        const auto& a = std::get<UtilDependenciesArgs>(command);
                        EXPECT_EQ(a.file, "x/p.toml");
                        EXPECT_TRUE(a.dev);
                        EXPECT_EQ(a.extras, (Strings{"a", "b"}));
                    }},
        CommandCase{"util_venv_defaults", {"util", "venv"},
                    [](const Command& command) {
                        const auto& a = std::get<UtilVenvArgs>(command);
                        // Without --path, the path defaults to ".venv".
                        EXPECT_EQ(a.path, ".venv");
                        EXPECT_FALSE(a.detailed);
                    }},
        CommandCase{"util_venv_options", {"util", "venv", "--path", "env", "--detailed"},
                    [](const Command& command) {
                        const auto& a = std::get<UtilVenvArgs>(command);
                        EXPECT_EQ(a.path, "env");
                        EXPECT_TRUE(a.detailed);
                    }},
        CommandCase{"configure_bare", {"configure"},
                    [](const Command& command) {
                        const auto& a = std::get<ConfigureArgs>(command);
                        EXPECT_FALSE(a.show || a.reset);
                        EXPECT_FALSE(a.add_provider || a.remove_provider);
                    }},
        CommandCase{"configure_everything",
                    {"configure", "-s", "--reset", "--add-global", "~/a", "--add-global", "/b",
                     "--remove-global", "c", "--add-local", "d", "--remove-local", "e",
                     "--add-provider", "github", "--provider-url", "https://x",
                     "--provider-token", "t", "--remove-provider", "bitbucket-cloud"},
                    [](const Command& command) {
                        const auto& a = std::get<ConfigureArgs>(command);
                        // "-s" is the short spelling that sets show, since it is the only option
                        // in this case that could.
                        EXPECT_TRUE(a.show && a.reset);
                        EXPECT_EQ(a.add_global, (Strings{"~/a", "/b"}));
                        EXPECT_EQ(a.remove_global, (Strings{"c"}));
                        EXPECT_EQ(a.add_local, (Strings{"d"}));
                        EXPECT_EQ(a.remove_local, (Strings{"e"}));
                        EXPECT_EQ(a.add_provider, RepositoryProvider::GitHub);
                        EXPECT_EQ(a.provider_url, "https://x");
                        EXPECT_EQ(a.provider_token, "t");
                        EXPECT_EQ(a.remove_provider, RepositoryProvider::BitbucketCloud);
                    }}),
    [](const testing::TestParamInfo<CommandCase>& info) { return info.param.label; });

// Each parse starts from a fresh grammar: nothing leaks between runs.
TEST(ParsedCommands, RunsDoNotShareState) {
    (void)parse({"configure", "--add-global", "a", "--show"});
    // The parse before this one set add_global and show; this parse must see neither.
    auto result = parse({"configure"});
    const auto& a = std::get<ConfigureArgs>(std::get<Cli>(result).command);
    EXPECT_TRUE(a.add_global.empty());
    EXPECT_FALSE(a.show);
}

TEST(CommandName, IsTheCommandAsTyped) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"create"}, "create"},
        {{"skillsmp", "search", "q"}, "skillsmp search"},
        {{"util", "dependencies"}, "util dependencies"},
        {{"util", "venv"}, "util venv"},
        {{"remove", "x"}, "remove"},
    };
    // The name joins group and subcommand with a space and leaves out positionals, e.g. {"remove",
    // "x"} gives "remove".
    for (const auto& [args, name] : cases) {
        auto result = parse(args);
        EXPECT_EQ(command_name(std::get<Cli>(result).command), name);
    }
}

}  // namespace
}  // namespace mivora::cli
