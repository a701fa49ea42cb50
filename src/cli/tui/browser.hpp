#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/args.hpp"
#include "cli/context.hpp"
#include "cli/tui/menu.hpp"
#include "core/dirs/choices.hpp"
#include "core/skill/installed.hpp"
#include "core/updates/status.hpp"
#include "core/util/error.hpp"

namespace mivora::tui {

// One configured skills directory as the browser shows it: a tab and what
// was listed there on the last pass.
struct BrowserTab {
    dirs::DirectoryChoice choice;
    skill::InstalledListing listing;

    bool empty() const { return listing.skills.empty() && listing.invalid.empty(); }
    // Valid skills come first in the list, then the invalid entries, then exit.
    std::size_t entry_count() const { return listing.skills.size() + listing.invalid.size(); }
};

// The status of an installed skill in a directory, if it has one.
using StatusLookup = std::function<std::optional<updates::UpdateStatus>(
    const std::string& directory, const skill::Skill& installed)>;

// The marker that shows an update status; none without one.
ItemMarker status_marker(const std::optional<updates::UpdateStatus>& status);

// The list of a tab: one item per valid skill with its source line and its
// status, one per invalid entry, and "exit" last.
std::vector<MenuItem> browser_items(const BrowserTab& tab, const StatusLookup& status);

// Refreshes the status markers and details of items built by browser_items.
void refresh_statuses(std::vector<MenuItem>& items, const BrowserTab& tab,
                      const StatusLookup& status);

// The tab to show: the current one unless it is empty, else the first
// non-empty tab whose label says "local", else the first non-empty one.
// Nothing when every tab is empty.
std::optional<std::size_t> settle_tab(const std::vector<BrowserTab>& tabs, std::size_t current);

// The next (step 1) or previous (step -1) non-empty tab, wrapping around.
std::size_t step_tab(const std::vector<BrowserTab>& tabs, std::size_t current, int step);

// `mivora list` on a terminal: every configured skills directory as a tab,
// live update statuses, the file viewer, update and removal. What it did is
// printed once the terminal is back on the normal screen.
Status browse_installed_skills(const cli::ListArgs& args, const cli::CommandContext& context);

}  // namespace mivora::tui
