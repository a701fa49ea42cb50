/*
 * Runs the dependency-skill screen: one many-choice list per directory tab of the skills a project
 * scan finds, with actions on one item or on all ticked items. run_scan_screen loops, rescanning
 * every directory on each pass, builds the list with result_list and hands the outcome to
 * item_menu for a single item or selection_menu for the ticked ones. Both write through
 * install_or_update and return an AfterAction that tab_after turns into the next tab or the end.
 * The cursor from the last single-item choice carries over so the list reopens at that item.
 */
#include "cli/tui/scan_screen.hpp"

#include <utility>

#include <fmt/format.h>

#include "cli/presentation.hpp"
#include "cli/scan.hpp"
#include "cli/skill_viewer.hpp"
#include "core/fs/native_file_system.hpp"
#include "core/skill/install.hpp"

namespace mivora::tui {
namespace {

constexpr std::string_view kNothingFound = "No dependency skills found in project";

ItemMarker dependency_marker(deps::DependencyStatus status) {
    switch (status) {
        case deps::DependencyStatus::Installable: return ItemMarker::installable;
        case deps::DependencyStatus::Installed: return ItemMarker::installed;
        case deps::DependencyStatus::Updatable: return ItemMarker::updatable;
    }
    // Reached only for a value outside the three enumerators.
    return ItemMarker::none;
}

MenuScreen result_list(const std::vector<deps::DependencySkill>& results,
                       const std::vector<dirs::DirectoryChoice>& choices, std::size_t tab,
                       std::size_t initial) {
    MenuScreen menu = directory_menu("Select dependency skills to install", "Dependency skill",
                                     kSelectionHints, choices, tab, initial);
    // Every result gets a tick box and the trailing Exit scan item does not: with 3 results, items
    // 0 to 2 are checkable and item 3 is Exit scan.
    menu.checkable = results.size();
    for (const deps::DependencySkill& result : results) {
        MenuItem item;
        item.label = result.skill.name;
        item.subtitle = cli::skill_source_line(result.skill);
        // Only the name is searched; Exit scan has no search text, so it hides while filtering.
        item.search_text = result.skill.name;
        item.marker = dependency_marker(deps::dependency_status(result));
        item.details = dependency_details(result);
        menu.items.push_back(std::move(item));
    }
    menu.items.push_back(menu_item("Exit scan"));
    return menu;
}

std::vector<std::string> item_actions(deps::DependencyStatus status) {
    switch (status) {
        case deps::DependencyStatus::Installable: return {"install", "view files", "back", "exit"};
        case deps::DependencyStatus::Updatable: return {"update", "view files", "back", "exit"};
        // Unlike repository offers, an installed dependency offers no remove.
        case deps::DependencyStatus::Installed: return {"view files", "back", "exit"};
    }
    return {"back", "exit"};
}

// Installs the dependency's skill into directory, or, when a copy is there
// already, replaces that copy under its own directory name.
Result<std::string> install_or_update(ScreenSession& session, const deps::DependencySkill& result,
                                      const std::string& directory) {
    fs::NativeFileSystem native;
    Warnings warnings;
    // An update writes under the installed copy's own directory name, so it replaces that copy
    // even when the skill's directory name differs; a fresh install passes false for overwrite.
    Result<skill::Skill> written =
        result.installed
            ? skill::replace_to(result.skill, directory, skill::directory_name(*result.installed),
                                native, warnings)
            : skill::install_to(result.skill, directory, std::nullopt, false, native, warnings);
    for (const std::string& warning : warnings) session.warn(warning);
    if (!written) return std::unexpected(written.error());
    // An update reports the new package version, or "unknown"; an install reports the path, or an
    // empty string when none comes back.
    if (result.installed) {
        return fmt::format("Updated {} to {}", skill::directory_name(*written),
                           written->package_version.value_or("unknown"));
    }
    return fmt::format("Installed {} to {}", skill::directory_name(*written),
                       written->path.value_or(""));
}

Result<AfterAction> item_menu(ScreenSession& session, const deps::DependencySkill& result,
                              const std::string& directory) {
    auto choice = choose_action(
        session.screen(),
        fmt::format("Choose an action for {} | Directory: {}", result.skill.name, directory),
        "Dependency skill", item_actions(deps::dependency_status(result)),
        dependency_details(result));
    if (!choice) return std::unexpected(choice.error());
    if (choice->kind == ActionChoice::Kind::action) {
        if (choice->action == "view files") {
            if (auto viewed = cli::view_skill_files(session.screen(), result.skill); !viewed) {
                return std::unexpected(viewed.error());
            }
        } else if (choice->action == "install" || choice->action == "update") {
            auto done = install_or_update(session, result, directory);
            // A write failure ends the whole screen with that error.
            if (!done) return std::unexpected(done.error());
            session.log(std::move(*done));
        }
    }
    return after_choice(*choice);
}

Result<AfterAction> selection_menu(ScreenSession& session,
                                   const std::vector<const deps::DependencySkill*>& selected,
                                   const std::string& directory) {
    std::vector<std::string> names;
    // The names fill the details pane of the batch menu.
    for (const auto* result : selected) names.push_back(result->skill.name);
    auto choice = choose_action(
        session.screen(),
        fmt::format("Action for {} selected skills | Directory: {}", selected.size(), directory),
        "Selected skills", {"apply selected", "back", "exit"}, names);
    if (!choice) return std::unexpected(choice.error());
    if (choice->kind == ActionChoice::Kind::action && choice->action == "apply selected") {
        // Skills are written in order; the first failure returns at once, leaving earlier ones
        // written and logged and later ones untouched.
        for (const auto* result : selected) {
            auto done = install_or_update(session, *result, directory);
            if (!done) return std::unexpected(done.error());
            session.log(std::move(*done));
        }
    }
    return after_choice(*choice);
}

}  // namespace

std::vector<std::string> dependency_details(const deps::DependencySkill& result) {
    std::vector<std::string> lines;
    lines.push_back(
        fmt::format("Status: {}", deps::status_name(deps::dependency_status(result))));
    lines.push_back(fmt::format("Dependency Sources: {}", cli::joined_reasons(result.reasons)));
    for (const deps::DependencyReason& reason : result.reasons) {
        lines.push_back(fmt::format("  - {}", deps::reason_label(reason)));
    }
    if (result.installed) {
        lines.push_back(
            fmt::format("Installed Directory: {}", skill::directory_name(*result.installed)));
        if (result.installed->path) {
            lines.push_back(fmt::format("Installed Path: {}", *result.installed->path));
        }
    }
    // The skill's own lines come last, moved out of the temporary vector.
    for (std::string& line : cli::skill_detail_lines(result.skill)) {
        lines.push_back(std::move(line));
    }
    return lines;
}

Status run_scan_screen(ScreenSession& session, const std::vector<dirs::DirectoryChoice>& choices,
                       const ScanFor& scan) {
    // Both persist across passes; only a single-item choice moves the cursor.
    std::size_t tab = 0;
    std::size_t cursor = 0;
    while (true) {
        // Every directory is scanned on each pass, not only the shown tab, so any can tell whether
        // anything remains anywhere; a failing scan of any directory ends the screen.
        std::vector<std::vector<deps::DependencySkill>> scans;
        bool any = false;
        for (const dirs::DirectoryChoice& choice : choices) {
            auto results = scan(choice.path);
            if (!results) return std::unexpected(results.error());
            any |= !results->empty();
            scans.push_back(std::move(*results));
        }
        // Also covers an empty choices list, so the indexing below never runs without a tab.
        if (!any) {
            session.log(std::string(kNothingFound));
            return {};
        }
        const auto& results = scans[tab];
        const std::string& directory = choices[tab].path;

        // The menu is rebuilt each pass with no ticks, so ticks do not survive an action or a tab
        // change.
        auto outcome = select_many(session.screen(), result_list(results, choices, tab, cursor));
        if (!outcome) return std::unexpected(outcome.error());
        Result<AfterAction> after = AfterAction::list;
        switch (outcome->kind) {
            case MultiSelectOutcome::Kind::cancelled: return {};
            case MultiSelectOutcome::Kind::next_tab: after = AfterAction::next_tab; break;
            case MultiSelectOutcome::Kind::previous_tab: after = AfterAction::previous_tab; break;
            case MultiSelectOutcome::Kind::current:
                cursor = outcome->index;
                // An index past the results is the Exit scan item, e.g. index 3 with 3 results.
                if (cursor >= results.size()) return {};  // "Exit scan"
                after = item_menu(session, results[cursor], directory);
                break;
            case MultiSelectOutcome::Kind::chosen: {
                std::vector<const deps::DependencySkill*> selected;
                for (std::size_t index : outcome->chosen) {
                    // Indexes outside the results are dropped rather than passed on.
                    if (index < results.size()) selected.push_back(&results[index]);
                }
                after = selection_menu(session, selected, directory);
                break;
            }
        }
        if (!after) return std::unexpected(after.error());
        auto next = tab_after(*after, tab, choices.size());
        // No next tab means the screen ends.
        if (!next) return {};
        tab = *next;
    }
}

}  // namespace mivora::tui
