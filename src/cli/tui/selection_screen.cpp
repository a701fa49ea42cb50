/*
 * Shared parts of the directory-tabbed list screens. A ScreenSession owns the full-screen terminal
 * and buffers the log and the warnings. Helpers build a MenuScreen with one tab per directory
 * choice. An action-menu ActionChoice becomes an AfterAction through after_choice, and tab_after
 * turns that into the list's next tab. run_full_screen destroys the session to give the terminal
 * back before it writes any held warning or log line.
 */
#include "cli/tui/selection_screen.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include <fmt/format.h>

namespace mivora::tui {
namespace {

// Standard error shows on the screen being drawn: it is a terminal, the same
// device as standard output.
bool error_shares_screen(const cli::Console& console) {
    // fileno is negative for a stream without a descriptor; when standard error is no terminal,
    // warnings are written at once.
    const int err = fileno(console.err());
    const int out = fileno(console.out());
    if (err < 0 || out < 0 || isatty(err) != 1) return false;
    struct stat err_stat {};
    struct stat out_stat {};
    // If either fstat fails, the streams are treated as sharing the screen, so warnings are held.
    if (fstat(err, &err_stat) != 0 || fstat(out, &out_stat) != 0) return true;
    // Equal st_rdev means both descriptors name the same terminal device, for example the same
    // pseudo-terminal.
    return err_stat.st_rdev == out_stat.st_rdev;
}

// One-to-one mapping; the return after the switch gives white for a value outside the enum.
Colour tab_colour(dirs::Colour colour) {
    switch (colour) {
        case dirs::Colour::green: return Colour::green;
        case dirs::Colour::yellow: return Colour::yellow;
        case dirs::Colour::cyan: return Colour::cyan;
        case dirs::Colour::blue: return Colour::blue;
        case dirs::Colour::white: return Colour::white;
    }
    return Colour::white;
}

}  // namespace

// Whether warnings are held is decided once, when the session is built.
ScreenSession::ScreenSession(TerminalScreen screen, const cli::Console& console)
    : screen_(std::move(screen)), console_(console), hold_(error_shares_screen(console)) {}

void ScreenSession::warn(std::string_view message) {
    if (!hold_) {
        console_.warn(message);
        return;
    }
    // Duplicates are found by a linear search; held warnings keep their first-arrival order.
    if (std::find(held_.begin(), held_.end(), message) == held_.end()) held_.emplace_back(message);
}

Status run_full_screen(const cli::Console& console,
                       const std::function<Status(ScreenSession&)>& body) {
    auto screen = enter_full_screen();
    if (!screen) return std::unexpected(screen.error());
    // The session lives in an optional so that it can be destroyed explicitly, giving the terminal
    // back before anything is printed.
    std::optional<ScreenSession> session(std::in_place, std::move(*screen), console);
    Status result = body(*session);
    // Copied before reset because both vectors belong to the session.
    const std::vector<std::string> held = session->held();
    const std::vector<std::string> log = session->logged();
    session.reset();  // the terminal is given back here

    for (const std::string& warning : held) console.warn(warning);
    if (log.empty()) return result;
    std::string text;
    for (const std::string& line : log) {
        text += line;
        text += '\n';
    }
    // The body's result wins. A print failure is returned only when the body succeeded; with both
    // failing, the body's error is returned.
    if (auto printed = console.print(text); !printed && result) return printed;
    return result;
}

Result<std::vector<dirs::DirectoryChoice>> screen_directories(
    const cli::DestinationArgs& destination, const cli::CommandContext& context) {
    const cli::Config& config = context.config;
    return dirs::directory_choices(destination, config.default_directory,
                                   config.global.directories, config.local.directories,
                                   context.environment);
}

MenuTab directory_tab(const dirs::DirectoryChoice& choice) {
    return MenuTab{choice.label, tab_colour(choice.colour)};
}

std::vector<MenuTab> directory_tabs(std::span<const dirs::DirectoryChoice> choices) {
    std::vector<MenuTab> tabs;
    tabs.reserve(choices.size());
    for (const auto& choice : choices) tabs.push_back(directory_tab(choice));
    return tabs;
}

// Adding count before subtracting avoids unsigned wrap. With count 3: forward from 2 gives 0,
// backward from 0 gives (0+3-1)%3 = 2. With zero or one tab the result is 0.
std::size_t step_tab(std::size_t current, std::size_t count, bool forward) {
    if (count < 2) return 0;
    return forward ? (current + 1) % count : (current + count - 1) % count;
}

std::string title_with_directory(std::string_view title,
                                 std::span<const dirs::DirectoryChoice> choices) {
    // With zero choices the title also stays plain.
    if (choices.size() != 1) return std::string(title);
    return fmt::format("{} | Directory: {}", title, choices.front().path);
}

MenuScreen directory_menu(std::string_view title, std::string_view details_title,
                          std::string_view hints, std::span<const dirs::DirectoryChoice> choices,
                          std::size_t tab, std::size_t initial) {
    MenuScreen menu;
    menu.title = title_with_directory(title, choices);
    menu.details_title = details_title;
    menu.no_details = kNoDetails;
    menu.hints = hints;
    menu.tabs = directory_tabs(choices);
    menu.current_tab = tab;
    menu.initial = initial;
    return menu;
}

AfterAction after_choice(const ActionChoice& choice) {
    switch (choice.kind) {
        case ActionChoice::Kind::next_tab: return AfterAction::next_tab;
        case ActionChoice::Kind::previous_tab: return AfterAction::previous_tab;
        case ActionChoice::Kind::back: return AfterAction::list;
        case ActionChoice::Kind::action: break;
    }
    // Only an action labelled exactly "exit" ends the screen; every other action returns to the
    // list.
    return choice.action == "exit" ? AfterAction::exit : AfterAction::list;
}

std::optional<std::size_t> tab_after(AfterAction after, std::size_t tab, std::size_t count) {
    switch (after) {
        case AfterAction::list: return tab;
        case AfterAction::exit: return std::nullopt;
        case AfterAction::next_tab: return step_tab(tab, count, true);
        case AfterAction::previous_tab: return step_tab(tab, count, false);
    }
    // Reached only for a value outside the enum, which ends the screen.
    return std::nullopt;
}

Result<ActionChoice> choose_action(TerminalScreen& screen, std::string title,
                                   std::string details_title,
                                   const std::vector<std::string>& actions,
                                   const std::vector<std::string>& details,
                                   std::optional<std::string> message) {
    MenuScreen menu;
    menu.title = std::move(title);
    menu.details_title = std::move(details_title);
    menu.no_details = kNoDetails;
    menu.hints = kActionHints;
    menu.message = std::move(message);
    // Every item shows the same details.
    for (const std::string& action : actions) menu.items.push_back(menu_item(action, details));
    auto outcome = select_one(screen, menu);
    if (!outcome) return std::unexpected(outcome.error());
    switch (outcome->kind) {
        case SelectOutcome::Kind::selected:
            // The index maps into actions because the items were built one per action, in order.
            return ActionChoice{ActionChoice::Kind::action, actions[outcome->index]};
        case SelectOutcome::Kind::next_tab: return ActionChoice{ActionChoice::Kind::next_tab, {}};
        case SelectOutcome::Kind::previous_tab:
            return ActionChoice{ActionChoice::Kind::previous_tab, {}};
        case SelectOutcome::Kind::cancelled: break;
    }
    // Cancellation yields a default ActionChoice, whose kind is back.
    return ActionChoice{};
}

}  // namespace mivora::tui
