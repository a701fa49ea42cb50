/*
 * Carries out `mivora download` in two stages. plan_download builds the network settings,
 * discovers the repository's skills, resolves the destination and decides which skills a plain run
 * installs, so option errors surface before anything is written. run_download then either opens
 * the full-screen selection over the chosen skills, when the terminal is interactive and there is
 * something to pick, or hands the plan to install_chosen. install_chosen installs each chosen
 * index in order and reports it through callbacks the caller supplies.
 */
#include "cli/download.hpp"

#include <fmt/format.h>

#include "cli/tui/download_screen.hpp"
#include "cli/tui/selection_screen.hpp"
#include "core/dirs/destination.hpp"
#include "core/fs/native_file_system.hpp"
#include "core/net/curl_transport.hpp"
#include "core/providers/credentials.hpp"
#include "core/providers/discovery.hpp"
#include "core/skill/install.hpp"
#include "core/util/environment.hpp"

namespace mivora::cli {
namespace {

net::ClientSettings network_settings(const DownloadArgs& args, const CommandContext& context) {
    net::ClientSettings settings;
    settings.credentials = context.config.repositories.providers;
    settings.environment = context.environment;
    settings.cancellation = &context.console.cancellation();
    // An explicit --token is applied after the configured credentials are copied in.
    if (args.token) providers::set_explicit_token(settings, *args.token);
    return settings;
}

// The skills a plain run installs: every discovered skill, or with
// --skill-name and several skills the one of that name.
Result<std::vector<std::size_t>> plain_choice(const std::vector<skill::Skill>& skills,
                                              const DownloadArgs& args, bool interactive) {
    // Off a terminal, several skills need --skill-name or --all; interactively the choice can be
    // left to the selection screen.
    if (skills.size() >= 2 && !args.all && !args.skill_name && !interactive) {
        return fail("multiple skills found; use --skill-name <name> or --all");
    }
    if (skills.size() >= 2 && args.skill_name) {
        auto selected = select_by_name(skills, *args.skill_name);
        if (!selected) return std::unexpected(selected.error());
        // The pointer into the vector's own storage gives the index by subtraction; for example, a
        // match at the third element yields 2.
        return std::vector<std::size_t>{static_cast<std::size_t>(*selected - skills.data())};
    }
    // Otherwise every index is chosen in order. With exactly one skill, --skill-name is not looked
    // up here and later acts as a rename; with none, the list is empty.
    std::vector<std::size_t> chosen(skills.size());
    for (std::size_t i = 0; i < chosen.size(); ++i) chosen[i] = i;
    return chosen;
}

// How a skill that failed to install is named: the directory it was to be
// installed as, or where it came from when its name is empty.
std::string failed_skill_label(const skill::Skill& skill) {
    // An unnamed skill falls back to its repository URL, then to a fixed placeholder.
    if (!skill.name.empty()) return skill.name;
    return skill.repository_url.value_or("(unnamed skill)");
}

}  // namespace

Result<const skill::Skill*> select_by_name(const std::vector<skill::Skill>& skills,
                                           std::string_view name) {
    for (const auto& skill : skills) {
        if (skill.name == name) return &skill;
    }
    // The names are joined with ', ' in discovery order for the error text.
    std::string names;
    for (const auto& skill : skills) {
        if (!names.empty()) names += ", ";
        names += skill.name;
    }
    return fail(fmt::format("downloadable skill not found: {}. available: {}", name, names));
}

Result<DownloadPlan> plan_download(const DownloadArgs& args, const CommandContext& context,
                                   bool interactive) {
    const auto settings = network_settings(args, context);
    auto transport = net::make_native_transport(settings);
    if (!transport) return std::unexpected(transport.error());
    auto skills = providers::discover_repository_skills(
        args.repository_url, args.provider, settings, **transport,
        [&](const std::string& warning) { context.console.warn(warning); });
    if (!skills) return std::unexpected(skills.error());

    auto destination = dirs::resolve_destination(args.destination, context.environment);
    if (!destination) return std::unexpected(destination.error());

    // Both options together are accepted only when exactly one skill was found.
    if (args.all && args.skill_name && skills->size() != 1) {
        return fail("use either --skill-name or --all when downloading multiple skills");
    }
    auto chosen = plain_choice(*skills, args, interactive);
    if (!chosen) return std::unexpected(chosen.error());

    DownloadPlan plan{std::move(*skills), std::move(*destination), std::move(*chosen), {}};
    // With one skill, --skill-name names the installed directory (a rename
    // for a single-skill repository).
    if (plan.chosen.size() == 1 && args.skill_name) plan.install_name = args.skill_name;
    return plan;
}

Status install_chosen(const DownloadPlan& plan, bool overwrite, fs::FileSystem& fs,
                      const CancellationFlag& cancellation,
                      const std::function<Status(const DownloadedSkill&)>& report,
                      const std::function<void(std::string_view)>& warn) {
    std::size_t failed = 0;
    for (std::size_t index : plan.chosen) {
        // Cancellation is checked before each skill, not during one; skills already installed stay
        // in place.
        if (cancellation.cancelled()) return fail("download interrupted");
        const skill::Skill& skill = plan.skills[index];
        Warnings warnings;
        auto installed = skill::install_to(skill, plan.destination, plan.install_name, overwrite,
                                           fs, warnings);
        for (const std::string& warning : warnings) warn(warning);
        if (!installed) {
            if (plan.chosen.size() == 1) return std::unexpected(installed.error());
            // One bad skill of a collection costs only itself.
            warn(fmt::format("could not install {}: {}", failed_skill_label(skill),
                             installed.error().message()));
            ++failed;
            continue;
        }
        // files counts the skill's resources plus one for SKILL.md; the path falls back to the
        // destination when the install reports none.
        DownloadedSkill done{skill::directory_name(*installed),
                             installed->path.value_or(plan.destination),
                             skill.resources.size() + 1};
        // A failing report, such as output that cannot be written, ends the loop at once and skips
        // the remaining skills.
        if (auto reported = report(done); !reported) return reported;
    }
    // For example, three chosen and one failing gives '1 of 3 skills could not be installed',
    // although the other two were reported as installed.
    if (failed > 0) {
        return fail(fmt::format("{} of {} skills could not be installed", failed,
                                plan.chosen.size()));
    }
    return {};
}

std::string downloaded_line(const DownloadedSkill& skill, bool only_one) {
    if (only_one) return fmt::format("Downloaded {} files to {}", skill.files, skill.path);
    return fmt::format("Downloaded {} with {} files to {}", skill.name, skill.files, skill.path);
}

namespace {

// The selection screen over the chosen skills, one tab per directory choice.
Status open_download_screen(const DownloadArgs& args, const CommandContext& context,
                           const DownloadPlan& plan,
                           const std::vector<dirs::DirectoryChoice>& choices) {
    std::vector<skill::Skill> offered;
    // The screen sees only the chosen skills, copied in plan order; with --skill-name that is just
    // the one.
    for (std::size_t index : plan.chosen) offered.push_back(plan.skills[index]);
    const auto settings = network_settings(args, context);
    tui::RepositoryActionSettings actions;
    // actions points at the local settings, which stay valid only while this call runs.
    actions.settings = &settings;
    actions.overwrite = args.overwrite;
    return tui::run_full_screen(context.console, [&](tui::ScreenSession& session) {
        return tui::run_download_screen(session, offered, choices, actions);
    });
}

}  // namespace

Status run_download(const DownloadArgs& args, const CommandContext& context) {
    const Console& console = context.console;
    const bool interactive = console.interactive();
    auto plan = plan_download(args, context, interactive);
    if (!plan) return std::unexpected(plan.error());

    if (interactive) {
        auto choices = tui::screen_directories(args.destination, context);
        if (!choices) return std::unexpected(choices.error());
        // One skill and at most one directory leaves nothing to choose.
        if (plan->skills.size() >= 2 || choices->size() >= 2) {
            // There is something to choose but no directory to put it in, so the run prints a
            // message and succeeds rather than failing.
            if (choices->empty()) return console.print_line(tui::kNoDirectories);
            return open_download_screen(args, context, *plan, *choices);
        }
    }

    // The line format depends on how many skills were chosen, not on how many succeed.
    const bool only_one = plan->chosen.size() == 1;
    fs::NativeFileSystem fs;
    return install_chosen(*plan, args.overwrite, fs, console.cancellation(),
                          [&](const DownloadedSkill& skill) {
                              return console.print_line(downloaded_line(skill, only_one));
                          },
                          [&](std::string_view warning) { console.warn(warning); });
}

}  // namespace mivora::cli
