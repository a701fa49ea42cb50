/*
 * Turns one command line into an exit status. run_cli_main parses the arguments: usage stops go to
 * standard error with status 2, and other parse stops go to standard output with status 0. A real
 * command runs under an InterruptGuard; the configuration is loaded, a CommandContext is built,
 * and dispatch calls the run_<command> for the variant's alternative. The free print helpers at
 * the end use a Console on the standard streams with a flag that is never cancelled.
 */
#include "cli/driver.hpp"

#include <cerrno>
#include <cstdio>
#include <variant>

#include <fmt/format.h>

#include "cli/args.hpp"
#include "cli/config.hpp"
#include "cli/configure.hpp"
#include "cli/console.hpp"
#include "cli/create.hpp"
#include "cli/download.hpp"
#include "cli/interrupt.hpp"
#include "cli/list.hpp"
#include "cli/scan.hpp"
#include "cli/skillsmp.hpp"
#include "cli/util.hpp"
#include "core/util/utf8.hpp"
#include "cli/update.hpp"

namespace mivora::cli {
namespace {

// Shell convention for a run ended by Ctrl+C (128 + SIGINT).
constexpr int kInterruptedStatus = 130;

// Streams for the free print helpers; they never look at cancellation.
const CancellationFlag kNeverCancelled;

// One line per command: its unit's run_<command>(args, context).
Status dispatch(const Command& command, const CommandContext& context) {
    // Holds references only. std::visit calls the overload that matches the held alternative, so
    // every Command alternative needs an operator() here for the visit to compile; the util
    // commands receive only their arguments.
    struct Run {
        const Command& command;
        const CommandContext& context;
        Status operator()(const CreateArgs& args) const { return run_create(args, context); }
        Status operator()(const ScanArgs& args) const { return run_scan(args, context); }
        Status operator()(const DownloadArgs& args) const { return run_download(args, context); }
        Status operator()(const ListArgs& args) const { return run_list(args, context); }
        Status operator()(const UpdateArgs& args) const { return run_update(args, context); }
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

// Reads the configuration, then runs the command with it.
Status load_and_dispatch(const Command& command, const Environment& environment,
                         const Console& console) {
    // A path or configuration error ends the run before any command starts.
    auto path = config_path(environment);
    if (!path) return std::unexpected(path.error());
    auto config = load_config(*path);
    if (!config) return std::unexpected(config.error());
    return dispatch(command, CommandContext{*config, environment, console});
}

}  // namespace

Result<int> run_cli_main(const std::vector<std::string>& args, const Environment& environment) {
    // The parser expects a program name first, so one is put in front of the caller's arguments.
    std::vector<std::string> argv{"mivora"};
    argv.insert(argv.end(), args.begin(), args.end());

    ParseResult parsed = parse_command_line(argv);
    if (const auto* stop = std::get_if<ParseStop>(&parsed)) {
        if (stop->kind == ParseStop::Kind::Usage) {
            int error = write_raw(stderr, utf8::printable_lines(stop->text));
            // Nobody is left to tell when standard error is closed.
            if (error != 0 && error != EBADF) return std::unexpected(os_error(error));
            return 2;
        }
        // Other stops print to standard output, where a failed write is the run's error.
        if (auto written = Console::standard(kNeverCancelled).print(stop->text); !written) {
            return std::unexpected(written.error());
        }
        return 0;
    }
    const Cli& cli = std::get<Cli>(parsed);

    CancellationFlag cancellation;
    Status status;
    {
        // The guard is scoped to the run, so the previous SIGINT handling is restored before the
        // interrupted check and the final message.
        InterruptGuard interrupts(cancellation);
        status = load_and_dispatch(cli.command, environment, Console::standard(cancellation));
    }
    // Whatever the command made of its cut-short work (a transfer error, a
    // partial listing), the run ends as interrupted, in one line.
    if (cancellation.cancelled()) {
        (void)write_raw(stderr, "Interrupted\n");
        return kInterruptedStatus;
    }
    if (!status) return std::unexpected(status.error());
    return 0;
}

// Each call builds a fresh Console on the standard streams; nothing is kept between calls.
bool is_interactive() { return Console::standard(kNeverCancelled).interactive(); }

Status print_text(std::string_view text) { return Console::standard(kNeverCancelled).print(text); }

Status print_line(std::string_view line) {
    return Console::standard(kNeverCancelled).print_line(line);
}

void print_warning(std::string_view message) { Console::standard(kNeverCancelled).warn(message); }

}  // namespace mivora::cli
