/*
 * Tests how the skill browser turns a tab's listing into menu items, how update statuses change
 * each item's marker and trailing detail lines, and which tab is shown or stepped to. Helpers
 * build tabs whose skills live under "/skills/<name>" and whose invalid entries carry a fixed
 * error, plus a status lookup backed by a name map. Items are first built with no statuses and
 * then refreshed, which mirrors statuses arriving after the list is shown.
 */
#include "cli/tui/browser.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace mivora::tui {
namespace {

skill::Skill installed(const std::string& name) {
    skill::Skill skill;
    skill.name = name;
    skill.description = "The " + name + " skill";
    skill.path = "/skills/" + name;
    return skill;
}

// The choice is label, directory and colour; each invalid entry is name, a path under the tab's
// directory, and the error text "entity not found".
BrowserTab tab_of(const std::string& label, std::vector<std::string> skills,
                  std::vector<std::string> invalid = {}) {
    BrowserTab tab;
    tab.choice = {label, "/dirs/" + label, dirs::Colour::cyan};
    for (const auto& name : skills) tab.listing.skills.push_back(installed(name));
    for (const auto& name : invalid)
        tab.listing.invalid.push_back({name, "/dirs/" + label + "/" + name, "entity not found"});
    return tab;
}

// The map is captured by value, so the lookup stays usable after the argument is gone. It ignores
// its first argument and looks up by skill name; names not in the map yield no status.
StatusLookup statuses(std::map<std::string, updates::UpdateStatus> by_name) {
    return [by_name](const std::string&, const skill::Skill& skill)
               -> std::optional<updates::UpdateStatus> {
        auto found = by_name.find(skill.name);
        if (found == by_name.end()) return std::nullopt;
        return found->second;
    };
}

std::vector<std::string> labels(const std::vector<MenuItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.label);
    return out;
}

// Order is skills, then invalid entries, then a closing exit row. Invalid rows cannot be selected
// and list their directory, status, path, a blank line and the error in their details.
TEST(BrowserItemsTest, SkillsThenInvalidEntriesThenExit) {
    const auto tab = tab_of("local", {"alpha", "beta"}, {"broken"});
    const auto items = browser_items(tab, statuses({}));
    EXPECT_EQ(labels(items), (std::vector<std::string>{"alpha", "beta", "broken", "exit"}));

    EXPECT_TRUE(items[0].selectable);
    EXPECT_EQ(items[0].search_text, "alpha");
    EXPECT_TRUE(items[0].subtitle.has_value());
    EXPECT_EQ(items[0].marker, ItemMarker::none);

    const MenuItem& broken = items[2];
    EXPECT_FALSE(broken.selectable);
    EXPECT_EQ(broken.marker, ItemMarker::invalid);
    EXPECT_EQ(broken.subtitle, "Invalid skill");
    EXPECT_EQ(broken.search_text, "broken");
    EXPECT_EQ(broken.details,
              (std::vector<std::string>{"Directory: broken", "Status: invalid",
                                        "Path: /dirs/local/broken", "", "Error:",
                                        "entity not found"}));

    const MenuItem& exit = items[3];
    EXPECT_TRUE(exit.selectable);
    EXPECT_FALSE(exit.search_text.has_value());
    EXPECT_FALSE(exit.subtitle.has_value());
    EXPECT_EQ(exit.details, (std::vector<std::string>{"Exit list"}));
}

struct StatusCase {
    std::string name;
    std::optional<updates::UpdateStatus> status;
    ItemMarker marker;
    std::vector<std::string> status_lines;
};

class BrowserStatusTest : public ::testing::TestWithParam<StatusCase> {};

// The marker and the last details lines follow the status; a server's
// control characters reach the details as blanks.
TEST_P(BrowserStatusTest, MarkerAndDetailsFollowTheStatus) {
    const auto tab = tab_of("local", {"alpha"});
    std::map<std::string, updates::UpdateStatus> table;
    if (GetParam().status) table.emplace("alpha", *GetParam().status);
    // Items are built with an empty lookup and then refreshed, so the test checks that existing
    // items are updated rather than only how they are first built.
    auto items = browser_items(tab, statuses({}));
    refresh_statuses(items, tab, statuses(table));
    EXPECT_EQ(items[0].marker, GetParam().marker);
    const auto& details = items[0].details;
    const auto& expected = GetParam().status_lines;
    // Only the trailing lines are compared; the ASSERT keeps the subtraction below inside the
    // vector.
    ASSERT_GE(details.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(details.end() - static_cast<long>(expected.size()), details.end()),
              expected);
    // With no status, no details line may mention the update status at all.
    if (expected.empty()) {
        for (const auto& line : details) EXPECT_EQ(line.find("Update Status"), std::string::npos);
    }
}

// The Updatable row wraps a plain record and expects "unknown -> unknown" as its version line.
INSTANTIATE_TEST_SUITE_P(
    Statuses, BrowserStatusTest,
    ::testing::Values(
        StatusCase{"none", std::nullopt, ItemMarker::none, {}},
        StatusCase{"checking", updates::Checking{}, ItemMarker::checking,
                   {"Update Status: checking"}},
        StatusCase{"latest", updates::UpToDate{}, ItemMarker::up_to_date,
                   {"Update Status: latest"}},
        StatusCase{"updatable", updates::Updatable{installed("alpha")}, ItemMarker::updatable,
                   {"Update Status: updatable", "Available Update: unknown -> unknown"}},
        StatusCase{"failed", updates::CheckFailed{"bad\x1b]0;title\x07 answer"},
                   ItemMarker::check_failed,
                   {"Update Status: check failed", "Update Check Error: bad ]0;title  answer"}}),
    [](const auto& info) { return info.param.name; });

// A non-empty current tab is kept. From the empty tab 1 the result is 2 rather than 0; once tab 2
// is emptied too it falls back to 0, and when every tab is empty there is no tab.
TEST(BrowserTabsTest, StartsOnTheFirstNonEmptyLocalTab) {
    std::vector<BrowserTab> tabs = {tab_of("global", {"a"}), tab_of("local empty", {}),
                                    tab_of("local team", {"b"})};
    EXPECT_EQ(settle_tab(tabs, 1), 2u);  // the current tab went empty
    EXPECT_EQ(settle_tab(tabs, 0), 0u);  // a non-empty current tab stays
    tabs[2].listing.skills.clear();
    EXPECT_EQ(settle_tab(tabs, 2), 0u);  // no local tab left: the first non-empty
    tabs[0].listing.skills.clear();
    EXPECT_EQ(settle_tab(tabs, 0), std::nullopt);
}

// A tab holding only invalid entries still counts as non-empty, while tabs with nothing are
// skipped. Steps wrap in both directions, and with a single non-empty tab a step stays where it
// is.
TEST(BrowserTabsTest, TabKeysSkipEmptyTabsAndWrap) {
    const std::vector<BrowserTab> tabs = {tab_of("one", {"a"}), tab_of("two", {}),
                                          tab_of("three", {}, {"broken"}), tab_of("four", {})};
    EXPECT_EQ(step_tab(tabs, 0, 1), 2u);
    EXPECT_EQ(step_tab(tabs, 2, 1), 0u);
    EXPECT_EQ(step_tab(tabs, 0, -1), 2u);
    EXPECT_EQ(step_tab(tabs, 2, -1), 0u);
    const std::vector<BrowserTab> alone = {tab_of("one", {"a"}), tab_of("two", {})};
    EXPECT_EQ(step_tab(alone, 0, 1), 0u);
}

}  // namespace
}  // namespace mivora::tui
