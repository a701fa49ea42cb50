/*
 * Tests the menu screens: select_one and select_many run a MenuScreen on a FakeScreen, reading
 * scripted keys until an outcome, while the drawing tests check the rows left in the final frame.
 * sample_menu gives a shared four-item menu, and run_one and run_many reduce each table case to a
 * key list and an expected outcome. The polled tests pass a MenuPolling whose refresh may change
 * the shown menu on each key or pause, and whose results are written back into the MenuScreen
 * given.
 */
#include "cli/tui/menu.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "fake_terminal.hpp"

namespace mivora::tui {
namespace {

using namespace testing::keys;
using testing::FakeScreen;
using Kind = SelectOutcome::Kind;
using ManyKind = MultiSelectOutcome::Kind;

// alpha, a non-selectable beta, gamma, and an exit entry that the filter hides.
MenuScreen sample_menu() {
    MenuScreen menu;
    menu.title = "Pick one";
    menu.details_title = "Details";
    menu.no_details = "Nothing to show";
    menu.hints = "Enter select  Esc back";
    menu.filterable = true;
    // Only items 0 to 2 can be ticked, so Exit at index 3 never can, while the unselectable beta
    // can.
    menu.checkable = 3;
    // Item fields as these tests use them: label, detail lines, subtitle, search text (nullopt
    // keeps the item out of any filter), whether Enter may choose it, and its marker.
    menu.items = {
        {"alpha", {"first details line"}, "the first", "alpha", true, ItemMarker::none},
        {"beta", {}, std::nullopt, "beta", false, ItemMarker::invalid},
        {"gamma", {}, "the third", "gamma", true, ItemMarker::updatable},
        {"Exit", {}, std::nullopt, std::nullopt, true, ItemMarker::none},
    };
    return menu;
}

// Each run gets a fresh 80x24 screen; on error the check fails and 999 marks the fallback outcome.
SelectOutcome run_one(const std::vector<std::string>& keys, MenuScreen menu = sample_menu()) {
    FakeScreen fake;
    fake.send(keys);
    auto outcome = select_one(fake.screen, menu);
    EXPECT_TRUE(outcome) << outcome.error().message();
    return outcome.value_or(SelectOutcome{Kind::cancelled, 999});
}

MultiSelectOutcome run_many(const std::vector<std::string>& keys) {
    FakeScreen fake;
    fake.send(keys);
    auto outcome = select_many(fake.screen, sample_menu());
    EXPECT_TRUE(outcome) << outcome.error().message();
    return outcome.value_or(MultiSelectOutcome{ManyKind::cancelled, {}, 999});
}

struct OneCase {
    std::string name;
    std::vector<std::string> keys;
    SelectOutcome expected;
};

class SelectOneTest : public ::testing::TestWithParam<OneCase> {};

TEST_P(SelectOneTest, KeysLeadToOutcome) {
    EXPECT_EQ(run_one(GetParam().keys), GetParam().expected);
}

// Down and Up skip items that cannot be chosen, but in filter mode they walk every shown row, beta
// included, where Enter waits. Typing a filter moves the cursor to the first match unless the
// cursor is still shown: after Down to gamma, "a" matches alpha, beta and gamma, so gamma stays.
// Shifted letters are not typed, and Tab and Ctrl-C act as they do outside the filter.
INSTANTIATE_TEST_SUITE_P(
    Keys, SelectOneTest,
    ::testing::Values(
        OneCase{"enter_on_first", {kEnter}, {Kind::selected, 0}},
        OneCase{"down_skips_unselectable", {kDown, kEnter}, {Kind::selected, 2}},
        OneCase{"down_stops_at_last", {kDown, kDown, kDown, kDown, kEnter}, {Kind::selected, 3}},
        OneCase{"up_stays_at_top", {kUp, kEnter}, {Kind::selected, 0}},
        OneCase{"escape_cancels", {kEsc}, {Kind::cancelled}},
        OneCase{"ctrl_c_cancels", {kCtrlC}, {Kind::cancelled}},
        OneCase{"tab_next", {kTab}, {Kind::next_tab}},
        OneCase{"shift_tab_previous", {kBackTab}, {Kind::previous_tab}},
        OneCase{"filter_moves_to_first_match", {"/", "g", kEnter}, {Kind::selected, 2}},
        OneCase{"filter_keeps_cursor_when_visible", {kDown, "/", "a", kEnter}, {Kind::selected, 2}},
        OneCase{"filter_up_down_over_visible_items", {"/", kDown, kDown, kEnter}, {Kind::selected, 2}},
        OneCase{"filter_reaches_unselectable_but_enter_waits",
                {"/", "b", kEnter, kEsc, kDown, kEnter}, {Kind::selected, 2}},
        OneCase{"no_match_enter_does_nothing", {"/", "z", kEnter, kEsc, kEnter}, {Kind::selected, 0}},
        OneCase{"backspace_edits_filter", {"/", "x", kBackspace, "g", kEnter}, {Kind::selected, 2}},
        OneCase{"shifted_letters_stay_out_of_filter", {"/", "G", kEnter}, {Kind::selected, 0}},
        OneCase{"filter_tab_still_changes_tab", {"/", "g", kTab}, {Kind::next_tab}},
        OneCase{"filter_ctrl_c_cancels", {"/", kCtrlC}, {Kind::cancelled}},
        OneCase{"exit_hidden_while_filtering",
                {"/", kDown, kDown, kDown, kDown, kEnter}, {Kind::selected, 2}},
        OneCase{"escape_in_filter_keeps_cursor", {"/", "g", kEsc, kEnter}, {Kind::selected, 2}}),
    [](const auto& info) { return info.param.name; });

TEST(SelectOneTest, StartsOnInitialOrTheFirstSelectableItem) {
    MenuScreen menu = sample_menu();
    menu.initial = 1;  // beta cannot be selected
    // beta cannot start the menu, so the cursor goes to the first selectable item, alpha, not
    // forward to gamma.
    EXPECT_EQ(run_one({kEnter}, menu), (SelectOutcome{Kind::selected, 0}));
    menu.initial = 40;  // clamped to the last item
    EXPECT_EQ(run_one({kEnter}, menu), (SelectOutcome{Kind::selected, 3}));
    menu.filterable = false;
    menu.initial = 0;
    // With filterable off, / and g do nothing and Enter picks alpha.
    EXPECT_EQ(run_one({"/", "g", kEnter}, menu), (SelectOutcome{Kind::selected, 0}));
    menu.items.clear();
    // An empty menu ends as cancelled without needing any key.
    EXPECT_EQ(run_one({}, menu), (SelectOutcome{Kind::cancelled}));
}

TEST(SelectOneTest, ReadErrorsEndTheMenu) {
    FakeScreen fake;
    fake.send({kDown});
    // After Down the script is empty; the menu's next read has no time limit, so the fake fails
    // and select_one returns that error.
    auto outcome = select_one(fake.screen, sample_menu());
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message(), "no more input");
}

struct ManyCase {
    std::string name;
    std::vector<std::string> keys;
    MultiSelectOutcome expected;
};

class SelectManyTest : public ::testing::TestWithParam<ManyCase> {};

TEST_P(SelectManyTest, KeysLeadToOutcome) {
    EXPECT_EQ(run_many(GetParam().keys), GetParam().expected);
}

// Enter with nothing ticked returns the cursor's item as current, even the unselectable beta. a or
// A ticks every checkable item, beta included, completes a partial set, and unticks all when all
// were ticked. In filter mode a and space are typed, while Shift-A ticks only the shown items;
// ticks made before filtering are still returned.
INSTANTIATE_TEST_SUITE_P(
    Keys, SelectManyTest,
    ::testing::Values(
        ManyCase{"enter_without_ticks_returns_current", {kDown, kEnter}, {ManyKind::current, {}, 2}},
        ManyCase{"space_ticks", {kSpace, kDown, kSpace, kEnter}, {ManyKind::chosen, {0, 2}}},
        ManyCase{"space_unticks", {kSpace, kSpace, kEnter}, {ManyKind::current, {}, 0}},
        ManyCase{"exit_cannot_be_ticked", {kDown, kDown, kSpace, kEnter},
                 {ManyKind::current, {}, 3}},
        ManyCase{"a_ticks_all_checkable", {"a", kEnter}, {ManyKind::chosen, {0, 1, 2}}},
        ManyCase{"tick_all_twice_unticks", {"a", "A", kEnter}, {ManyKind::current, {}, 0}},
        ManyCase{"a_completes_partial_ticks", {kSpace, "a", kEnter}, {ManyKind::chosen, {0, 1, 2}}},
        ManyCase{"ticks_survive_filtering", {kSpace, "/", "g", kEnter}, {ManyKind::chosen, {0}}},
        ManyCase{"shift_a_ticks_visible_only", {"/", "g", "A", kEsc, kEnter},
                 {ManyKind::chosen, {2}}},
        ManyCase{"space_and_a_go_into_filter", {"/", "a", kSpace, kEsc, kEnter},
                 {ManyKind::current, {}, 0}},
        ManyCase{"filter_enter_needs_a_visible_item", {"/", "z", kEnter, kEsc, kEsc},
                 {ManyKind::cancelled}},
        ManyCase{"enter_on_unselectable_is_allowed", {"/", "b", kEnter}, {ManyKind::current, {}, 1}},
        ManyCase{"escape_cancels", {kSpace, kEsc}, {ManyKind::cancelled}},
        ManyCase{"tabs", {kBackTab}, {ManyKind::previous_tab}}),
    [](const auto& info) { return info.param.name; });

TEST(MenuDrawingTest, ShowsTitleListDetailsAndHints) {
    FakeScreen fake(60, 12);
    // Space ticks alpha before Ctrl-C, so the header counts 1 selected and alpha shows [✓].
    fake.send({kSpace, kCtrlC});
    ASSERT_TRUE(select_many(fake.screen, sample_menu()));
    const std::string screen = fake.text();
    EXPECT_EQ(fake.row(0).substr(0, 8), "Pick one");
    EXPECT_NE(fake.row(1).find("Options (1 selected)"), std::string::npos) << screen;
    EXPECT_NE(fake.row(1).find("Details"), std::string::npos) << screen;
    EXPECT_NE(fake.row(2).find("❯ [✓] alpha"), std::string::npos) << screen;
    EXPECT_NE(fake.row(2).find("first details line"), std::string::npos) << screen;
    // The subtitle sits under its label, indented three columns; gamma's updatable marker follows
    // its subtitle as ↑.
    EXPECT_NE(fake.row(3).find("   the first"), std::string::npos) << screen;
    EXPECT_NE(fake.row(6).find("  [ ] gamma"), std::string::npos) << screen;
    EXPECT_NE(fake.row(7).find("the third · ↑"), std::string::npos) << screen;
    // A filterable menu appends " | / filter" to its own hints.
    EXPECT_NE(fake.row(11).find("Enter select  Esc back | / filter"), std::string::npos) << screen;
}

TEST(MenuDrawingTest, FilterHeaderHidesItemsWithoutSearchText) {
    FakeScreen fake(100, 14);
    fake.send({"/", "m", kCtrlC});
    ASSERT_TRUE(select_many(fake.screen, sample_menu()));
    const std::string screen = fake.text();
    // Only gamma's search text contains m; alpha's does not and Exit has none, so the header reads
    // 1/4 and neither name is drawn.
    EXPECT_NE(screen.find("Options (filter: \"m\", 1/4, 0 selected)"), std::string::npos) << screen;
    EXPECT_NE(screen.find("gamma"), std::string::npos);
    EXPECT_EQ(screen.find("alpha"), std::string::npos);
    EXPECT_EQ(screen.find("Exit"), std::string::npos);
}

TEST(MenuDrawingTest, TabsRowOnlyWithTwoOrMoreTabs) {
    MenuScreen menu = sample_menu();
    menu.tabs = {{"Global", Colour::green}};
    FakeScreen one(60, 12);
    one.send({kCtrlC});
    ASSERT_TRUE(select_one(one.screen, menu));
    // With one tab no tabs row is drawn, so row 1 does not name Global.
    EXPECT_EQ(one.row(1).find("Global"), std::string::npos);

    menu.tabs.push_back({"Project", Colour::yellow});
    menu.current_tab = 1;
    menu.message = "Removed alpha";
    FakeScreen two(60, 12);
    two.send({kCtrlC});
    ASSERT_TRUE(select_one(two.screen, menu));
    EXPECT_NE(two.row(1).find(" Global "), std::string::npos) << two.text();
    EXPECT_NE(two.row(1).find(" Project "), std::string::npos) << two.text();
    // The current tab, Project at index 1, is drawn reversed, and the message sits on row 10, just
    // above the hints.
    EXPECT_TRUE(two.screen.frame().at(two.row(1).find(" Project "), 1).style.reverse);
    EXPECT_NE(two.row(10).find("Removed alpha"), std::string::npos) << two.text();
}

TEST(MenuDrawingTest, ListScrollsToKeepTheCursorVisible) {
    MenuScreen menu;
    for (int i = 0; i < 30; ++i)
        menu.items.push_back({"item " + std::to_string(i), {}, {}, {}, true, ItemMarker::none});
    FakeScreen fake(50, 10);  // 7 inner rows: three items at a time
    std::vector<std::string> keys(20, kDown);
    keys.push_back(kCtrlC);
    fake.send(keys);
    ASSERT_TRUE(select_one(fake.screen, menu));
    // Twenty Downs put the cursor on item 20 and the list scrolls to keep it shown, leaving item 0
    // off screen.
    EXPECT_NE(fake.text().find("❯ item 20"), std::string::npos) << fake.text();
    EXPECT_EQ(fake.text().find("item 0 "), std::string::npos) << fake.text();
}

TEST(MenuDrawingTest, HostileLabelsAreShownInert) {
    MenuScreen menu;
    menu.items = {{"evil\x1b]52;c;cGF5bG9hZA==\x07name", {"detail\x1b[2J"}, "sub\x9btitle", {},
                   true, ItemMarker::none}};
    FakeScreen fake(100, 8);
    fake.send({kCtrlC});
    ASSERT_TRUE(select_one(fake.screen, menu));
    const std::string& written = fake.terminal->written;
    EXPECT_EQ(written.find("\x1b]"), std::string::npos);
    EXPECT_EQ(written.find("\x07"), std::string::npos);
    EXPECT_EQ(written.find("\x1b[2J", 11), std::string::npos);  // only the first frame's clear
    EXPECT_EQ(written.find("\xc2\x9b"), std::string::npos);
    EXPECT_NE(fake.text().find("evil�]52;c;cGF5bG9hZA==�name"), std::string::npos) << fake.text();
}

TEST(MenuDrawingTest, ResizeRedrawsAtTheNewSize) {
    FakeScreen fake(60, 12);
    // An input with no bytes and its second field set is read before the Ctrl-C, and the first run
    // must still end on that key.
    fake.terminal->script.push_back({"", true, false});
    fake.send({kCtrlC});
    auto menu = sample_menu();
    ASSERT_TRUE(select_one(fake.screen, menu));
    // The second run takes the new size, so its frame is 40x9 and the hints land on the last row,
    // 8.
    fake.terminal->size = {40, 9};
    fake.send({kCtrlC});
    ASSERT_TRUE(select_one(fake.screen, menu));
    EXPECT_EQ(fake.screen.frame().width(), 40);
    EXPECT_EQ(fake.screen.frame().height(), 9);
    EXPECT_NE(fake.row(8).find("Enter select"), std::string::npos) << fake.text();
}

// A polled menu redraws on every pause until the refresh says it is done,
// shows what the refresh changed, and hands back its cursor and ticks.
TEST(PolledMenuTest, RefreshesUntilDoneThenKeepsCursorAndTicks) {
    FakeScreen fake;
    fake.send({kSpace, kDown});
    fake.terminal->script.push_back({});  // pauses: the menu polls again
    fake.terminal->script.push_back({});
    fake.send({kEsc});
    MenuScreen menu = sample_menu();
    menu.items[0].marker = ItemMarker::checking;
    int refreshes = 0;
    MenuPolling polling;
    polling.interval_ms = 5;
    // The refresh runs after each key and each pause while it keeps returning true; the fourth
    // call marks alpha up to date and returns false, which ends polling, so the later Escape
    // triggers none.
    polling.refresh = [&](MenuScreen& shown) {
        ++refreshes;
        shown.spinner = static_cast<std::size_t>(refreshes);
        if (refreshes == 4) shown.items[0].marker = ItemMarker::up_to_date;
        shown.message = fmt::format("pass {}", refreshes);
        return refreshes < 4;
    };
    auto outcome = select_many(fake.screen, menu, polling);
    ASSERT_TRUE(outcome) << outcome.error().message();
    // Though cancelled, select_many writes the cursor (gamma, 2) and the ticks back into menu.
    EXPECT_EQ(*outcome, (MultiSelectOutcome{ManyKind::cancelled}));
    // Two keys and two pauses while polling; after that only keys redraw.
    EXPECT_EQ(refreshes, 4);
    EXPECT_NE(fake.text().find("pass 4"), std::string::npos) << fake.text();
    EXPECT_NE(fake.text().find("the first · ✓"), std::string::npos) << fake.text();
    EXPECT_EQ(menu.initial, 2u);
    EXPECT_EQ(menu.ticked, (std::vector<std::size_t>{0}));
}

TEST(PolledMenuTest, OpensWithTheTicksItWasGiven) {
    FakeScreen fake;
    fake.send({kEnter});
    MenuScreen menu = sample_menu();
    menu.ticked = {2, 3};  // 3 is past the checkable items and stays unticked
    auto outcome = select_many(fake.screen, menu, MenuPolling{});
    ASSERT_TRUE(outcome) << outcome.error().message();
    EXPECT_EQ(*outcome, (MultiSelectOutcome{ManyKind::chosen, {2}}));
}

TEST(PolledMenuTest, RefreshMayNotChangeTheNumberOfItems) {
    FakeScreen fake;
    MenuScreen menu = sample_menu();
    MenuPolling polling;
    // No keys are scripted, so timed reads on the empty script are pauses that let the refresh
    // run; dropping an item there makes select_one fail.
    polling.refresh = [](MenuScreen& shown) {
        shown.items.pop_back();
        return true;
    };
    auto outcome = select_one(fake.screen, menu, polling);
    ASSERT_FALSE(outcome);
}

}  // namespace
}  // namespace mivora::tui
