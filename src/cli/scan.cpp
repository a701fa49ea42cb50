/*
 * Runs the dependency scan command. It builds a scan request from the command-line filters and
 * destination, scans the project on the native file system, and sorts the results. It then prints
 * one line per result or, on an interactive console, opens a tabbed screen. The screen scans each
 * chosen directory again with a copy of the same request, so both views share sources, filters and
 * ordering.
 */
#include "cli/scan.hpp"

#include <algorithm>
#include <tuple>

#include <fmt/format.h>

#include "cli/driver.hpp"
#include "cli/tui/scan_screen.hpp"
#include "cli/tui/selection_screen.hpp"
#include "core/dirs/home.hpp"
#include "core/fs/native_file_system.hpp"

namespace mivora::cli {
namespace {

// An empty option list reads as not given, so make_name_filter receives nullopt for that side.
std::optional<std::vector<std::string>> given(const std::vector<std::string>& values) {
    if (values.empty()) return std::nullopt;
    return values;
}

Result<deps::ScanRequest> scan_request(const ScanArgs& args, const Environment& environment) {
    const ScanDependencyArgs& options = args.dependencies;
    // Include and exclude lists are paired per filter. An error from either filter ends the
    // request before the destination is resolved.
    auto groups = deps::make_name_filter(given(options.groups), given(options.exclude_groups));
    if (!groups) return std::unexpected(groups.error());
    auto extras = deps::make_name_filter(given(options.extras), given(options.exclude_extras));
    if (!extras) return std::unexpected(extras.error());
    auto directory = dirs::resolve_destination(args.destination, environment);
    if (!directory) return std::unexpected(directory.error());

    // A missing home directory is not an error here: default_sources gets nullopt instead.
    auto home = dirs::home_directory(environment);
    deps::ScanRequest request{*directory,
                              deps::default_sources(home ? std::optional(*home) : std::nullopt)};
    // Relies on default_sources putting the Python source first. If the front held another
    // alternative, std::get would throw std::bad_variant_access.
    auto& python = std::get<deps::PythonSource>(request.sources.front());
    python.include_project_dependencies = !options.no_project_dependencies;
    python.groups = std::move(*groups);
    python.extras = std::move(*extras);
    return request;
}

}  // namespace

// Example: reasons {pypi, project} and {pypi, group} give "pypi:project, pypi:group"; no reasons
// give "unknown".
std::string joined_reasons(const std::vector<deps::DependencyReason>& reasons) {
    if (reasons.empty()) return "unknown";
    std::string out;
    for (const deps::DependencyReason& reason : reasons) {
        if (!out.empty()) out += ", ";
        out += fmt::format("{}:{}", reason.ecosystem, reason.kind);
    }
    return out;
}

// Orders by package name, skill name, ecosystem and version. The static empty string lets absent
// names and versions be tied by reference and sort before any non-empty value. An absent ecosystem
// sorts before any present one. The stable sort keeps scan order for equal keys.
void sort_scan_results(std::vector<deps::DependencySkill>& results) {
    static const std::string empty;
    auto key = [](const deps::DependencySkill& result) {
        const skill::Skill& skill = result.skill;
        return std::tie(skill.package_name ? *skill.package_name : empty, skill.name,
                        skill.package_ecosystem,
                        skill.package_version ? *skill.package_version : empty);
    };
    std::stable_sort(results.begin(), results.end(),
                     [&](const auto& a, const auto& b) { return key(a) < key(b); });
}

std::string scan_line(const deps::DependencySkill& result) {
    return fmt::format("{} [{}] [{}] [{}]", result.skill.name,
                       skill::package_reference(result.skill).value_or("unknown"),
                       joined_reasons(result.reasons),
                       deps::status_name(deps::dependency_status(result)));
}

namespace {

// The screen with one tab per directory choice, each scanned with the
// request's sources and filters.
Status open_scan_screen(const ScanArgs& args, const CommandContext& context,
                        const deps::ScanRequest& request) {
    // An empty set of directory choices prints the no-directories line instead of opening the
    // screen.
    auto choices = tui::screen_directories(args.destination, context);
    if (!choices) return std::unexpected(choices.error());
    if (choices->empty()) return context.console.print_line(tui::kNoDirectories);
    return tui::run_full_screen(context.console, [&](tui::ScreenSession& session) {
        auto scan = [&](const std::string& directory)
            -> Result<std::vector<deps::DependencySkill>> {
            // Each tab scans with a copy of the request where only the directory changes, so the
            // command-line filters apply to every tab.
            deps::ScanRequest target = request;
            target.directory = directory;
            fs::NativeFileSystem native;
            // Warnings go to the session while the screen holds the terminal, not to print_warning
            // as in the plain run.
            auto results = deps::scan_project(native, target, [&](const std::string& warning) {
                session.warn(warning);
            });
            if (results) sort_scan_results(*results);
            return results;
        };
        return tui::run_scan_screen(session, *choices, scan);
    });
}

}  // namespace

Status run_scan(const ScanArgs& args, const CommandContext& context) {
    auto request = scan_request(args, context.environment);
    if (!request) return std::unexpected(request.error());
    fs::NativeFileSystem native;
    auto results = deps::scan_project(native, *request, print_warning);
    if (!results) return std::unexpected(results.error());
    sort_scan_results(*results);
    // An empty first scan ends with this line even on an interactive console; the screen opens
    // only when the destination has results.
    if (results->empty()) return print_line("No dependency skills found in project");
    // The screen does not reuse these results: it scans again per tab.
    if (context.console.interactive()) return open_scan_screen(args, context, *request);
    for (const deps::DependencySkill& result : *results) {
        if (auto printed = print_line(scan_line(result)); !printed) return printed;
    }
    return {};
}

}  // namespace mivora::cli
