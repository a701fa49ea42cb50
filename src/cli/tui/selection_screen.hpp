#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/args.hpp"
#include "cli/console.hpp"
#include "cli/context.hpp"
#include "cli/tui/menu.hpp"
#include "cli/tui/screen.hpp"
#include "core/dirs/choices.hpp"
#include "core/util/error.hpp"

namespace mivora::tui {

// One full-screen stay of a command that offers skills for its directories:
// the screen, the lines to print once the terminal is back, and the warnings
// that arrived meanwhile.
class ScreenSession {
public:
    ScreenSession(TerminalScreen screen, const cli::Console& console);

    TerminalScreen& screen() { return screen_; }

    // A line for the log printed after leaving full-screen mode.
    void log(std::string line) { log_.push_back(std::move(line)); }

    // A warning: held until the screen is left when standard error is the
    // terminal the screen draws on (it would tear the frame), written at once
    // otherwise. A warning held already is not held twice, since every
    // fresh scan repeats the same ones.
    void warn(std::string_view message);

    const std::vector<std::string>& logged() const { return log_; }
    const std::vector<std::string>& held() const { return held_; }

private:
    TerminalScreen screen_;
    const cli::Console& console_;
    std::vector<std::string> log_;
    std::vector<std::string> held_;
    bool hold_;
};

// Enters full-screen mode, runs body, and leaves full-screen mode whatever
// body returned; then writes the held warnings to standard error and the log
// to standard output. The log is printed after an error too, before the
// caller reports the error, so that what was written before it stays known.
Status run_full_screen(const cli::Console& console,
                       const std::function<Status(ScreenSession&)>& body);

// The directories a screen offers: the destination options over the
// configured default, global and local directories.
Result<std::vector<dirs::DirectoryChoice>> screen_directories(
    const cli::DestinationArgs& destination, const cli::CommandContext& context);

// The tab of a directory choice, in the choice's colour.
MenuTab directory_tab(const dirs::DirectoryChoice& choice);

// One tab per directory choice, in their order and colours.
std::vector<MenuTab> directory_tabs(std::span<const dirs::DirectoryChoice> choices);

// The tab after (or before) current, wrapping around at both ends.
std::size_t step_tab(std::size_t current, std::size_t count, bool forward);

// "{title} | Directory: {path}" when there is exactly one choice, else title.
std::string title_with_directory(std::string_view title,
                                 std::span<const dirs::DirectoryChoice> choices);

// What the user did in an action menu.
struct ActionChoice {
    enum class Kind { action, back, next_tab, previous_tab };
    Kind kind = Kind::back;
    std::string action;  // for Kind::action: the chosen item's label
};

// A list over the directory tabs, on tab with the cursor on initial; the
// title names the directory when there is only one.
MenuScreen directory_menu(std::string_view title, std::string_view details_title,
                          std::string_view hints, std::span<const dirs::DirectoryChoice> choices,
                          std::size_t tab, std::size_t initial);

// Where a list screen goes after an action menu.
enum class AfterAction { list, exit, next_tab, previous_tab };

// The list's next step for a choice made in an action menu: a tab change,
// "exit", or back to the list (after "back", Esc or a finished action).
AfterAction after_choice(const ActionChoice& choice);

// The tab a list shows next, or nothing when the screen ends.
std::optional<std::size_t> tab_after(AfterAction after, std::size_t tab, std::size_t count);

// The one-choice menu of an item's actions, every item showing details. Esc
// counts as "back"; Tab and Shift+Tab leave the menu for the list's next or
// previous tab. message, when present, is shown above the hints.
Result<ActionChoice> choose_action(TerminalScreen& screen, std::string title,
                                   std::string details_title,
                                   const std::vector<std::string>& actions,
                                   const std::vector<std::string>& details,
                                   std::optional<std::string> message = std::nullopt);

inline constexpr std::string_view kNoDetails = "No details available.";
inline constexpr std::string_view kActionHints =
    "Up/Down move | Tab switch directory | Enter select | Esc cancel";
inline constexpr std::string_view kSelectionHints =
    "↑↓ move | Tab switch directory | Space select | A all | Enter action | Esc cancel";
inline constexpr std::string_view kNoDirectories =
    "No directories configured. Run 'mivora configure' to set up directories.";

}  // namespace mivora::tui
