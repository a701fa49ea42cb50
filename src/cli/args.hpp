#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/dirs/destination.hpp"
#include "core/util/repository_provider.hpp"

namespace mivora::cli {

// The destination options are the skills-directory rules' own record.
using DestinationArgs = dirs::DestinationArgs;

// Which project dependencies a scan considers.
struct ScanDependencyArgs {
    bool no_project_dependencies = false;
    std::vector<std::string> groups;
    std::vector<std::string> exclude_groups;
    std::vector<std::string> extras;
    std::vector<std::string> exclude_extras;
};

struct CreateArgs {
    std::optional<std::string> name;
    std::optional<std::string> description;
    std::optional<std::string> instructions;
    std::optional<std::string> license;
    std::optional<std::string> compatibility;
    std::vector<std::string> metadata;  // KEY=VALUE texts as typed
    std::optional<std::string> allowed_tools;
    bool with_scripts = false;
    bool with_references = false;
    bool with_assets = false;
    bool overwrite = false;
    bool yes = false;
    DestinationArgs destination;
};

struct ScanArgs {
    DestinationArgs destination;
    ScanDependencyArgs dependencies;
};

struct DownloadArgs {
    std::string repository_url;
    std::optional<RepositoryProvider> provider;
    DestinationArgs destination;
    std::optional<std::string> skill_name;
    bool all = false;
    bool overwrite = false;
    std::optional<std::string> token;
};

struct ListArgs {
    DestinationArgs destination;
    std::optional<std::string> token;
};

struct UpdateArgs {
    DestinationArgs destination;
    bool yes = false;
    std::optional<std::string> token;
};

struct RemoveArgs {
    std::string name;
    DestinationArgs destination;
};

struct SkillsMpSearchArgs {
    std::string query;
    DestinationArgs destination;
    bool overwrite = false;
};

struct UtilDependenciesArgs {
    std::string file = "pyproject.toml";
    bool dev = false;
    std::vector<std::string> extras;
};

struct UtilVenvArgs {
    std::string path = ".venv";
    bool detailed = false;
};

struct ConfigureArgs {
    bool show = false;
    bool reset = false;
    std::vector<std::string> add_global;
    std::vector<std::string> remove_global;
    std::vector<std::string> add_local;
    std::vector<std::string> remove_local;
    std::optional<RepositoryProvider> add_provider;
    std::optional<std::string> provider_url;
    std::optional<std::string> provider_token;
    std::optional<RepositoryProvider> remove_provider;
};

struct ValidateArgs {
    std::vector<std::string> paths;  // none: the working directory
    bool json = false;
    bool strict = false;
};

// One alternative per runnable command, in the order of the help listing;
// `skillsmp` and `util` only group their sub-commands.
using Command = std::variant<CreateArgs, ScanArgs, DownloadArgs, ListArgs, UpdateArgs, RemoveArgs,
                             SkillsMpSearchArgs, UtilDependenciesArgs, UtilVenvArgs, ConfigureArgs,
                             ValidateArgs>;

struct Cli {
    Command command;
};

// A parse that ends without a command, with the text the parser rendered.
struct ParseStop {
    enum class Kind { Help, Version, Usage };
    Kind kind;
    std::string text;
};

using ParseResult = std::variant<Cli, ParseStop>;

// argv[0] is the program name. Never throws.
ParseResult parse_command_line(const std::vector<std::string>& argv);

// The command as typed: "create", "skillsmp search", "util venv", ...
std::string_view command_name(const Command& command);

}  // namespace mivora::cli
