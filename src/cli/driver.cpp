#include "cli/driver.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <variant>

#include <fmt/format.h>

#include "cli/args.hpp"
#include "cli/config.hpp"
#include "cli/configure.hpp"
#include "cli/create.hpp"
#include "cli/download.hpp"
#include "cli/list.hpp"
#include "cli/scan.hpp"
#include "cli/skillsmp.hpp"
#include "cli/util.hpp"

namespace mivora::cli {
namespace {

// 0, or the errno value of a failed write.
int write_raw(std::FILE* stream, std::string_view text) {
    errno = 0;
    bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    if (std::fflush(stream) != 0) written = false;
    if (written) return 0;
    int error = errno != 0 ? errno : EIO;
    std::clearerr(stream);
    return error;
}

Status write_stream(std::FILE* stream, std::string_view text) {
    if (int error = write_raw(stream, text); error != 0) return std::unexpected(os_error(error));
    return {};
}

Status not_available(const Command& command) {
    return fail(fmt::format("{} is not available yet", command_name(command)));
}

// One line per command: each command's unit replaces its not_available entry
// with its run_<command>(args, context).
Status dispatch(const Command& command, const CommandContext& context) {
    struct Run {
        const Command& command;
        const CommandContext& context;
        Status operator()(const CreateArgs& args) const { return run_create(args, context); }
        Status operator()(const ScanArgs& args) const { return run_scan(args, context); }
        Status operator()(const DownloadArgs& args) const { return run_download(args, context); }
        Status operator()(const ListArgs& args) const { return run_list(args, context); }
        Status operator()(const UpdateArgs&) const { return not_available(command); }
        Status operator()(const RemoveArgs& args) const { return run_remove(args, context); }
        Status operator()(const SkillsMpSearchArgs& args) const {
            return run_skillsmp_search(args, context);
        }
        Status operator()(const UtilDependenciesArgs& args) const {
            return run_util_dependencies(args);
        }
        Status operator()(const UtilVenvArgs& args) const { return run_util_venv(args); }
        Status operator()(const ConfigureArgs& args) const {
            return run_configure(args, context);
        }
    };
    return std::visit(Run{command, context}, command);
}

}  // namespace

Result<int> run_cli_main(const std::vector<std::string>& args, const Environment& environment) {
    std::vector<std::string> argv{"mivora"};
    argv.insert(argv.end(), args.begin(), args.end());

    ParseResult parsed = parse_command_line(argv);
    if (const auto* stop = std::get_if<ParseStop>(&parsed)) {
        if (stop->kind == ParseStop::Kind::Usage) {
            int error = write_raw(stderr, stop->text);
            // Nobody is left to tell when standard error is closed.
            if (error != 0 && error != EBADF) return std::unexpected(os_error(error));
            return 2;
        }
        if (auto written = write_stream(stdout, stop->text); !written) {
            return std::unexpected(written.error());
        }
        return 0;
    }
    const Cli& cli = std::get<Cli>(parsed);

    auto path = config_path(environment);
    if (!path) return std::unexpected(path.error());
    auto config = load_config(*path);
    if (!config) return std::unexpected(config.error());

    if (auto status = dispatch(cli.command, CommandContext{*config, environment}); !status) {
        return std::unexpected(status.error());
    }
    return 0;
}

bool is_interactive() { return isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1; }

Status print_text(std::string_view text) { return write_stream(stdout, text); }

Status print_line(std::string_view line) {
    std::string text(line);
    text += '\n';
    return write_stream(stdout, text);
}

void print_warning(std::string_view message) {
    (void)write_raw(stderr, fmt::format("mivora: {}\n", message));
}

}  // namespace mivora::cli
