/*
 * Builds mivora's command-line grammar on CLI11 and turns an argument vector into either a typed
 * command record or a stop carrying help, version or usage text. A Grammar declares every
 * sub-command in its constructor. Its Declare helper binds each option to a field of a per-command
 * args record owned by the Grammar, and it remembers which CLI11 app yields which Command. parse
 * runs CLI11, turns its exceptions into stops and rejects flags written with "=value". selected
 * then walks to the innermost entered app and either renders help for a help command or builds the
 * matching Command. parse_command_line answers a lone version flag early and otherwise builds a
 * fresh Grammar for each call.
 */
#include "cli/args.hpp"

#include <functional>
#include <map>
#include <memory>
#include <set>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "core/util/version.hpp"

namespace mivora::cli {
namespace {

constexpr const char* kProgramName = "mivora";
// The same text is returned by the early version check in parse_command_line, so both paths print
// the same line.
constexpr const char* kVersionText = "mivora " MIVORA_VERSION_TEXT;

// Declares options on one CLI11 app, binding them to fields of a record.
class Declare {
public:
    Declare(CLI::App& app, std::set<std::string>& flag_names)
        : app_(app), flag_names_(flag_names) {}

    // Keeps the long form for the later "=value" check: "-y,--yes" becomes "--yes". Flags cannot
    // be given a value override, and repeating one raises a parse error.
    void flag(const std::string& names, bool& target, const std::string& help) {
        flag_names_.insert(names.substr(names.find("--")));
        app_.add_flag(names, target, help)
            ->disable_flag_override()
            ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    }

    // The option writes through a callback into an optional, so the field stays empty unless the
    // option appears. Giving it twice is an error.
    void text(const std::string& name, std::optional<std::string>& target,
              const std::string& value_name, const std::string& help) {
        app_.add_option_function<std::string>(
                name, [&target](const std::string& value) { target = value; }, help)
            ->type_name(value_name)
            ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    }

    // A positional, shown under its value name.
    void required_text(std::string& target, const std::string& value_name,
                       const std::string& help) {
        // A name without dashes makes CLI11 treat this as a positional. The empty type name keeps
        // usage from printing a placeholder beside it.
        app_.add_option(value_name, target, help)
            ->type_name("")
            ->required()
            ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    }

    // capture_default_str shows the field's current value as the default in help, so target must
    // already hold its default when this is declared.
    void text_with_default(const std::string& name, std::string& target,
                           const std::string& value_name, const std::string& help) {
        app_.add_option(name, target, help)
            ->type_name(value_name)
            ->capture_default_str()
            ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    }

    // Repeatable, one value per occurrence, values kept in the order given.
    void texts(const std::string& name, std::vector<std::string>& target,
               const std::string& value_name, const std::string& help) {
        // Each occurrence takes one value: "--group a --group b" fills {"a", "b"}. Unlike the
        // single-value helpers, repeating the option is allowed.
        app_.add_option(name, target, help)->type_name(value_name)->allow_extra_args(false);
    }

    void provider(const std::string& name, std::optional<RepositoryProvider>& target,
                  const std::string& value_name, const std::string& help) {
        // Rejects an unknown provider with parse_provider_name's own message. An empty string
        // returned from the validator means the value is accepted.
        CLI::Validator known_provider(
            [](std::string& value) -> std::string {
                auto parsed = parse_provider_name(value);
                return parsed ? std::string() : parsed.error().message();
            },
            "", "provider");
        app_.add_option_function<std::string>(
                name,
                [&target](const std::string& value) {
                    // Runs after the check, so here the name is only converted and stored.
                    if (auto parsed = parse_provider_name(value)) target = *parsed;
                },
                help)
            ->type_name(value_name)
            ->check(known_provider)
            ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    }

    // Declares --directory and the five destination flags on one command, writing into that
    // command's own DestinationArgs.
    void destination(DestinationArgs& args) {
        text("--directory", args.directory, "DIRECTORY",
             "Directory where mivora installs managed skills; expands ~ and resolves to an "
             "absolute path before install.");
        flag("--local", args.local, "Use the project-local skills directory.");
        flag("--global", args.global, "Use the user-global skills directory.");
        flag("--claude", args.claude, "Use the Claude skills directory.");
        flag("--codex", args.codex, "Use the Codex skills directory.");
        flag("--copilot", args.copilot, "Use the GitHub Copilot skills directory.");
    }

    void scan_dependencies(ScanDependencyArgs& args) {
        flag("--no-project-dependencies", args.no_project_dependencies,
             "Ignore [project].dependencies while scanning.");
        texts("--group", args.groups, "NAME", "Include only the named [dependency-groups] entry.");
        texts("--exclude-group", args.exclude_groups, "NAME",
              "Exclude the named [dependency-groups] entry.");
        texts("--extra", args.extras, "NAME",
              "Include only the named [project.optional-dependencies] extra.");
        texts("--exclude-extra", args.exclude_extras, "NAME",
              "Exclude the named [project.optional-dependencies] extra.");
    }

private:
    // Both are references to objects owned by the Grammar, and each Declare lives only inside one
    // declare_ call.
    CLI::App& app_;
    std::set<std::string>& flag_names_;
};

// The whole grammar, with the records the options write into.
class Grammar {
public:
    // require_subcommand(0, 1) allows at most one sub-command per level, which innermost relies
    // on. The top-level help command is added after all the others.
    Grammar() : app_("Manage agent skills.", kProgramName) {
        app_.set_version_flag("-V,--version", kVersionText);
        app_.require_subcommand(0, 1);
        declare_create();
        declare_scan();
        declare_download();
        declare_list();
        declare_update();
        declare_remove();
        declare_skillsmp();
        declare_util();
        declare_configure();
        add_help_command(app_);
    }

    // CLI11 wants argc/argv. The pointers borrow from the caller's strings, which outlive the
    // parse call.
    ParseResult parse(const std::vector<std::string>& argv) {
        std::vector<const char*> pointers;
        pointers.reserve(argv.size());
        for (const auto& arg : argv) pointers.push_back(arg.c_str());
        try {
            app_.parse(static_cast<int>(pointers.size()), pointers.data());
        } catch (const CLI::CallForHelp&) {
            // CLI11 reports help and version requests by throwing. They become stops here, and
            // nothing is printed.
            return ParseStop{ParseStop::Kind::Help, app_.help()};
        } catch (const CLI::CallForVersion& version) {
            return ParseStop{ParseStop::Kind::Version, std::string(version.what()) + "\n"};
        } catch (const CLI::ParseError& error) {
            return usage_error(error.what());
        } catch (const std::exception& error) {
            // Also catches other exceptions raised while parsing, such as ones thrown from option
            // callbacks, and reports them as usage errors.
            return usage_error(error.what());
        }
        // The parser takes "--flag=true" like "--flag"; a flag never takes a value.
        for (size_t i = 1; i < argv.size() && argv[i] != "--"; ++i) {
            auto equals = argv[i].find('=');
            if (argv[i].starts_with("--") && equals != std::string::npos &&
                flag_names_.contains(argv[i].substr(0, equals))) {
                return usage_error(fmt::format("{} takes no value", argv[i].substr(0, equals)));
            }
        }
        return selected();
    }

private:
    void declare_create() {
        auto* app = app_.add_subcommand("create", "Create a specification-compliant skill.");
        Declare d(*app, flag_names_);
        // NAME is optional here; create_.name is set only when a name is given.
        app->add_option_function<std::string>(
               "NAME", [this](const std::string& value) { create_.name = value; },
               "Skill name. Required outside an interactive terminal.")
            ->type_name("");
        d.text("--description", create_.description, "DESCRIPTION",
               "Describe what the skill does and when to use it.");
        d.text("--instructions", create_.instructions, "INSTRUCTIONS",
               "Markdown instructions for the SKILL.md body.");
        d.text("--license", create_.license, "LICENSE",
               "License name or bundled license reference.");
        d.text("--compatibility", create_.compatibility, "COMPATIBILITY",
               "Environment requirements for the skill.");
        d.texts("--metadata", create_.metadata, "KEY=VALUE", "Add frontmatter metadata.");
        d.text("--allowed-tools", create_.allowed_tools, "ALLOWED_TOOLS",
               "Space-separated pre-approved tools.");
        d.flag("--with-scripts", create_.with_scripts, "Create an empty scripts directory.");
        d.flag("--with-references", create_.with_references,
               "Create an empty references directory.");
        d.flag("--with-assets", create_.with_assets, "Create an empty assets directory.");
        d.flag("--overwrite", create_.overwrite, "Replace an existing skill atomically.");
        d.flag("-y,--yes", create_.yes, "Create without confirmation.");
        d.destination(create_.destination);
        // The factory copies create_ only when selected calls it, after parsing has filled the
        // record.
        commands_.push_back({app, [this] { return Command(create_); }});
    }

    void declare_scan() {
        auto* app = app_.add_subcommand(
            "scan",
            "Scan dependency-provided skills from pyproject.toml/.venv, package.json/node_modules, "
            "and pom.xml.");
        Declare d(*app, flag_names_);
        d.destination(scan_.destination);
        d.scan_dependencies(scan_.dependencies);
        commands_.push_back({app, [this] { return Command(scan_); }});
    }

    void declare_download() {
        auto* app = app_.add_subcommand(
            "download", "Download one or more skills from a supported repository URL.");
        Declare d(*app, flag_names_);
        // A required positional, so a bare "mivora download" fails in CLI11 with download's usage
        // line.
        d.required_text(download_.repository_url, "REPOSITORY_URL",
                        "Repository, revision, or skill URL to download from.");
        d.provider("--provider", download_.provider, "PROVIDER",
                   "Repository provider: github, bitbucket-cloud, or bitbucket-data-center. "
                   "GitHub and Bitbucket Cloud URLs are auto-detected; Data Center requires this "
                   "option.");
        d.destination(download_.destination);
        d.text("--skill-name", download_.skill_name, "SKILL_NAME",
               "Select a specific skill when the repository URL resolves to multiple skills.");
        d.flag("--all", download_.all, "Download every skill found at the repository URL.");
        d.flag("--overwrite", download_.overwrite,
               "Overwrite existing files when installing the downloaded skill.");
        d.text("--token", download_.token, "TOKEN",
               "Token for the selected or detected repository provider.");
        commands_.push_back({app, [this] { return Command(download_); }});
    }

    void declare_list() {
        auto* app = app_.add_subcommand("list", "Browse, update, or remove installed skills.");
        Declare d(*app, flag_names_);
        d.destination(list_.destination);
        d.text("--token", list_.token, "TOKEN",
               "Token used when checking repository-backed skill updates.");
        commands_.push_back({app, [this] { return Command(list_); }});
    }

    void declare_update() {
        auto* app = app_.add_subcommand(
            "update",
            "Check installed skill updates across configured directories by default and "
            "optionally apply them; use `mivora list` to review or update one skill at a time.");
        Declare d(*app, flag_names_);
        d.destination(update_.destination);
        d.flag("-y,--yes", update_.yes,
               "Apply every discovered update without asking for confirmation.");
        d.text("--token", update_.token, "TOKEN",
               "Token used when checking repository-backed skill updates.");
        commands_.push_back({app, [this] { return Command(update_); }});
    }

    void declare_remove() {
        auto* app =
            app_.add_subcommand("remove", "Remove one installed skill by directory name.");
        Declare d(*app, flag_names_);
        d.required_text(remove_.name, "NAME", "Installed skill directory name to remove.");
        d.destination(remove_.destination);
        commands_.push_back({app, [this] { return Command(remove_); }});
    }

    void declare_skillsmp() {
        auto* group = app_.add_subcommand("skillsmp", "Search and manage SkillsMP-backed skills.");
        // The group alone is allowed; selected then prints the group's help as a usage stop.
        group->require_subcommand(0, 1);
        auto* app =
            group->add_subcommand("search", "Search SkillsMP and install a selected result.");
        Declare d(*app, flag_names_);
        d.required_text(search_.query, "QUERY", "Search query sent to SkillsMP.");
        d.destination(search_.destination);
        d.flag("--overwrite", search_.overwrite,
               "Overwrite existing files when installing the selected skill.");
        commands_.push_back({app, [this] { return Command(search_); }});
        // Each group gets its own help command, whose names are resolved from the group rather
        // than from the top level.
        add_help_command(*group);
    }

    void declare_util() {
        auto* group = app_.add_subcommand(
            "util", "Utility commands for dependency and virtual environment inspection.");
        group->require_subcommand(0, 1);

        auto* dependencies = group->add_subcommand(
            "dependencies", "Print dependency names resolved from pyproject.toml.");
        Declare d(*dependencies, flag_names_);
        // The default shown in help is whatever dependencies_.file holds when this runs.
        d.text_with_default("--file", dependencies_.file, "FILE",
                            "Path to the pyproject.toml file to inspect.");
        d.flag("--dev", dependencies_.dev, "Include development dependencies.");
        d.texts("--extras", dependencies_.extras, "EXTRAS",
                "Include dependencies from the given optional extras.");
        commands_.push_back({dependencies, [this] { return Command(dependencies_); }});

        auto* venv =
            group->add_subcommand("venv", "List skills discovered inside a virtual environment.");
        Declare v(*venv, flag_names_);
        v.text_with_default("--path", venv_.path, "PATH", "Virtual environment path to inspect.");
        v.flag("--detailed", venv_.detailed,
               "Include bundled resource details for each discovered skill.");
        commands_.push_back({venv, [this] { return Command(venv_); }});
        add_help_command(*group);
    }

    void declare_configure() {
        auto* app =
            app_.add_subcommand("configure", "Configure directories and repository credentials.");
        Declare d(*app, flag_names_);
        d.flag("-s,--show", configure_.show, "Print the current configuration as TOML and exit.");
        d.flag("--reset", configure_.reset,
               "Restore the default configuration (agents global and local directories only).");
        d.texts("--add-global", configure_.add_global, "PATH",
                "Add an absolute path (or ~-prefixed) as a custom global directory.");
        d.texts("--remove-global", configure_.remove_global, "PATH",
                "Remove a custom global directory by its path.");
        d.texts("--add-local", configure_.add_local, "PATH",
                "Add a relative path as a custom local directory.");
        d.texts("--remove-local", configure_.remove_local, "PATH",
                "Remove a custom local directory by its path.");
        // Both provider options share the same provider validator, so an unknown name fails during
        // parsing.
        d.provider("--add-provider", configure_.add_provider, "PROVIDER",
                   "Store or replace a credential for github, bitbucket-cloud, or "
                   "bitbucket-data-center. Requires --provider-url and --provider-token.");
        d.text("--provider-url", configure_.provider_url, "URL",
               "Repository provider base URL used with --add-provider or --remove-provider.");
        d.text("--provider-token", configure_.provider_token, "TOKEN",
               "Repository token stored with --add-provider.");
        d.provider("--remove-provider", configure_.remove_provider, "PROVIDER",
                   "Remove a stored provider credential. Requires --provider-url.");
        commands_.push_back({app, [this] { return Command(configure_); }});
    }

    // `help [COMMAND]...` beside the sub-commands of `parent`.
    void add_help_command(CLI::App& parent) {
        auto* help = parent.add_subcommand(
            "help", "Print this message or the help of the given subcommand(s).");
        // help_names_[&parent] creates the list for this parent, so "mivora help …" and "mivora
        // util help …" keep separate names.
        help->add_option("COMMAND", help_names_[&parent], "The subcommand whose help to show.")
            ->type_name("");
        help_commands_.push_back({help, &parent});
    }

    // "mivora util venv": the name as usage lines show it.
    static std::string full_name(const CLI::App* app) {
        // For the venv app this yields "mivora util venv", built by prefixing each parent's name
        // up to the root.
        std::string name = app->get_name();
        for (const CLI::App* parent = app->get_parent(); parent != nullptr;
             parent = parent->get_parent()) {
            name = parent->get_name() + " " + name;
        }
        return name;
    }

    static std::string render_help(const CLI::App* app) {
        return app->get_formatter()->make_help(app, full_name(app), CLI::AppFormatMode::Normal);
    }

    // The innermost command the parser entered, for usage lines.
    CLI::App* innermost() {
        // Follows the first entered sub-command at each level. With at most one per level, this is
        // the command that was actually selected.
        CLI::App* app = &app_;
        for (;;) {
            auto selected = app->get_subcommands();
            if (selected.empty()) return app;
            app = selected.front();
        }
    }

    // The usage line belongs to the innermost command, so an error in "mivora util venv --bogus"
    // shows venv's usage, not the top level's.
    ParseStop usage_error(const std::string& what) {
        CLI::App* app = innermost();
        std::string usage = CLI::Formatter().make_usage(app, full_name(app));
        return ParseStop{ParseStop::Kind::Usage,
                         fmt::format("error: {}\n\n{}\nFor more information, try '--help'.\n",
                                     what, usage)};
    }

    ParseResult selected() {
        CLI::App* app = innermost();
        // If the innermost app is a help command, its names are walked down from its parent.
        // "mivora help util venv" goes from the top level to util to venv and renders venv's help.
        // An unknown name becomes a usage error.
        for (const auto& [help, parent] : help_commands_) {
            if (help != app) continue;
            CLI::App* target = parent;
            for (const auto& name : help_names_[parent]) {
                CLI::App* next = nullptr;
                // The empty filter lists every declared sub-command, not just the ones entered on
                // this command line.
                for (CLI::App* sub : target->get_subcommands({})) {
                    if (sub->get_name() == name) next = sub;
                }
                if (next == nullptr) {
                    return usage_error(fmt::format("unrecognized subcommand '{}'", name));
                }
                target = next;
            }
            // With no names given, target is still the parent, so "mivora help" prints the
            // top-level help.
            return ParseStop{ParseStop::Kind::Help, render_help(target)};
        }
        for (const auto& [command_app, make] : commands_) {
            // Only the selected command's factory runs, so only its record is copied into the
            // result.
            if (command_app == app) return Cli{make()};
        }
        // The top level, `skillsmp` or `util` without a sub-command.
        return ParseStop{ParseStop::Kind::Usage, render_help(app)};
    }

    struct HelpCommand {
        CLI::App* help;
        CLI::App* parent;
    };
    struct CommandApp {
        CLI::App* app;
        std::function<Command()> make;
    };

    // One record per command. All of them live in the Grammar, but only the one belonging to the
    // selected command is returned.
    CreateArgs create_;
    ScanArgs scan_;
    DownloadArgs download_;
    ListArgs list_;
    UpdateArgs update_;
    RemoveArgs remove_;
    SkillsMpSearchArgs search_;
    UtilDependenciesArgs dependencies_;
    UtilVenvArgs venv_;
    ConfigureArgs configure_;
    std::set<std::string> flag_names_;
    // The names given after each help command, keyed by the app that help command belongs to.
    std::map<const CLI::App*, std::vector<std::string>> help_names_;
    std::vector<HelpCommand> help_commands_;
    std::vector<CommandApp> commands_;
    // Declared after the records and lists, so it is destroyed first, before the fields its option
    // callbacks write into.
    CLI::App app_;
};

}  // namespace

ParseResult parse_command_line(const std::vector<std::string>& argv) {
    // The version alone is answered without declaring the grammar, which is
    // most of the time `mivora --version` spends in the module. The text is
    // the one the parser renders for it.
    if (argv.size() == 2 && (argv[1] == "--version" || argv[1] == "-V")) {
        // Any other mention of the version flag, like "mivora -V list", goes through the full
        // grammar.
        return ParseStop{ParseStop::Kind::Version, std::string(kVersionText) + "\n"};
    }
    try {
        // A new Grammar per call, so every record starts from its defaults and nothing carries
        // over between parses.
        auto grammar = std::make_unique<Grammar>();
        return grammar->parse(argv);
    } catch (const std::exception& error) {
        // Only a fault in the declarations themselves can get here.
        return ParseStop{ParseStop::Kind::Usage, fmt::format("error: {}\n", error.what())};
    }
}

std::string_view command_name(const Command& command) {
    struct Names {
        std::string_view operator()(const CreateArgs&) const { return "create"; }
        std::string_view operator()(const ScanArgs&) const { return "scan"; }
        std::string_view operator()(const DownloadArgs&) const { return "download"; }
        std::string_view operator()(const ListArgs&) const { return "list"; }
        std::string_view operator()(const UpdateArgs&) const { return "update"; }
        std::string_view operator()(const RemoveArgs&) const { return "remove"; }
        std::string_view operator()(const SkillsMpSearchArgs&) const { return "skillsmp search"; }
        std::string_view operator()(const UtilDependenciesArgs&) const {
            return "util dependencies";
        }
        std::string_view operator()(const UtilVenvArgs&) const { return "util venv"; }
        std::string_view operator()(const ConfigureArgs&) const { return "configure"; }
    };
    // std::visit needs an overload for every alternative, so a new Command type without a name
    // here does not compile.
    return std::visit(Names{}, command);
}

}  // namespace mivora::cli
