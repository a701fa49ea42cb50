/*
 * Runs the download screen as a loop. Each pass re-reads the skills installed in the current tab's
 * directory, pairs every offered skill with that state as an Offer, and shows the offers in a
 * multi-select menu. Picking a single item opens its own action menu. Ticking several items opens
 * a selection menu whose action runs over each ticked offer it applies to. Either path yields an
 * AfterAction, which tab_after turns into the next tab or the end of the screen, and any error
 * from the terminal or an action ends the loop.
 */
#include "cli/tui/download_screen.hpp"

#include <string>
#include <utility>

#include <fmt/format.h>

#include "cli/presentation.hpp"

namespace mivora::tui {
namespace {

// Builds one tab's menu: one item per offer, in offer order, then an exit item at index
// offers.size(), which run_download_screen treats as leaving.
MenuScreen offer_list(const std::vector<Offer>& offers,
                      const std::vector<dirs::DirectoryChoice>& choices, std::size_t tab,
                      std::size_t initial) {
    const std::string& directory = choices[tab].path;
    MenuScreen menu = directory_menu("Select skills to download", "Downloadable skill",
                                     kSelectionHints, choices, tab, initial);
    menu.checkable = offers.size();
    for (const Offer& offer : offers) {
        MenuItem item;
        item.label = offer.skill->name;
        item.subtitle = cli::skill_source_line(*offer.skill);
        item.search_text = offer.skill->name;
        item.marker = offer_marker(offer.status);
        item.details = offer_details(offer, directory);
        menu.items.push_back(std::move(item));
    }
    menu.items.push_back(menu_item("exit", {"Exit download"}));
    return menu;
}

// The selection menu's items, each only when some ticked skill allows it.
std::vector<std::string> selection_actions(const std::vector<const Offer*>& ticked) {
    // The flags accumulate with |=, so a single ticked offer of a kind is enough to show that
    // action, while back and exit are always listed. For example, ticks on one installable and one
    // updatable skill with no counterpart give install selected, update selected, back, exit.
    bool installable = false, updatable = false, counterpart = false;
    for (const Offer* offer : ticked) {
        installable |= offer->status == OfferStatus::installable;
        updatable |= offer->status == OfferStatus::updatable;
        counterpart |= offer->counterpart.has_value();
    }
    std::vector<std::string> actions;
    if (installable) actions.emplace_back("install selected");
    if (updatable) actions.emplace_back("update selected");
    if (counterpart) actions.emplace_back("remove selected");
    actions.emplace_back("back");
    actions.emplace_back("exit");
    return actions;
}

// The action is the first word of a selection action, and any word other than install or update is
// treated as remove.
bool applies(std::string_view action, const Offer& offer) {
    if (action == "install") return offer.status == OfferStatus::installable;
    if (action == "update") return offer.status == OfferStatus::updatable;
    return offer.counterpart.has_value();  // remove
}

// The selection menu over the ticked skills; an action runs over every
// ticked skill it applies to, in list order.
Result<AfterAction> selection_menu(ScreenSession& session, const std::vector<const Offer*>& ticked,
                                   const std::string& directory,
                                   const RepositoryActionSettings& settings) {
    std::vector<std::string> names;
    for (const Offer* offer : ticked) names.push_back(skill::directory_name(*offer->skill));
    const auto actions = selection_actions(ticked);
    auto choice =
        choose_action(session.screen(), fmt::format("Action for {} selected skills", ticked.size()),
                      "Selected skills", actions, names);
    if (!choice) return std::unexpected(choice.error());
    // Nothing runs when the choice is not an action, is back, or maps to exit; the AfterAction
    // from after_choice tells the caller what to do next.
    const AfterAction after = after_choice(*choice);
    if (choice->kind != ActionChoice::Kind::action || choice->action == "back" ||
        after == AfterAction::exit) {
        return after;
    }
    // Cuts the action at its first space, so "install selected" becomes "install", the word that
    // applies and apply_offer_action take. Without a space, find gives npos and the whole string
    // is kept.
    const std::string single = choice->action.substr(0, choice->action.find(' '));
    // Offers run in ticked order, and the first failure returns its error while the actions before
    // it stay applied. A message is logged only when the action returns one.
    for (const Offer* offer : ticked) {
        if (!applies(single, *offer)) continue;
        auto applied = apply_offer_action(session, single, *offer, directory, settings);
        if (!applied) return std::unexpected(applied.error());
        if (*applied) session.log(std::move(**applied));
    }
    return AfterAction::list;
}

}  // namespace

Status run_download_screen(ScreenSession& session, const std::vector<skill::Skill>& offered,
                           const std::vector<dirs::DirectoryChoice>& choices,
                           const RepositoryActionSettings& settings) {
    // The tab and cursor outlive each pass, so the highlighted item is kept when the list is
    // rebuilt.
    std::size_t tab = 0;
    std::size_t cursor = 0;
    while (true) {
        const std::string& directory = choices[tab].path;
        // Installed state is re-read on every pass, so the offers reflect whatever the previous
        // action changed.
        auto installed = installed_skills(directory);
        if (!installed) return std::unexpected(installed.error());
        std::vector<Offer> offers;
        for (const skill::Skill& skill : offered) offers.push_back(make_offer(skill, *installed));

        auto outcome = select_many(session.screen(), offer_list(offers, choices, tab, cursor));
        if (!outcome) return std::unexpected(outcome.error());
        AfterAction after = AfterAction::list;
        switch (outcome->kind) {
            case MultiSelectOutcome::Kind::cancelled: return {};
            case MultiSelectOutcome::Kind::next_tab: after = AfterAction::next_tab; break;
            case MultiSelectOutcome::Kind::previous_tab: after = AfterAction::previous_tab; break;
            case MultiSelectOutcome::Kind::current: {
                cursor = outcome->index;
                // Any index past the offers can only be the trailing exit item.
                if (cursor >= offers.size()) return {};  // the exit item
                const Offer& offer = offers[cursor];
                auto result = offer_action_menu(session, offer, directory, settings,
                                                offer_details(offer, directory));
                if (!result) return std::unexpected(result.error());
                if (result->failed) return std::unexpected(*result->failed);
                after = result->after;
                break;
            }
            case MultiSelectOutcome::Kind::chosen: {
                std::vector<const Offer*> ticked;
                // Out-of-range indices, such as the exit item, are dropped. The pointers into
                // offers stay valid until the vector is rebuilt on the next pass.
                for (std::size_t index : outcome->chosen) {
                    if (index < offers.size()) ticked.push_back(&offers[index]);
                }
                auto result = selection_menu(session, ticked, directory, settings);
                if (!result) return std::unexpected(result.error());
                after = *result;
                break;
            }
        }
        auto next = tab_after(after, tab, choices.size());
        // When tab_after gives no tab, the user has left the screen.
        if (!next) return {};
        tab = *next;
    }
}

}  // namespace mivora::tui
