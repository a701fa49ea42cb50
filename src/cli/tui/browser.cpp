/*
 * Runs the full-screen browser over installed skills, one tab per configured directory. Each pass
 * of the Browser loop relists every directory, settles on a tab with entries, enters the full
 * screen once and starts background update checks. It then shows a multi-select list whose outcome
 * leads to menus for one skill, one invalid entry or a selection. Actions return Next::list to
 * loop again or Next::end to leave. Removals and updates record a log line and cancel the checks
 * so the next pass starts fresh ones. Warnings from check threads are held and printed, with the
 * log, after the terminal is back.
 */
#include "cli/tui/browser.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "cli/presentation.hpp"
#include "cli/skill_viewer.hpp"
#include "cli/tui/loading.hpp"
#include "cli/tui/selection_screen.hpp"
#include "core/fs/native_file_system.hpp"
#include "core/providers/credentials.hpp"
#include "core/skill/install.hpp"
#include "core/skill/resources.hpp"
#include "core/updates/checks.hpp"
#include "core/updates/texts.hpp"
#include "core/updates/update_now.hpp"
#include "core/util/utf8.hpp"

namespace mivora::tui {

namespace {

constexpr std::string_view kListHints =
    "↑↓ move | Tab switch directory | Space select | A all | Enter action | Esc cancel";
constexpr std::string_view kActionHints = "Up/Down move | Tab switch directory | Enter select | Esc cancel";
constexpr std::string_view kNoSkills = "No skills found in any managed directory";

// A skill's name as the browser writes it: the directory's name, made text.
std::string shown_name(const skill::Skill& installed) {
    // The directory's name, not installed.name, made printable by utf8::lossy even when it is not
    // valid UTF-8.
    return utf8::lossy(skill::directory_name(installed));
}

std::vector<std::string> skill_details(const skill::Skill& installed,
                                       const std::optional<updates::UpdateStatus>& status) {
    // General skill lines first, then the update status lines for the same status.
    auto lines = cli::skill_detail_lines(installed);
    auto status_lines = updates::update_status_lines(installed, status);
    lines.insert(lines.end(), status_lines.begin(), status_lines.end());
    return lines;
}

// The empty string gives a blank line between the path and the error text.
std::vector<std::string> invalid_details(const skill::InvalidInstalledSkill& entry) {
    return {fmt::format("Directory: {}", entry.name), "Status: invalid",
            fmt::format("Path: {}", utf8::lossy(entry.path)), "", "Error:", entry.error};
}

// Warnings met while the screen is up (the dependency scan of a check runs on
// other threads) wait here until the terminal is back.
class HeldWarnings {
public:
    // Once kMaxHeld messages are held, later ones are dropped, bounding what check threads can
    // pile up while the screen is open.
    void add(const std::string& message) {
        std::lock_guard lock(mutex_);
        if (held_.size() < kMaxHeld) held_.push_back(message);
    }
    std::vector<std::string> take() {
        std::lock_guard lock(mutex_);
        // take leaves the list empty, so each held warning is printed at most once.
        return std::exchange(held_, {});
    }

private:
    static constexpr std::size_t kMaxHeld = 200;
    std::mutex mutex_;
    std::vector<std::string> held_;
};

// The two places that build it set exactly one pointer. Both point into a tab's listing, which the
// next list_directories replaces.
struct SelectedEntry {
    const skill::Skill* skill = nullptr;                   // a valid skill, or
    const skill::InvalidInstalledSkill* invalid = nullptr;  // an invalid entry
};

class Browser {
public:
    // Each choice becomes a tab with an empty listing, filled on the first pass. The warnings
    // holder is shared so warning sinks handed to other threads can keep it alive.
    Browser(std::vector<dirs::DirectoryChoice> choices, net::ClientSettings settings,
            const cli::Console& console)
        : settings_(std::move(settings)), console_(console),
          warnings_(std::make_shared<HeldWarnings>()) {
        for (auto& choice : choices) tabs_.push_back({std::move(choice), {}});
    }

    // The passes of the browser; the terminal is given back before it returns.
    Status run() {
        // Cleanup order: checks are cancelled and the screen reset before held warnings are
        // printed, so they land on the restored terminal. This happens even when the loop failed.
        auto ended = main_loop();
        updates::cancel_update_checks(checks_);
        screen_.reset();
        for (const auto& warning : warnings_->take()) console_.warn(warning);
        // A loop error is returned only after cleanup; the log and the nothing-found line are
        // printed only on a normal end.
        if (!ended) return ended;
        if (!log_.empty()) {
            std::string text;
            for (const auto& line : log_) text += line + "\n";
            if (auto printed = console_.print(text); !printed) return printed;
        }
        if (nothing_found_) return console_.print_line(kNoSkills);
        return {};
    }

private:
    enum class Next { list, end };

    // Each round relists every directory from disk, so removals and updates from the previous
    // round show.
    Status main_loop() {
        while (true) {
            if (auto listed = list_directories(); !listed) return listed;
            // settle_tab keeps the current tab while it has entries. After the last entry of a tab
            // is removed, the browser moves to another tab, or ends when all are empty.
            auto tab = settle_tab(tabs_, current_tab_);
            if (!tab) {
                // Said on the normal screen, where it stays readable.
                nothing_found_ = true;
                return {};
            }
            current_tab_ = *tab;
            // The full screen is entered on the first pass with entries and kept across later
            // passes.
            if (!screen_) {
                auto entered = enter_full_screen();
                if (!entered) return std::unexpected(entered.error());
                screen_.emplace(std::move(*entered));
            }
            // Checks start whenever the handle holds no state, as on the first pass.
            if (!checks_.state()) start_checks();
            auto next = show_list();
            if (!next) return std::unexpected(next.error());
            if (*next == Next::end) return {};
        }
    }

    Status list_directories() {
        fs::NativeFileSystem native;
        for (auto& tab : tabs_) {
            auto listing = skill::list_installed(native, tab.choice.path);
            // A listing error in any directory ends the whole browser, not just that tab.
            if (!listing) return std::unexpected(listing.error());
            tab.listing = std::move(*listing);
        }
        return {};
    }

    void start_checks() {
        std::vector<updates::DirectoryListing> listings;
        // Requests are built from every tab at once, so one set of checks covers all directories.
        for (const auto& tab : tabs_) listings.push_back({tab.choice.path, tab.listing});
        auto held = warnings_;
        // The warning sink captures the shared holder, not this, so a check thread that outlives
        // the Browser still writes to a live HeldWarnings.
        checks_ = updates::start_update_checks(
            updates::build_update_requests(listings), settings_,
            updates::default_update_sources([held](const std::string& w) { held->add(w); }));
    }

    std::optional<updates::UpdateStatus> status_of(const std::string& directory,
                                                   const skill::Skill& installed) const {
        // Before checks start there is no status, and items show no marker.
        if (!checks_.state()) return std::nullopt;
        return updates::update_status(checks_, updates::update_key(directory, installed));
    }

    StatusLookup lookup() const {
        return [this](const std::string& directory, const skill::Skill& installed) {
            return status_of(directory, installed);
        };
    }

    bool checks_running() const {
        return checks_.state() && !updates::update_summary(checks_).done();
    }

    std::optional<std::string> progress_line() const {
        // frame_ selects the spinner step; message_ carries the latest recorded line.
        return updates::update_progress_text(updates::update_summary(checks_), frame_, message_);
    }

    std::string with_directory(std::string title) const {
        // With one tab the title names its directory, for example "Select installed skills |
        // Directory: {path}".
        if (tabs_.size() == 1) title += fmt::format(" | Directory: {}", tabs_[0].choice.path);
        return title;
    }

    MenuScreen base_menu(std::string title, std::string details_title, std::string_view hints) const {
        MenuScreen menu;
        menu.title = with_directory(std::move(title));
        menu.details_title = std::move(details_title);
        menu.no_details = "No details available.";
        menu.hints = std::string(hints);
        for (const auto& tab : tabs_) {
            MenuTab shown = directory_tab(tab.choice);
            // flag marks tabs whose directory has no entries.
            shown.flag = tab.empty();
            menu.tabs.push_back(std::move(shown));
        }
        menu.current_tab = current_tab_;
        return menu;
    }

    // The checks ended, so the next pass starts new ones.
    void installed_skills_changed() { updates::cancel_update_checks(checks_); }

    // message_ shows the latest line on screen; log_ keeps every line for printing after exit.
    void record(std::string line) {
        message_ = line;
        log_.push_back(std::move(line));
    }

    // With fewer than two tabs the tab stays. The cursor is clamped to the new tab's entry count,
    // which is also the exit item's index.
    void switch_tab(int step) {
        if (tabs_.size() >= 2) current_tab_ = step_tab(tabs_, current_tab_, step);
        cursor_ = std::min(cursor_, tabs_[current_tab_].entry_count());
    }

    Result<Next> show_list() {
        const BrowserTab& tab = tabs_[current_tab_];
        MenuScreen menu = base_menu("Select installed skills", "Installed skill", kListHints);
        menu.items = browser_items(tab, lookup());
        // Valid skills come first in items, so checkable is their count; invalid entries and the
        // exit item cannot be ticked.
        menu.checkable = tab.listing.skills.size();
        menu.filterable = true;
        // cursor_ and ticked_ carry the cursor and ticks across passes; select_many writes the
        // final cursor back into menu.initial.
        menu.initial = cursor_;
        menu.ticked = ticked_;
        MenuPolling polling;
        polling.interval_ms = static_cast<int>(kRedrawInterval.count());
        // Runs every kRedrawInterval. It reports whether checks were still running when the
        // refresh began, and advances the spinner frame.
        polling.refresh = [&](MenuScreen& shown) {
            const bool running = checks_running();
            refresh_statuses(shown.items, tab, lookup());
            shown.spinner = frame_;
            shown.message = progress_line();
            ++frame_;
            return running;
        };
        auto outcome = select_many(*screen_, menu, polling);
        if (!outcome) return std::unexpected(outcome.error());
        cursor_ = menu.initial;
        // Ticks are cleared after every outcome and restored only when the selection menu's "back"
        // was chosen.
        ticked_.clear();
        using Kind = MultiSelectOutcome::Kind;
        switch (outcome->kind) {
        case Kind::cancelled: return Next::end;
        case Kind::next_tab: switch_tab(1); return Next::list;
        case Kind::previous_tab: switch_tab(-1); return Next::list;
        case Kind::current: {
            const std::size_t i = outcome->index;
            // Items are valid skills, then invalid entries, then exit. For example, with 3 skills
            // and 2 invalid entries, index 4 is invalid[1] and index 5 is exit.
            if (i < tab.listing.skills.size()) return skill_actions(tab.listing.skills[i]);
            if (i < tab.entry_count())
                return invalid_actions(tab.listing.invalid[i - tab.listing.skills.size()]);
            return Next::end;  // the exit item
        }
        case Kind::chosen: {
            std::vector<SelectedEntry> chosen;
            // Indices past the entries are left out of the selection.
            for (auto i : outcome->chosen) {
                if (i < tab.listing.skills.size()) chosen.push_back({&tab.listing.skills[i], nullptr});
                else if (i < tab.entry_count())
                    chosen.push_back({nullptr, &tab.listing.invalid[i - tab.listing.skills.size()]});
            }
            auto next = selection_actions(chosen);
            // Only "back" brings the ticks back; tab switches and Esc from the action menu return
            // to a list with nothing ticked.
            if (next && *next == Next::list && back_with_ticks_) ticked_ = outcome->chosen;
            back_with_ticks_ = false;
            return next;
        }
        }
        return Next::end;
    }

    static MenuItem action_item(std::string label, std::vector<std::string> details) {
        MenuItem item;
        item.label = std::move(label);
        item.details = std::move(details);
        return item;
    }

    // The end of a one-choice menu that is not a choice of its own: a tab
    // key switches the list's tab, Esc goes back to the list.
    std::optional<Next> left_menu(const SelectOutcome& outcome) {
        switch (outcome.kind) {
        case SelectOutcome::Kind::next_tab: switch_tab(1); return Next::list;
        case SelectOutcome::Kind::previous_tab: switch_tab(-1); return Next::list;
        case SelectOutcome::Kind::cancelled: return Next::list;
        case SelectOutcome::Kind::selected: return std::nullopt;
        }
        return Next::list;
    }

    Result<Next> skill_actions(const skill::Skill& installed) {
        const std::string directory = tabs_[current_tab_].choice.path;
        const std::string name = shown_name(installed);
        // A status not yet known counts as Checking. "update" is offered only when an update is
        // already found as the menu opens, and the labels stay fixed while the menu lives.
        const bool offer_update =
            std::holds_alternative<updates::Updatable>(status_of(directory, installed).value_or(updates::Checking{}));
        std::vector<std::string> labels = {"view files"};
        if (offer_update) labels.push_back("update");
        for (auto label : {"remove", "back", "exit"}) labels.emplace_back(label);

        MenuScreen menu = base_menu(fmt::format("Choose an action for {}", name), "Installed skill",
                                    kActionHints);
        while (true) {
            // Details are rebuilt each round, so a menu shown again after a failed update reflects
            // the latest status.
            const auto details = skill_details(installed, status_of(directory, installed));
            menu.items.clear();
            for (const auto& label : labels) menu.items.push_back(action_item(label, details));
            MenuPolling polling;
            polling.interval_ms = static_cast<int>(kRedrawInterval.count());
            polling.refresh = [&](MenuScreen& shown) {
                const bool running = checks_running();
                const auto status = status_of(directory, installed);
                const auto lines = skill_details(installed, status);
                for (auto& item : shown.items) item.details = lines;
                // Message priority: a failed check, then an update found after the menu opened
                // (the menu has no "update" label), then the progress line.
                if (const auto* failed = status ? std::get_if<updates::CheckFailed>(&*status) : nullptr)
                    shown.message = "Update check failed: " + updates::without_controls(failed->message);
                else if (!offer_update && status && std::holds_alternative<updates::Updatable>(*status))
                    shown.message = "Update available; return to the list to update";
                else
                    shown.message = progress_line();
                ++frame_;
                return running;
            };
            auto outcome = select_one(*screen_, menu, polling);
            if (!outcome) return std::unexpected(outcome.error());
            if (auto left = left_menu(*outcome)) return *left;
            // labels and menu.items share their order, so the index picks the label.
            const std::string& choice = labels[outcome->index];
            if (choice == "view files") {
                if (auto viewed = view_files(installed); !viewed) return std::unexpected(viewed.error());
                return Next::list;
            }
            if (choice == "update") {
                auto updated = update_one(directory, installed);
                if (!updated) return std::unexpected(updated.error());
                if (*updated) return Next::list;
                continue;  // no longer available: the menu stays, with the message
            }
            if (choice == "remove") {
                if (auto removed = remove_skill(installed); !removed) return std::unexpected(removed.error());
                return Next::list;
            }
            // "back" returns to the list; "exit" ends the browser.
            return choice == "back" ? Next::list : Next::end;
        }
    }

    // The listing holds resource paths only; the viewer shows the files as
    // they are on disk now.
    Status view_files(const skill::Skill& installed) {
        if (!installed.path) return fail(fmt::format("installed skill has no directory: {}", shown_name(installed)));
        fs::NativeFileSystem native;
        // The directory is loaded again rather than using the listed record.
        auto loaded = skill::load_skill_directory(native, *installed.path, {});
        if (!loaded) return std::unexpected(loaded.error());
        return cli::view_skill_files(*screen_, *loaded);
    }

    // True when the skill was updated, false when no update is there any more.
    Result<bool> update_one(const std::string& directory, const skill::Skill& installed) {
        auto status = status_of(directory, installed);
        // The status is read again when the choice is made; if it is no longer Updatable, nothing
        // is replaced.
        auto* update = status ? std::get_if<updates::Updatable>(&*status) : nullptr;
        if (!update) {
            message_ = "Update is no longer available; return to the list";
            return false;
        }
        fs::NativeFileSystem native;
        Warnings warnings;
        // Replaces the skill in the same directory, under its current directory name.
        auto replaced = skill::replace_to(update->available, directory,
                                          skill::directory_name(installed), native, warnings);
        // Warnings are held even when the replace fails.
        for (const auto& warning : warnings) warnings_->add(warning);
        if (!replaced) return std::unexpected(replaced.error());
        record(updates::describe_applied_update(installed.source, *replaced));
        installed_skills_changed();
        return true;
    }

    // By the path the listing found: the strict lookup by name would refuse
    // to work in a directory that also holds a broken entry.
    Status remove_skill(const skill::Skill& installed) {
        if (!installed.path) return fail(fmt::format("installed skill has no directory: {}", shown_name(installed)));
        fs::NativeFileSystem native;
        // Removes the whole directory tree; a failure is returned before anything is logged.
        if (auto removed = native.remove_tree(*installed.path); !removed) return removed;
        record(fmt::format("Removed {}", shown_name(installed)));
        installed_skills_changed();
        return {};
    }

    Status remove_invalid(const skill::InvalidInstalledSkill& entry) {
        fs::NativeFileSystem native;
        if (auto removed = native.remove_tree(entry.path); !removed) return removed;
        record(fmt::format("Removed invalid skill {}", entry.name));
        installed_skills_changed();
        return {};
    }

    Result<Next> invalid_actions(const skill::InvalidInstalledSkill& entry) {
        MenuScreen menu = base_menu(fmt::format("Choose an action for {}", entry.name),
                                    "Invalid skill", kActionHints);
        // The same three labels each carry the entry's details; index 0 removes, 1 goes back and 2
        // ends.
        for (auto label : {"remove", "back", "exit"})
            menu.items.push_back(action_item(label, invalid_details(entry)));
        menu.message = progress_line();
        // No polling here: the progress line is taken once when the menu opens.
        auto outcome = select_one(*screen_, menu);
        if (!outcome) return std::unexpected(outcome.error());
        if (auto left = left_menu(*outcome)) return *left;
        if (outcome->index == 0) {
            if (auto removed = remove_invalid(entry); !removed) return std::unexpected(removed.error());
            return Next::list;
        }
        return outcome->index == 1 ? Next::list : Next::end;
    }

    Result<Next> selection_actions(const std::vector<SelectedEntry>& chosen) {
        // update_selected dereferences entry.skill, so "update selected" appears only when every
        // chosen entry is a valid skill.
        const bool all_valid = std::all_of(chosen.begin(), chosen.end(),
                                           [](const SelectedEntry& e) { return e.skill != nullptr; });
        std::vector<std::string> labels = {"remove selected"};
        if (all_valid) labels.emplace_back("update selected");
        labels.emplace_back("back");
        labels.emplace_back("exit");
        std::vector<std::string> names;
        for (const auto& entry : chosen) names.push_back(entry.skill ? shown_name(*entry.skill) : entry.invalid->name);

        MenuScreen menu = base_menu(fmt::format("Action for {} selected skills", chosen.size()),
                                    "Selected skills", kActionHints);
        for (const auto& label : labels) menu.items.push_back(action_item(label, names));
        menu.message = progress_line();
        auto outcome = select_one(*screen_, menu);
        if (!outcome) return std::unexpected(outcome.error());
        if (auto left = left_menu(*outcome)) return *left;
        const std::string& choice = labels[outcome->index];
        if (choice == "remove selected") {
            // Removal stops at the first failure. Entries removed before it stay removed and
            // already have their log lines.
            for (const auto& entry : chosen) {
                auto removed = entry.skill ? remove_skill(*entry.skill) : remove_invalid(*entry.invalid);
                if (!removed) return std::unexpected(removed.error());
            }
            return Next::list;
        }
        if (choice == "update selected") {
            if (auto updated = update_selected(chosen); !updated) return std::unexpected(updated.error());
            return Next::list;
        }
        if (choice == "back") {
            // Tells show_list to restore the ticks on the way back to the list.
            back_with_ticks_ = true;
            return Next::list;
        }
        return Next::end;
    }

    // A fresh check and update of each skill, off the drawing thread so the
    // screen keeps moving; failures are logged per skill.
    Status update_selected(const std::vector<SelectedEntry>& chosen) {
        const std::string directory = tabs_[current_tab_].choice.path;
        std::vector<skill::Skill> skills;
        // The task owns copies of the skills, the directory, the settings and the warning holder,
        // so it holds no reference into the Browser.
        for (const auto& entry : chosen) skills.push_back(*entry.skill);
        auto held = warnings_;
        const net::ClientSettings settings = settings_;
        std::function<Result<std::vector<std::string>>()> task = [skills, directory, settings, held] {
            fs::NativeFileSystem native;
            const auto sources =
                updates::default_update_sources([held](const std::string& w) { held->add(w); });
            std::vector<std::string> lines;
            for (const auto& installed : skills) {
                auto result = updates::update_skill_now(installed, directory, settings, native, sources);
                // A failure is logged per skill and the loop goes on. A result containing "already
                // up to date" is left out of the log.
                if (!result)
                    lines.push_back(fmt::format("Failed to update {}: {}", shown_name(installed),
                                                result.error().message()));
                else if (result->find("already up to date") == std::string::npos)
                    lines.push_back(std::move(*result));
            }
            return Result<std::vector<std::string>>(std::move(lines));
        };
        auto lines = run_with_loading(*screen_, with_directory(fmt::format("Updating {} selected skills", skills.size())),
                                      "Checking each skill against its source", std::move(task));
        if (!lines) return std::unexpected(lines.error());
        // Each line is recorded in turn, so message_ ends with the last one.
        for (auto& line : *lines) record(std::move(line));
        // Checks are cancelled even when no skill changed, so the next pass starts new ones.
        installed_skills_changed();
        return {};
    }

    std::vector<BrowserTab> tabs_;
    net::ClientSettings settings_;
    const cli::Console& console_;
    std::shared_ptr<HeldWarnings> warnings_;
    // Empty until the first pass with entries; reset in run to give the terminal back.
    std::optional<TerminalScreen> screen_;
    updates::UpdateCheckHandle checks_;
    std::size_t current_tab_ = 0;
    std::size_t cursor_ = 0;
    // Indices ticked when the list was left for the selection menu, restored after its "back".
    std::vector<std::size_t> ticked_;
    bool back_with_ticks_ = false;
    std::optional<std::string> message_;
    std::vector<std::string> log_;
    // Advances on each polling refresh; picks the spinner step.
    std::size_t frame_ = 0;
    // Set when no tab has entries, so run prints kNoSkills on the normal screen.
    bool nothing_found_ = false;
};

}  // namespace

// Maps each update status alternative to its list marker; no status means no marker.
ItemMarker status_marker(const std::optional<updates::UpdateStatus>& status) {
    if (!status) return ItemMarker::none;
    return std::visit(
        [](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, updates::Checking>) return ItemMarker::checking;
            if constexpr (std::is_same_v<T, updates::UpToDate>) return ItemMarker::up_to_date;
            if constexpr (std::is_same_v<T, updates::Updatable>) return ItemMarker::updatable;
            if constexpr (std::is_same_v<T, updates::CheckFailed>) return ItemMarker::check_failed;
        },
        *status);
}

// Items are valid skills, then invalid entries, then an exit item. Invalid entries get their
// details now and cannot be selected. Valid skills get their markers and details from
// refresh_statuses.
std::vector<MenuItem> browser_items(const BrowserTab& tab, const StatusLookup& status) {
    std::vector<MenuItem> items;
    items.reserve(tab.entry_count() + 1);
    for (const auto& installed : tab.listing.skills) {
        MenuItem item;
        item.label = installed.name;
        item.subtitle = cli::skill_source_line(installed);
        // Filtering matches on the name alone, not the subtitle.
        item.search_text = installed.name;
        items.push_back(std::move(item));
    }
    for (const auto& entry : tab.listing.invalid) {
        MenuItem item;
        item.label = entry.name;
        item.subtitle = "Invalid skill";
        item.search_text = entry.name;
        item.selectable = false;
        item.marker = ItemMarker::invalid;
        item.details = invalid_details(entry);
        items.push_back(std::move(item));
    }
    items.push_back(MenuItem{"exit", {"Exit list"}, std::nullopt, std::nullopt, true, ItemMarker::none});
    refresh_statuses(items, tab, status);
    return items;
}

void refresh_statuses(std::vector<MenuItem>& items, const BrowserTab& tab,
                      const StatusLookup& status) {
    const auto& skills = tab.listing.skills;
    // Only the first skills.size() items are valid skills; the loop also stops at items.size()
    // when the list holds fewer items.
    for (std::size_t i = 0; i < skills.size() && i < items.size(); ++i) {
        auto current = status(tab.choice.path, skills[i]);
        const ItemMarker marker = status_marker(current);
        // A status reaches its final value once; details are only rebuilt
        // when the marker says it changed, which keeps a redraw over
        // thousands of skills cheap.
        if (marker == items[i].marker && !items[i].details.empty()) continue;
        items[i].marker = marker;
        items[i].details = skill_details(skills[i], current);
    }
}

// Keeps current while it has entries. Otherwise it picks the first non-empty tab whose label
// contains "local", else the first non-empty tab, else nullopt when all are empty. Example: tabs
// [empty, "global", "local"] with current 0 give 2.
std::optional<std::size_t> settle_tab(const std::vector<BrowserTab>& tabs, std::size_t current) {
    if (current < tabs.size() && !tabs[current].empty()) return current;
    std::optional<std::size_t> first;
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        if (tabs[i].empty()) continue;
        if (tabs[i].choice.label.find("local") != std::string::npos) return i;
        if (!first) first = i;
    }
    return first;
}

// Walks from current in the step's direction, wrapping, to the next non-empty tab. If every tab is
// empty, current comes back.
std::size_t step_tab(const std::vector<BrowserTab>& tabs, std::size_t current, int step) {
    const std::size_t count = tabs.size();
    if (count == 0) return current;
    std::size_t at = current % count;
    for (std::size_t n = 0; n < count; ++n) {
        // A backward step adds count - 1 modulo count instead of subtracting, which keeps the
        // unsigned index in range. For example, with 3 tabs, 0 steps back to 2.
        at = (at + (step < 0 ? count - 1 : 1)) % count;
        if (!tabs[at].empty()) return at;
    }
    return current;
}

Status browse_installed_skills(const cli::ListArgs& args, const cli::CommandContext& context) {
    const cli::Config& config = context.config;
    auto choices = dirs::directory_choices(args.destination, config.default_directory,
                                           config.global.directories, config.local.directories,
                                           context.environment);
    if (!choices) return std::unexpected(choices.error());
    // Without any directory choice the browser never opens; the hint is printed instead.
    if (choices->empty())
        return context.console.print_line(
            "No directories configured. Run 'mivora configure' to set up directories.");

    net::ClientSettings settings;
    settings.credentials = config.repositories.providers;
    // The explicit token is applied after the configured credentials are copied in.
    if (args.token) providers::set_explicit_token(settings, *args.token);
    settings.environment = context.environment;
    // Points at the console's cancellation, which outlives the browser created below.
    settings.cancellation = &context.console.cancellation();

    Browser browser(std::move(*choices), std::move(settings), context.console);
    return browser.run();
}

}  // namespace mivora::tui
