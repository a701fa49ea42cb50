/*
 * Runs the update command: it resolves the target directories, lists the skills installed in each,
 * starts background update checks for all of them and polls until every check has ended. Results
 * are split into updatable entries and failure messages, the entries are sorted by directory and
 * then by skill directory name, and the list is printed before anything changes. Updates are
 * applied only after --yes or a yes answer on a terminal; apply_updates replaces the skills in
 * order and collects failures, so one failed replacement does not stop the rest, then prints the
 * check and replacement failures last.
 */
#include "cli/update.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "cli/driver.hpp"
#include "cli/raw_mode.hpp"
#include "core/dirs/choices.hpp"
#include "core/fs/native_file_system.hpp"
#include "core/providers/credentials.hpp"
#include "core/skill/install.hpp"
#include "core/updates/checks.hpp"
#include "core/updates/texts.hpp"
#include "core/util/repository_provider.hpp"

namespace mivora::cli {
namespace {

// Sets how quickly Ctrl+C is noticed while waiting for the checks.
constexpr auto kPollInterval = std::chrono::milliseconds(10);

// One pending update: the directory it lives in, the skill as installed and the version the check
// found.
struct UpdateEntry {
    std::string directory;
    skill::Skill installed;
    skill::Skill available;
};

// What the update list shows in brackets.
std::string update_kind(const skill::Skill& installed) {
    // The dependency test comes first, so a dependency is labelled as such even when it has a
    // provider.
    if (skill::is_dependency(installed)) return std::string(skill::kSourceDependency);
    if (!installed.repository_provider) return std::string(skill::kSourceUnknown);
    return std::string(provider_name(*installed.repository_provider));
}

std::string shown_name(const skill::Skill& installed) {
    // Lossy conversion lets directory names that are not valid UTF-8 still be printed.
    return fs::lossy_utf8(skill::directory_name(installed));
}

// Waits until every check has ended; false when interrupted first.
bool wait_for_checks(const updates::UpdateCheckHandle& checks, const CancellationFlag* interrupt) {
    while (!updates::update_summary(checks).done()) {
        // With a null interrupt the wait cannot be broken and lasts until the checks finish.
        if (interrupt && interrupt->cancelled()) return false;
        std::this_thread::sleep_for(kPollInterval);
    }
    return true;
}

Status print_lines(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        // The first failed print ends the loop and its error is returned.
        if (auto printed = print_line(line); !printed) return printed;
    }
    return {};
}

// Replaces each skill in the sorted order; a failure is collected and the
// next update goes on.
Status apply_updates(const std::vector<UpdateEntry>& entries,
                     std::vector<std::string> failures) {
    fs::NativeFileSystem native;
    for (const UpdateEntry& entry : entries) {
        const std::string name = skill::directory_name(entry.installed);
        // Each skill's warnings are printed whether or not its replacement succeeds.
        Warnings warnings;
        // The new version replaces the skill under its installed directory name, in the directory
        // where it was found.
        auto replaced = skill::replace_to(entry.available, entry.directory, name, native, warnings);
        for (const std::string& warning : warnings) print_warning(warning);
        // A failed replacement is only recorded; a failed print, by contrast, ends the run at once
        // without printing the collected failures.
        if (!replaced) {
            failures.push_back(fmt::format("Could not update {} in {}: {}", shown_name(entry.installed),
                                           entry.directory, replaced.error().message()));
            continue;
        }
        auto printed = print_line(fmt::format(
            "{} ({})", updates::describe_applied_update(entry.installed.source, *replaced),
            entry.directory));
        if (!printed) return printed;
    }
    // Failures arrive already holding the check failures from run_update, so those print before
    // the replacement failures.
    return print_lines(failures);
}

}  // namespace

Status run_update(const UpdateArgs& args, const CommandContext& context) {
    const CancellationFlag* interrupt = &context.console.cancellation();
    const Config& config = context.config;
    // Candidates come from the --destination argument, the configured default and the global and
    // local directory lists.
    auto choices = dirs::directory_choices(args.destination, config.default_directory,
                                           config.global.directories, config.local.directories,
                                           context.environment);
    if (!choices) return std::unexpected(choices.error());
    // Having nothing to update in is reported as a message, not as an error.
    if (choices->empty()) {
        return print_line(
            "No directories configured. Run 'mivora configure' to set up directories.");
    }

    net::ClientSettings settings;
    settings.credentials = config.repositories.providers;
    if (args.token) providers::set_explicit_token(settings, *args.token);
    settings.environment = context.environment;
    // The same flag that breaks the wait also reaches the network client.
    settings.cancellation = interrupt;

    std::vector<updates::DirectoryListing> listings;
    fs::NativeFileSystem listing_fs;
    // All listings are taken before any check starts; one failed listing aborts the command.
    for (const dirs::DirectoryChoice& choice : *choices) {
        auto listing = skill::list_installed(listing_fs, choice.path);
        if (!listing) return std::unexpected(listing.error());
        listings.push_back({choice.path, std::move(*listing)});
    }

    // Dropping the handle on any return below cancels the checks.
    updates::UpdateCheckHandle checks =
        updates::start_update_checks(updates::build_update_requests(listings), settings,
                                     updates::default_update_sources(print_warning));
    // Ctrl+C while waiting: the driver reports the interruption.
    if (!wait_for_checks(checks, interrupt)) return {};

    std::vector<UpdateEntry> entries;
    std::vector<std::string> failures;
    for (const updates::DirectoryListing& entry : listings) {
        for (const skill::Skill& installed : entry.listing.skills) {
            auto status = updates::update_status(checks, updates::update_key(entry.directory, installed));
            // Skills without a status are passed over, as is any status that is neither Updatable
            // nor CheckFailed.
            if (!status) continue;
            if (auto* update = std::get_if<updates::Updatable>(&*status)) {
                entries.push_back({entry.directory, installed, std::move(update->available)});
            } else if (auto* failure = std::get_if<updates::CheckFailed>(&*status)) {
                failures.push_back(fmt::format("Could not check updates for {} in {}: {}",
                                               shown_name(installed), entry.directory,
                                               failure->message));
            }
        }
    }
    // Every result needed has been copied into entries and failures by this point.
    updates::cancel_update_checks(checks);

    // The sort is stable, so entries with equal directory and name keep their listing order.
    std::stable_sort(entries.begin(), entries.end(), [](const UpdateEntry& a, const UpdateEntry& b) {
        if (int order = updates::compare_paths(a.directory, b.directory); order != 0) {
            return order < 0;
        }
        return skill::directory_name(a.installed) < skill::directory_name(b.installed);
    });

    if (entries.empty()) {
        // Check failures are still reported when nothing can be updated.
        if (auto printed = print_lines(failures); !printed) return printed;
        return print_line("No installed skill updates available");
    }

    std::vector<std::string> listing{"Available skill updates:"};
    for (const UpdateEntry& entry : entries) {
        listing.push_back(fmt::format(
            "{} [{}]: {} ({})", shown_name(entry.installed), update_kind(entry.installed),
            updates::describe_available_update(entry.installed, entry.available), entry.directory));
    }
    listing.insert(listing.end(), failures.begin(), failures.end());
    listing.push_back("Use `mivora list` to review or apply updates one skill at a time.");
    if (auto printed = print_lines(listing); !printed) return printed;

    if (!args.yes) {
        // When stdin is not a terminal no answer can be read, so nothing is applied.
        if (isatty(STDIN_FILENO) != 1) return print_line("Re-run with --yes to apply these updates");
        auto confirmed = ask_yes_no("Apply these updates? [y/N] ");
        // An error while asking is returned as an error, while a no answer is a normal exit.
        if (!confirmed) return std::unexpected(confirmed.error());
        if (!*confirmed) return print_line("Cancelled without applying updates");
    }
    return apply_updates(entries, std::move(failures));
}

}  // namespace mivora::cli
