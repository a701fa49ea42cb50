// Opens one full-screen widget on the controlling terminal so that tests can
// drive it through a pseudo-terminal, and prints its outcome once the
// terminal is back to normal.
//
// Usage: tui_driver MODE [ARG]
//   one | many         a sample menu with two tabs and a hostile label
//   view SKILL_DIR     the file viewer over a skill directory
//   loading MS         the loading indicator over a task taking MS milliseconds
//   fail | throw       draw once, then end with an error or an exception
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "cli/skill_viewer.hpp"
#include "cli/tui/loading.hpp"
#include "cli/tui/menu.hpp"
#include "cli/tui/screen.hpp"
#include "core/fs/native_file_system.hpp"
#include "core/skill/resources.hpp"

namespace {

using namespace mivora;
using namespace mivora::tui;

// Items are label, details, subtitle, search text, selectable and marker. Together they cover each
// marker, one unselectable entry whose label holds control sequences, and an Exit row with neither
// subtitle nor search text.
MenuScreen sample_menu() {
    MenuScreen menu;
    menu.title = "Choose a skill";
    menu.details_title = "Details";
    menu.no_details = "No details";
    menu.hints = "Enter select  Tab next directory  Esc quit";
    menu.filterable = true;
    menu.checkable = 4;
    menu.tabs = {{"Global", Colour::green}, {"Project", Colour::yellow}};
    menu.message = "Message row";
    menu.items = {
        {"alpha-skill (up to date)", {"Alpha details", "second line"}, "first skill", "alpha-skill",
         true, ItemMarker::up_to_date},
        {"beta-skill (updatable)", {"Beta details"}, "second skill", "beta-skill", true,
         ItemMarker::updatable},
        {"broken\x1b]0;pwned\x07\x1b[2J", {}, "not a skill", "broken", false, ItemMarker::invalid},
        {"gamma-skill (check failed)", {"Gamma details"}, "third skill", "gamma-skill", true,
         ItemMarker::check_failed},
        {"Exit", {}, std::nullopt, std::nullopt, true, ItemMarker::none},
    };
    return menu;
}

// Turns the outcome into the single line printed for the test to compare, for example "selected
// 4". Cancelled breaks out of the switch to the final return, so any unlisted value also prints
// "cancelled".
std::string describe(const SelectOutcome& outcome) {
    switch (outcome.kind) {
    case SelectOutcome::Kind::selected: return fmt::format("selected {}", outcome.index);
    case SelectOutcome::Kind::next_tab: return "next-tab";
    case SelectOutcome::Kind::previous_tab: return "previous-tab";
    case SelectOutcome::Kind::cancelled: break;
    }
    return "cancelled";
}

// Chosen indices are joined with commas, so indices 0 and 3 print "chosen 0,3".
std::string describe(const MultiSelectOutcome& outcome) {
    using Kind = MultiSelectOutcome::Kind;
    switch (outcome.kind) {
    case Kind::chosen: return fmt::format("chosen {}", fmt::join(outcome.chosen, ","));
    case Kind::current: return fmt::format("current {}", outcome.index);
    case Kind::next_tab: return "next-tab";
    case Kind::previous_tab: return "previous-tab";
    case Kind::cancelled: break;
    }
    return "cancelled";
}

// Runs the mode inside full-screen mode; the text to print afterwards.
Result<std::string> run(const std::string& mode, const std::string& argument) {
    // Every mode runs on this one screen. run returns its text to main, which prints it only after
    // run has finished.
    auto screen = enter_full_screen();
    if (!screen) return std::unexpected(screen.error());
    if (mode == "one") {
        auto outcome = select_one(*screen, sample_menu());
        if (!outcome) return std::unexpected(outcome.error());
        return describe(*outcome);
    }
    if (mode == "many") {
        auto outcome = select_many(*screen, sample_menu());
        if (!outcome) return std::unexpected(outcome.error());
        return describe(*outcome);
    }
    if (mode == "view") {
        fs::NativeFileSystem fs;
        // A directory that fails to load returns its error before anything is drawn.
        auto skill = skill::load_skill_directory(fs, argument);
        if (!skill) return std::unexpected(skill.error());
        if (auto viewed = cli::view_skill_files(*screen, *skill); !viewed)
            return std::unexpected(viewed.error());
        return std::string("closed");
    }
    if (mode == "loading") {
        // atoi gives 0 for text that is not a number, so the task then returns at once. The task
        // always returns 42, so success prints "result 42".
        const int delay = std::atoi(argument.c_str());
        auto result = run_with_loading<int>(*screen, "Preparing demo", "Downloading skill metadata",
                                            [delay]() -> Result<int> {
                                                std::this_thread::sleep_for(
                                                    std::chrono::milliseconds(delay));
                                                return 42;
                                            });
        if (!result) return std::unexpected(result.error());
        return fmt::format("result {}", *result);
    }
    // Reached by "fail", "throw" and every unrecognised mode. It draws once, then either throws,
    // making main exit with 3, or returns an error, making main exit with 1.
    if (auto drawn = screen->draw([](Canvas& canvas) { canvas.put(0, 0, "About to fail"); });
        !drawn)
        return std::unexpected(drawn.error());
    if (mode == "throw") throw std::runtime_error("thrown on purpose");
    return fail("failed on purpose");
}

}  // namespace

// Exit codes: 2 for usage, 1 for an error result, 3 for an exception, and 0 after printing the
// outcome. A missing argument is passed as "".
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: tui_driver one|many|view DIR|loading MS|fail|throw\n");
        return 2;
    }
    try {
        auto result = run(argv[1], argc > 2 ? argv[2] : "");
        if (!result) {
            std::fprintf(stderr, "%s\n", result.error().message().c_str());
            return 1;
        }
        std::printf("%s\n", result->c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "exception: %s\n", error.what());
        return 3;
    }
    return 0;
}
