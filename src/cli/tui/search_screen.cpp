/*
 * Runs the interactive list of marketplace search results for a set of directory tabs. Each pass
 * of run_search_screen's loop rescans the current tab's directory for installed skills and
 * rebuilds the menu, marking a result installed when an installed skill records the same
 * repository URL. It then waits for a choice. Choosing a result fetches its skill from the
 * repository behind a loading screen and opens the action menu for the resulting offer. A failed
 * fetch or action becomes the message of the next pass, and tab_after turns tab keys and action
 * outcomes into the next tab or the end of the screen.
 */
#include "cli/tui/search_screen.hpp"

#include <utility>

#include <fmt/format.h>

#include "cli/presentation.hpp"
#include "cli/tui/loading.hpp"
#include "cli/tui/repository_actions.hpp"
#include "core/providers/discovery.hpp"
#include "core/providers/location.hpp"

namespace mivora::tui {
namespace {

// The first installed skill recording exactly the result's URL.
std::optional<skill::Skill> result_counterpart(const std::vector<skill::Skill>& installed,
                                               const marketplace::SkillsMpSkill& result) {
    // Matching is plain string equality, so two spellings of one repository URL do not match; when
    // several installed skills record the URL, the first in the list wins.
    for (const skill::Skill& candidate : installed) {
        if (candidate.repository_url == result.github_url) return candidate;
    }
    return std::nullopt;
}

// A JSON string is shown without its quotes. Any other value is dumped compactly (indent -1), and
// invalid UTF-8 is replaced instead of making dump throw.
std::string json_text(const marketplace::Json& value) {
    if (value.is_string()) return value.get_ref<const std::string&>();
    return value.dump(-1, ' ', false, marketplace::Json::error_handler_t::replace);
}

std::vector<std::string> result_details(const marketplace::SkillsMpSkill& result,
                                        const std::optional<skill::Skill>& counterpart,
                                        const std::string& directory) {
    // directory is the current tab's destination, not where a counterpart lives; the counterpart's
    // own location follows in the optional lines below.
    std::vector<std::string> lines{
        fmt::format("Name: {}", result.name),
        fmt::format("Description: {}", result.description),
        fmt::format("Author: {}", result.author),
        fmt::format("Status: {}", counterpart ? "installed" : "installable"),
        fmt::format("Destination Directory: {}", directory),
        fmt::format("SkillsMP Url: {}", result.skill_url),
        fmt::format("Repository Url: {}", result.github_url),
    };
    // The optional lines come after the fixed seven: installed directory and path only for a
    // counterpart (the path only when recorded), then stars and update time only when present.
    if (counterpart) {
        lines.push_back(
            fmt::format("Installed Directory: {}", skill::directory_name(*counterpart)));
        if (counterpart->path) {
            lines.push_back(fmt::format("Installed Path: {}", *counterpart->path));
        }
    }
    if (result.stars) lines.push_back(fmt::format("Stars: {}", *result.stars));
    if (result.updated_at) {
        lines.push_back(fmt::format("Updated At: {}", json_text(*result.updated_at)));
    }
    return lines;
}

MenuScreen result_list(const std::vector<marketplace::SkillsMpSkill>& results,
                       const std::vector<skill::Skill>& installed,
                       const std::vector<dirs::DirectoryChoice>& choices, std::size_t tab,
                       std::size_t initial, const std::string& query) {
    // Precondition: tab < choices.size(), so choices must not be empty.
    const std::string& directory = choices[tab].path;
    MenuScreen menu =
        directory_menu(fmt::format("Select a skill for \"{}\"", query), "SkillsMP result",
                       kActionHints, choices, tab, initial);
    // Item i stands for results[i]; run_search_screen indexes results with the selected index on
    // that basis.
    for (const marketplace::SkillsMpSkill& result : results) {
        const auto counterpart = result_counterpart(installed, result);
        MenuItem item;
        item.label = result.name;
        item.subtitle = result_source_line(result);
        item.marker = counterpart ? ItemMarker::installed : ItemMarker::installable;
        item.details = result_details(result, counterpart, directory);
        menu.items.push_back(std::move(item));
    }
    // The exit item sits at index results.size(), which is how run_search_screen recognises it.
    menu.items.push_back(menu_item("exit", {"Exit search"}));
    return menu;
}

// Only called for the two tab outcomes; any kind other than next_tab maps to previous_tab.
AfterAction tab_step(SelectOutcome::Kind kind) {
    return kind == SelectOutcome::Kind::next_tab ? AfterAction::next_tab
                                                 : AfterAction::previous_tab;
}

}  // namespace

std::string result_source_line(const marketplace::SkillsMpSkill& result) {
    // The shared source-line formatter is used only when the URL parses as a repository location,
    // and it gets a Skill that carries just the provider and the URL.
    auto location = providers::parse_repository_location(result.github_url, std::nullopt);
    if (location) {
        skill::Skill shown;
        shown.repository_provider = location->provider;
        shown.repository_url = result.github_url;
        return cli::skill_source_line(shown);
    }
    return fmt::format("SkillsMP · {}", result.author);
}

Status run_search_screen(ScreenSession& session,
                         const std::vector<marketplace::SkillsMpSkill>& results,
                         const std::vector<dirs::DirectoryChoice>& choices,
                         const std::string& query, const net::ClientSettings& settings,
                         bool overwrite) {
    RepositoryActionSettings actions;
    actions.settings = &settings;
    actions.overwrite = overwrite;
    actions.install_says_installed = true;
    actions.details_title = "SkillsMP result";

    // tab and cursor outlive each pass, so the list reopens on the same tab with the cursor on the
    // last chosen result.
    std::size_t tab = 0;
    std::size_t cursor = 0;
    std::optional<std::string> message;
    while (true) {
        const std::string& directory = choices[tab].path;
        // The rescan on every pass makes an install or removal from the action menu show in the
        // next list; a failed scan ends the screen with its error.
        auto installed = installed_skills(directory);
        if (!installed) return std::unexpected(installed.error());
        MenuScreen menu = result_list(results, *installed, choices, tab, cursor, query);
        // exchange clears the message, so a message shows on exactly one pass.
        menu.message = std::exchange(message, std::nullopt);
        auto outcome = select_one(session.screen(), menu);
        if (!outcome) return std::unexpected(outcome.error());

        AfterAction after = AfterAction::list;
        if (outcome->kind == SelectOutcome::Kind::cancelled) return {};
        if (outcome->kind != SelectOutcome::Kind::selected) {
            after = tab_step(outcome->kind);
        } else {
            cursor = outcome->index;
            // Any index past the results is the exit item; leaving that way returns success.
            if (cursor >= results.size()) return {};  // the exit item
            const marketplace::SkillsMpSkill& result = results[cursor];
            // The lambda holds its own copies of the URL and the client settings.
            auto loaded = run_with_loading<skill::Skill>(
                session.screen(), fmt::format("Preparing {}", result.name),
                fmt::format("Downloading skill metadata from repository {}", result.github_url),
                [url = result.github_url, settings] {
                    return providers::first_repository_skill(url, settings);
                });
            // After a failed fetch, continue skips tab_after, so the same tab reopens with the
            // cursor on this result and the error as its message.
            if (!loaded) {
                message = loaded.error().message();
                continue;
            }
            const Offer offer = make_offer(*loaded, *installed);
            auto details = offer_details(offer, directory);
            details.push_back(fmt::format("Resolved Status: {}", offer_status_name(offer.status)));
            // The action's failure becomes the message, but acted->after still decides whether the
            // list stays, changes tab or ends.
            auto acted = offer_action_menu(session, offer, directory, actions, std::move(details));
            if (!acted) return std::unexpected(acted.error());
            if (acted->failed) message = acted->failed->message();
            after = acted->after;
        }
        // No next tab means exit, which ends the screen with success.
        auto next = tab_after(after, tab, choices.size());
        if (!next) return {};
        tab = *next;
    }
}

}  // namespace mivora::tui
