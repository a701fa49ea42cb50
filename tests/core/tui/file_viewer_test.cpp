/*
 * Tests the file viewer in three layers: how build_file_tree orders a document and files into tree
 * entries, how content_lines splits text, and how FileViewer answers keys and draws onto a Canvas.
 * Most tests drive a FileViewer directly through handle_key and read back visible(), selected(),
 * scroll() and the drawn rows. The last two run view_files on a FakeScreen and inspect the bytes
 * the fake terminal received. Selection and scroll are indexes into entries(), and a filter or a
 * collapsed directory can hide the selected entry, which later keys or a draw move back to a shown
 * row.
 */
#include "cli/tui/file_viewer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_terminal.hpp"

namespace mivora::tui {
namespace {

using namespace testing::keys;

Key key(char32_t c, std::uint8_t modifiers = kNoModifier) {
    return Key{KeyCode::character, c, modifiers};
}
Key key(KeyCode code) { return Key{code, 0, kNoModifier}; }

// visible() yields indexes into entries(), not entries, so this maps them to names in display
// order.
std::vector<std::string> names(const FileViewer& viewer) {
    std::vector<std::string> out;
    for (auto i : viewer.visible()) out.push_back(viewer.entries()[i].name);
    return out;
}

// Each line ends in a newline, so content_lines yields exactly count lines; 100 gives a file long
// enough to scroll a 20-row pane.
std::string numbered_lines(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + "\n";
    return text;
}

// By byte order the rows are SKILL.md, Build.PY, scripts, lib, util.py, run.py, since 'B' sorts
// before 's' and "lib/" before "run". util.py has CRLF endings and no final newline, and
// Build.PY's upper-case extension exercises the case-blind filter.
FileViewer scripts_viewer() {
    const std::vector<ViewedFile> files = {
        {"scripts/run.py", "print('run')\n"},
        {"scripts/lib/util.py", "def util():\r\n    return 1"},
        {"Build.PY", "build"},
    };
    return FileViewer("demo", build_file_tree("SKILL.md", "---\nname: demo\n---\n", files));
}

// "a.txt" sorts before "a/x" because '.' is below '/', so a.txt precedes directory a; each
// directory row is inserted just before its first file, at the depth of its parent's children.
TEST(FileTreeTest, DirectoriesStandBeforeTheirFirstFileInByteOrder) {
    const std::vector<ViewedFile> files = {{"a/x", "x"}, {"a.txt", "t"}, {"b/c/d.md", "d"},
                                           {"b/c/e.md", "e"}, {"b/a.md", "a"}};
    const auto tree = build_file_tree("SKILL.md", "doc", files);
    std::vector<std::string> rows;
    for (const auto& entry : tree)
        rows.push_back(entry.path + "@" + std::to_string(entry.depth) + (entry.is_dir ? "/" : ""));
    EXPECT_EQ(rows, (std::vector<std::string>{"SKILL.md@0", "a.txt@0", "a/@0/", "a/x@1", "b/@0/",
                                              "b/a.md@1", "b/c/@1/", "b/c/d.md@2", "b/c/e.md@2"}));
    EXPECT_EQ(tree[3].name, "x");
    EXPECT_EQ(tree[3].content, "x");
    EXPECT_EQ(tree[6].name, "c");
}

// Only the carriage return touching a newline is stripped, and no empty line follows a final
// newline: "\n" is one empty line, while "x\r\r\n" keeps its first \r.
TEST(FileTreeTest, ContentLinesDropCarriageReturnsAndTheFinalNewline) {
    using Lines = std::vector<std::string_view>;
    EXPECT_EQ(content_lines(""), Lines{});
    EXPECT_EQ(content_lines("a\r\nb\r\n"), (Lines{"a", "b"}));
    EXPECT_EQ(content_lines("a\n\nb"), (Lines{"a", "", "b"}));
    EXPECT_EQ(content_lines("\n"), Lines{""});
    EXPECT_EQ(content_lines("x\r\r\n"), Lines{"x\r"});
}

TEST(FileViewerTest, TreeRowsCollapseAndSelectionFallsBack) {
    FileViewer viewer = scripts_viewer();
    EXPECT_EQ(names(viewer),
              (std::vector<std::string>{"SKILL.md", "Build.PY", "scripts", "lib", "util.py", "run.py"}));
    // Select util.py, then collapse scripts from above it.
    for (int i = 0; i < 4; ++i) viewer.handle_key(key(KeyCode::down));
    EXPECT_EQ(viewer.entries()[viewer.selected()].name, "util.py");
    viewer.handle_key(key(KeyCode::up));
    viewer.handle_key(key(KeyCode::up));
    // Enter on scripts collapses it, hiding lib, util.py and run.py.
    viewer.handle_key(key(KeyCode::enter));
    EXPECT_EQ(names(viewer), (std::vector<std::string>{"SKILL.md", "Build.PY", "scripts"}));
    viewer.handle_key(key(U' ', kControl));  // Space toggles with any modifier
    // Expanding again brings back all six rows, util.py included, so lib kept its own expanded
    // state.
    EXPECT_EQ(names(viewer).size(), 6u);
    viewer.handle_key(key(KeyCode::down));  // lib
    viewer.handle_key(key(KeyCode::down));  // util.py
    viewer.handle_key(key(KeyCode::up));    // lib
    viewer.handle_key(key(KeyCode::up));    // scripts
    viewer.handle_key(key(U' '));
    viewer.handle_key(key(KeyCode::down));  // stays on the collapsed scripts (last row)
    EXPECT_EQ(viewer.entries()[viewer.selected()].name, "scripts");
}

TEST(FileViewerTest, CollapsingHidesTheSelectionWhichMovesToTheDocument) {
    FileViewer viewer = scripts_viewer();
    // Collapse scripts while a filter shows everything, then select below it.
    viewer.handle_key(key(U'/'));
    viewer.handle_key(key(U'p'));
    viewer.handle_key(key(U'y'));
    // With the filter "py" the rows are Build.PY, scripts, lib, util.py and run.py; one Down lands
    // on scripts.
    viewer.handle_key(key(KeyCode::down));
    EXPECT_EQ(viewer.entries()[viewer.selected()].name, "scripts");
    // The filter shows every matching file whatever the collapse state, so after collapsing two
    // Downs still reach lib and then util.py.
    viewer.handle_key(key(KeyCode::enter));
    viewer.handle_key(key(KeyCode::down));
    viewer.handle_key(key(KeyCode::down));
    EXPECT_EQ(viewer.entries()[viewer.selected()].name, "util.py");
    viewer.handle_key(key(KeyCode::backspace));
    viewer.handle_key(key(KeyCode::backspace));
    Canvas canvas(80, 20);
    // By the time of the check after drawing, the hidden util.py selection has fallen back to the
    // document at index 0, and scripts sits on row 3 (header on row 0) with the collapsed arrow ▶.
    viewer.draw(canvas);
    EXPECT_EQ(names(viewer), (std::vector<std::string>{"SKILL.md", "Build.PY", "scripts"}));
    EXPECT_EQ(viewer.selected(), 0u);
    EXPECT_NE(canvas.row_text(3).find("▶ scripts"), std::string::npos) << canvas.row_text(3);
}

TEST(FileViewerTest, FilterMatchesFileNamesOnlyIgnoringCase) {
    FileViewer viewer = scripts_viewer();
    viewer.handle_key(key(U'/'));
    viewer.handle_key(key(U'p'));
    viewer.handle_key(key(U'y'));
    // Only file names are matched, ignoring case: Build.PY matches "py" and SKILL.md does not;
    // scripts and lib show only as parents of matches.
    EXPECT_EQ(names(viewer),
              (std::vector<std::string>{"Build.PY", "scripts", "lib", "util.py", "run.py"}));
    Canvas canvas(100, 12);
    viewer.draw(canvas);
    // "3/4" is three matching files out of four, the document counted and directories not; the
    // filtered directory is drawn expanded.
    EXPECT_NE(canvas.row_text(0).find("Files: demo (filter: \"py\", 3/4)"), std::string::npos)
        << canvas.row_text(0);
    EXPECT_NE(canvas.row_text(2).find("▼ scripts"), std::string::npos);
    // Row 11 is the last row of the 12-row canvas, which holds the filter prompt.
    EXPECT_NE(canvas.row_text(11).find("Filter: \"py\"  type to search"), std::string::npos);

    viewer.handle_key(key(KeyCode::backspace));
    viewer.handle_key(key(KeyCode::backspace));
    for (char32_t c : std::u32string(U"scripts")) viewer.handle_key(key(c));
    EXPECT_TRUE(viewer.visible().empty()) << "directory names are not matched";
    viewer.draw(canvas);
    EXPECT_NE(canvas.row_text(0).find("No matching files"), std::string::npos);
    EXPECT_NE(canvas.row_text(1).find("No files match \"scripts\"."), std::string::npos)
        << canvas.row_text(1);
    viewer.handle_key(key(KeyCode::up));    // must not fail
    viewer.handle_key(key(KeyCode::down));  // back to the document
    EXPECT_EQ(viewer.selected(), 0u);
}

// One row of the key table: keys pressed from a fresh viewer, then the expected filter mode,
// filter text, line-number flag and whether the last handle_key returned true.
struct KeyCase {
    std::string name;
    std::vector<Key> keys;
    bool filter_mode;
    std::string filter;
    bool line_numbers;
    bool stays_open;
};

class FileViewerKeyTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(FileViewerKeyTest, FollowsTheKeyTable) {
    FileViewer viewer = scripts_viewer();
    bool open = true;
    // open keeps only the last key's return value, so each case's final key decides stays_open.
    for (const auto& k : GetParam().keys) open = viewer.handle_key(k);
    EXPECT_EQ(open, GetParam().stays_open);
    EXPECT_EQ(viewer.filter_mode(), GetParam().filter_mode);
    EXPECT_EQ(viewer.filter(), GetParam().filter);
    EXPECT_EQ(viewer.line_numbers(), GetParam().line_numbers);
}

// In filter mode plain characters, l, space and / included, are typed into the filter ("l /x"),
// while a modified L still toggles line numbers and Alt with a character is dropped; Escape there
// clears the filter and leaves filter mode but keeps the viewer open, whereas Ctrl-C closes it
// from either mode.
INSTANTIATE_TEST_SUITE_P(
    Keys, FileViewerKeyTest,
    ::testing::Values(
        KeyCase{"l_toggles_numbers", {key(U'l')}, false, "", true, true},
        KeyCase{"shift_l_toggles_numbers", {key(U'L', kShift)}, false, "", true, true},
        KeyCase{"ctrl_l_toggles_numbers", {key(U'l', kControl)}, false, "", true, true},
        KeyCase{"slash_with_modifier_ignored", {key(U'/', kAlt)}, false, "", false, true},
        KeyCase{"other_characters_ignored", {key(U'x')}, false, "", false, true},
        KeyCase{"escape_leaves", {key(KeyCode::escape)}, false, "", false, false},
        KeyCase{"ctrl_c_leaves", {key(U'c', kControl)}, false, "", false, false},
        KeyCase{"filter_typing", {key(U'/'), key(U'l'), key(U' '), key(U'/'), key(U'x')}, true,
                "l /x", false, true},
        KeyCase{"filter_modified_l_toggles", {key(U'/'), key(U'L', kShift)}, true, "", true, true},
        KeyCase{"filter_modified_chars_ignored", {key(U'/'), key(U'x', kAlt)}, true, "", false, true},
        KeyCase{"filter_backspace", {key(U'/'), key(U'a'), key(U'b'), key(KeyCode::backspace)},
                true, "a", false, true},
        KeyCase{"filter_backspace_when_empty", {key(U'/'), key(KeyCode::backspace)}, true, "",
                false, true},
        KeyCase{"filter_escape_clears", {key(U'/'), key(U'a'), key(KeyCode::escape)}, false, "",
                false, true},
        KeyCase{"filter_ctrl_c_leaves", {key(U'/'), key(U'c', kControl)}, true, "", false, false},
        KeyCase{"left_right_ignored", {key(KeyCode::left), key(KeyCode::right)}, false, "", false,
                true}),
    [](const auto& info) { return info.param.name; });

TEST(FileViewerTest, PagingClampsAndShowsPosition) {
    const std::vector<ViewedFile> files = {{"long.txt", numbered_lines(100)}};
    FileViewer viewer("demo", build_file_tree("SKILL.md", "doc\n", files));
    Canvas canvas(80, 23);  // a 20-row content pane
    // This draw gives the viewer its 20-row pane height, which End and the paging keys below use
    // without another draw: End scrolls to 100 − 20 = 80.
    viewer.draw(canvas);
    viewer.handle_key(key(KeyCode::down));
    viewer.handle_key(key(KeyCode::end));
    viewer.draw(canvas);
    EXPECT_EQ(viewer.scroll(), 80u);
    EXPECT_NE(canvas.row_text(1).find("⋮ine 81"), std::string::npos) << canvas.row_text(1);
    EXPECT_NE(canvas.row_text(20).find("line 100"), std::string::npos);
    EXPECT_TRUE(canvas.row_text(22).starts_with(" 80% ↑↓ navigate")) << canvas.row_text(22);
    EXPECT_NE(canvas.row_text(1).find("⋮"), std::string::npos) << "more above";
    EXPECT_EQ(canvas.row_text(20).find("⋮"), std::string::npos) << "nothing below";

    // Page Down at the end stays at 80; each Page Up moves back one 20-row pane, 80 to 60 to 40,
    // and stops at 0.
    viewer.handle_key(key(KeyCode::page_down));
    EXPECT_EQ(viewer.scroll(), 80u);
    viewer.handle_key(key(KeyCode::page_up));
    viewer.handle_key(key(KeyCode::page_up));
    EXPECT_EQ(viewer.scroll(), 40u);
    for (int i = 0; i < 3; ++i) viewer.handle_key(key(KeyCode::page_up));
    EXPECT_EQ(viewer.scroll(), 0u);
    viewer.handle_key(key(KeyCode::page_down));
    viewer.draw(canvas);
    EXPECT_TRUE(canvas.row_text(22).starts_with(" 20% ↑↓")) << canvas.row_text(22);
    viewer.handle_key(key(KeyCode::home));
    EXPECT_EQ(viewer.scroll(), 0u);

    // Down at the last row keeps the selection but returns to the first line.
    viewer.handle_key(key(KeyCode::end));
    viewer.handle_key(key(KeyCode::down));
    EXPECT_EQ(viewer.scroll(), 0u);
    EXPECT_EQ(viewer.entries()[viewer.selected()].name, "long.txt");

    // A taller window lowers the scroll to what still fills the pane.
    viewer.handle_key(key(KeyCode::end));
    Canvas tall(80, 63);  // a 60-row pane
    // Scroll 80 is past the new limit 100 − 60 = 40, so this draw lowers it.
    viewer.draw(tall);
    EXPECT_EQ(viewer.scroll(), 40u);
}

TEST(FileViewerTest, LineNumbersTakeTheWidthOfTheLongestFile) {
    const std::vector<ViewedFile> nine = {{"a.txt", numbered_lines(9)}};
    // The width is the digit count of the largest line count among all entries: 9 lines give 1,
    // the 10-line b.txt gives 2 though the document has only 2 lines, and an empty tree still gets
    // 1.
    EXPECT_EQ(FileViewer("s", build_file_tree("SKILL.md", "doc", nine)).number_width(), 1);
    const std::vector<ViewedFile> ten = {{"a.txt", "x"}, {"b.txt", numbered_lines(10)}};
    FileViewer viewer("s", build_file_tree("SKILL.md", "doc\nsecond", ten));
    EXPECT_EQ(viewer.number_width(), 2);
    EXPECT_EQ(FileViewer("s", build_file_tree("SKILL.md", "", {})).number_width(), 1);
    viewer.handle_key(key(U'l'));
    Canvas canvas(60, 10);
    viewer.draw(canvas);
    EXPECT_NE(canvas.row_text(1).find(" 1 │ doc"), std::string::npos) << canvas.row_text(1);
    EXPECT_NE(canvas.row_text(2).find(" 2 │ second"), std::string::npos);
}

TEST(FileViewerTest, ContentIsShownInertWithTabsExpanded) {
    const std::vector<ViewedFile> files = {
        {"evil.txt", "a\tb\x1b]0;owned\x07\x1b[2J\xff\xfez\r\n"}};
    testing::FakeScreen fake(80, 10);
    // Down selects evil.txt so its content is drawn, then Ctrl-C closes the viewer.
    fake.send({kDown, kCtrlC});
    ASSERT_TRUE(view_files(fake.screen, "demo", build_file_tree("SKILL.md", "doc", files)));
    const std::string& written = fake.terminal->written;
    EXPECT_EQ(written.find("\x1b]"), std::string::npos);
    EXPECT_EQ(written.find('\x07'), std::string::npos);
    EXPECT_EQ(written.find('\t'), std::string::npos);
    EXPECT_NE(fake.text().find("a       b�]0;owned��[2J��z"), std::string::npos) << fake.text();
}

TEST(FileViewerTest, DrawsTreeRowsWithIndentArrowsAndPointer) {
    testing::FakeScreen fake(120, 12);
    fake.send({kCtrlC});
    FileViewer source = scripts_viewer();
    ASSERT_TRUE(view_files(fake.screen, "demo", source.entries()));
    EXPECT_NE(fake.row(0).find("┌Files: demo"), std::string::npos) << fake.text();
    EXPECT_NE(fake.row(0).find("┌SKILL.md"), std::string::npos) << fake.text();
    // A tree row is a two-column pointer slot (❯ on the selection), two spaces per depth, a
    // two-column arrow slot (▼ for an expanded directory, blank for a file) and the name: util.py
    // at depth 2 has 2 + 4 + 2 = 8 spaces after the border.
    EXPECT_NE(fake.row(1).find("│❯   SKILL.md"), std::string::npos) << fake.text();
    EXPECT_NE(fake.row(3).find("│  ▼ scripts"), std::string::npos) << fake.text();
    EXPECT_NE(fake.row(4).find("│    ▼ lib"), std::string::npos) << fake.text();
    EXPECT_NE(fake.row(5).find("│        util.py"), std::string::npos) << fake.text();
    EXPECT_NE(fake.row(6).find("│      run.py"), std::string::npos) << fake.text();
    // The right pane previews the selected document, whose first line is ---.
    EXPECT_NE(fake.row(1).find("---"), std::string::npos) << fake.text();
    EXPECT_TRUE(fake.row(11).starts_with(" 0% ↑↓ navigate  / filter")) << fake.row(11);
    EXPECT_NE(fake.row(11).find("Home/End  Esc back  "), std::string::npos) << fake.row(11);
}

}  // namespace
}  // namespace mivora::tui
