/*
 * Works out how a skill offered by a repository stands against the skills installed in one
 * directory, and runs the action picked for it. make_offer finds the installed counterpart with
 * repository_counterpart and classifies it with offer_status; offer_details and offer_actions turn
 * that status into the details pane and the action list. offer_action_menu shows the list through
 * choose_action and passes the choice to apply_offer_action, which installs, updates, removes or
 * opens the file viewer through a NativeFileSystem made for the call. The returned line is logged,
 * and warnings go to the session as they arise.
 */
#include "cli/tui/repository_actions.hpp"

#include <utility>

#include <fmt/format.h>

#include "cli/download.hpp"
#include "cli/presentation.hpp"
#include "cli/skill_viewer.hpp"
#include "core/fs/file_system.hpp"
#include "core/fs/native_file_system.hpp"
#include "core/skill/install.hpp"
#include "core/skill/installed.hpp"
#include "core/updates/sources.hpp"
#include "core/updates/update_now.hpp"

namespace mivora::tui {

std::string_view offer_status_name(OfferStatus status) {
    switch (status) {
        case OfferStatus::installable: return "installable";
        case OfferStatus::installed: return "installed";
        case OfferStatus::updatable: return "updatable";
    }
    // Reached only for a value outside the three enumerators, which the switch does not handle.
    return "installable";
}

ItemMarker offer_marker(OfferStatus status) {
    switch (status) {
        case OfferStatus::installable: return ItemMarker::installable;
        case OfferStatus::installed: return ItemMarker::installed;
        case OfferStatus::updatable: return ItemMarker::updatable;
    }
    return ItemMarker::none;
}

std::optional<skill::Skill> repository_counterpart(const std::vector<skill::Skill>& installed,
                                                   const skill::Skill& offered) {
    // The first match in listing order wins. Installed skills without a repository URL are never
    // counterparts, so the offer stays installable whatever skill::matches would say about them.
    for (const skill::Skill& candidate : installed) {
        if (candidate.repository_url && skill::matches(offered, candidate)) return candidate;
    }
    return std::nullopt;
}

OfferStatus offer_status(const skill::Skill& offered,
                         const std::optional<skill::Skill>& counterpart) {
    if (!counterpart) return OfferStatus::installable;
    // All three must be equal: a counterpart recorded at another commit, or from another provider
    // or URL, makes the offer updatable.
    const bool same = counterpart->repository_provider == offered.repository_provider &&
                      counterpart->repository_url == offered.repository_url &&
                      counterpart->repository_commit_sha == offered.repository_commit_sha;
    return same ? OfferStatus::installed : OfferStatus::updatable;
}

Result<std::vector<skill::Skill>> installed_skills(const std::string& directory) {
    fs::NativeFileSystem native;
    // Only the listed skills are kept; the rest of the listing is dropped.
    auto listing = skill::list_installed(native, directory);
    if (!listing) return std::unexpected(listing.error());
    return std::move(listing->skills);
}

Offer make_offer(const skill::Skill& skill, const std::vector<skill::Skill>& installed) {
    // The offer points at skill rather than copying it, so it must not outlive the vector the
    // skill came from. The status starts as a placeholder and is then worked out from the
    // counterpart just stored.
    Offer offer{&skill, repository_counterpart(installed, skill), OfferStatus::installable};
    offer.status = offer_status(skill, offer.counterpart);
    return offer;
}

std::vector<std::string> offer_details(const Offer& offer, const std::string& directory) {
    std::vector<std::string> lines = cli::skill_detail_lines(*offer.skill);
    lines.emplace_back();
    lines.push_back(fmt::format("Status: {}", offer_status_name(offer.status)));
    lines.push_back(fmt::format("Destination Directory: {}", directory));
    // The target path uses the offered skill's directory name, which can differ from the
    // counterpart's Installed Directory below.
    lines.push_back(fmt::format("Target Skill Path: {}",
                                fs::join_path(directory, skill::directory_name(*offer.skill))));
    if (offer.counterpart) {
        lines.push_back(
            fmt::format("Installed Directory: {}", skill::directory_name(*offer.counterpart)));
        if (offer.counterpart->path) {
            lines.push_back(fmt::format("Installed Path: {}", *offer.counterpart->path));
        }
    }
    return lines;
}

std::vector<std::string> offer_actions(OfferStatus status) {
    switch (status) {
        // Remove appears only for statuses that have a counterpart, matching the guards in
        // apply_offer_action; back and exit always come last.
        case OfferStatus::installable: return {"install", "view files", "back", "exit"};
        case OfferStatus::installed: return {"view files", "remove", "back", "exit"};
        case OfferStatus::updatable: return {"update", "view files", "remove", "back", "exit"};
    }
    return {"back", "exit"};
}

Result<std::optional<std::string>> apply_offer_action(ScreenSession& session,
                                                      std::string_view action, const Offer& offer,
                                                      const std::string& directory,
                                                      const RepositoryActionSettings& settings) {
    fs::NativeFileSystem native;
    auto warn = [&](const std::string& message) { session.warn(message); };
    const skill::Skill& skill = *offer.skill;
    if (action == "install") {
        Warnings warnings;
        auto installed =
            skill::install_to(skill, directory, std::nullopt, settings.overwrite, native, warnings);
        for (const std::string& warning : warnings) warn(warning);
        if (!installed) return std::unexpected(installed.error());
        // Falls back to the directory itself when the install reports no path.
        const std::string path = installed->path.value_or(directory);
        if (settings.install_says_installed) {
            return fmt::format("Installed {} to {}", installed->name, path);
        }
        return cli::downloaded_line(
            {skill::directory_name(*installed), path, skill.resources.size() + 1}, false);
    }
    if (action == "update") {
        // Update and remove work on the installed copy, so without a counterpart they fail instead
        // of acting.
        if (!offer.counterpart) return fail("Only installed skills can be updated");
        return updates::update_skill_now(*offer.counterpart, directory, *settings.settings, native,
                                         updates::default_update_sources(warn));
    }
    if (action == "remove") {
        if (!offer.counterpart) return fail("Only installed skills can be removed");
        const std::string name = skill::directory_name(*offer.counterpart);
        // Removes by the counterpart's directory name, not the offered skill's.
        auto removed = skill::remove_installed(native, directory, name);
        if (!removed) return std::unexpected(removed.error());
        return fmt::format("Removed {}", name);
    }
    // On success the viewer returns no log line; an action matching none of these branches also
    // ends with no line.
    if (action == "view files") {
        if (auto viewed = cli::view_skill_files(session.screen(), skill); !viewed) {
            return std::unexpected(viewed.error());
        }
    }
    return std::optional<std::string>();
}

Result<ActionMenuResult> offer_action_menu(ScreenSession& session, const Offer& offer,
                                           const std::string& directory,
                                           const RepositoryActionSettings& settings,
                                           std::vector<std::string> details) {
    const std::string title = fmt::format("Choose an action for {} | Directory: {}",
                                          skill::directory_name(*offer.skill), directory);
    auto choice = choose_action(session.screen(), title, settings.details_title,
                                offer_actions(offer.status), details);
    if (!choice) return std::unexpected(choice.error());
    const AfterAction after = after_choice(*choice);
    // Non-action choices, back and exit run nothing; after tells the caller whether to go to the
    // list, change tab or leave.
    if (choice->kind != ActionChoice::Kind::action || choice->action == "back" ||
        after == AfterAction::exit) {
        return ActionMenuResult{after, {}};
    }
    auto applied = apply_offer_action(session, choice->action, offer, directory, settings);
    if (!applied) {
        // The viewer's failures are the terminal's, not the action's.
        if (choice->action == "view files") return std::unexpected(applied.error());
        // Other failures do not end the screen: the caller gets them in failed and returns to the
        // list.
        return ActionMenuResult{AfterAction::list, applied.error()};
    }
    // Only a non-empty line is logged; the default result means back to the list with no failure.
    if (*applied) session.log(std::move(**applied));
    return ActionMenuResult{};
}

}  // namespace mivora::tui
