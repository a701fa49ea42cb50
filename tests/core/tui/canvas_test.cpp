/*
 * Tests the character grid, the diff writer, the layout splits and the scroll helper. Diff tests
 * replay render_diff output through MiniTerminal and compare its rows with Canvas::row_text, so
 * each diff is checked by the screen it leaves rather than by its bytes. Wide glyphs take two
 * cells, the second left as an empty string, so a row joins back to the text it shows.
 */
#include "cli/tui/canvas.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "cli/tui/text.hpp"

namespace mivora::tui {
namespace {

// A small terminal emulator for what render_diff writes: cursor positioning,
// clear, SGR and UTF-8 text, so a test can check the screen a diff leaves.
class MiniTerminal {
public:
    // Every cell starts as a space, and the cursor starts at the top-left cell.
    MiniTerminal(int width, int height)
        : width_(width), cells_(static_cast<std::size_t>(width * height), " ") {}

    // Each input is either a CSI escape sequence or one UTF-8 character; anything else fails the
    // test.
    void apply(std::string_view bytes) {
        std::size_t i = 0;
        while (i < bytes.size()) {
            // An escape must open a CSI sequence, so a lone ESC or any other escape form stops the
            // test here.
            if (bytes[i] == '\x1b') {
                ASSERT_LT(i + 1, bytes.size());
                ASSERT_EQ(bytes[i + 1], '[');
                // The sequence ends at the first byte from 0x40 to 0x7e (the CSI final byte); the
                // parameters lie between the '[' and that byte.
                std::size_t end = i + 2;
                while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7e)) ++end;
                ASSERT_LT(end, bytes.size());
                const std::string params(bytes.substr(i + 2, end - i - 2));
                // Only cursor moves and clears change the grid; colours and mode switches are
                // accepted but not tracked, so these checks see text and position only.
                switch (bytes[end]) {
                // "row;col" is 1-based, so "\x1b[3;5H" puts the cursor at x 4, y 2.
                case 'H': {
                    const auto semi = params.find(';');
                    y_ = std::stoi(params.substr(0, semi)) - 1;
                    x_ = std::stoi(params.substr(semi + 1)) - 1;
                    break;
                }
                // Any 'J' blanks the whole grid, whatever its parameter.
                case 'J': std::fill(cells_.begin(), cells_.end(), " "); break;
                case 'm':
                case 'l':
                case 'h': break;
                default: ADD_FAILURE() << "unexpected sequence " << params << bytes[end];
                }
                i = end + 1;
                continue;
            }
            // A raw control byte would move a real terminal's cursor in ways this model does not
            // follow, so it fails the test.
            ASSERT_GE(static_cast<unsigned char>(bytes[i]), 0x20) << "raw control byte";
            // The sequence length comes from the lead byte: 0xF0 and up is 4 bytes, 0xE0 and up 3,
            // 0xC0 and up 2, else 1.
            std::size_t length = 1;
            const auto lead = static_cast<unsigned char>(bytes[i]);
            if (lead >= 0xF0) length = 4;
            else if (lead >= 0xE0) length = 3;
            else if (lead >= 0xC0) length = 2;
            const std::string glyph(bytes.substr(i, length));
            i += length;
            // A wide glyph fills its own cell and blanks the next one to "", matching how row_text
            // joins a canvas row.
            const int w = display_width(glyph);
            cell(x_, y_) = glyph;
            if (w == 2) cell(x_ + 1, y_) = "";
            x_ += w;
        }
    }

    // Concatenates the cells, so a wide glyph followed by its empty half reads as the glyph alone.
    std::string row(int y) const {
        std::string out;
        for (int x = 0; x < width_; ++x) out += cells_[static_cast<std::size_t>(y * width_ + x)];
        return out;
    }

private:
    // Uses at(), so a write past the grid throws instead of landing in another row.
    std::string& cell(int x, int y) { return cells_.at(static_cast<std::size_t>(y * width_ + x)); }
    int width_;
    int x_ = 0, y_ = 0;
    std::vector<std::string> cells_;
};

// Equal frames give no bytes at all; one changed cell gives one cursor move and the cell's text.
TEST(CanvasDiffTest, WritesOnlyWhatChanged) {
    Canvas before(20, 5);
    before.put(0, 0, "title");
    before.put(2, 3, "unchanged line");
    Canvas after = before;
    EXPECT_EQ(render_diff(before, after), "");

    after.put(4, 2, "X");
    // The put at x 4, y 2 becomes 1-based row 3, column 5.
    EXPECT_EQ(render_diff(before, after), "\x1b[3;5HX");

    Canvas styled = before;
    styled.put(0, 1, "ok", Style{Colour::green, true});
    // A styled run starts with reset, bold and green (SGR 0;1;32) and ends with a reset, so the
    // style does not leak into later text.
    EXPECT_EQ(render_diff(before, styled), "\x1b[2;1H\x1b[0;1;32mok\x1b[0m");
}

TEST(CanvasDiffTest, ReplacesBothHalvesOfAWideGlyph) {
    Canvas before(6, 1);
    // "日本" fills cells 0 to 3; "ab本" keeps 本 in cells 2 and 3 but splits 日 into two narrow
    // letters.
    before.put(0, 0, "日本");
    Canvas after(6, 1);
    after.put(0, 0, "ab本");
    MiniTerminal screen(6, 1);
    // The forced diff from a blank canvas paints the first frame whole.
    screen.apply(render_diff(Canvas(6, 1), before, true));
    screen.apply(render_diff(before, after));
    EXPECT_EQ(screen.row(0), "ab本  ");
    // Overwriting the second half of a wide glyph clears its first half.
    Canvas half = before;
    // x lands on 日's second half at cell 1, so cell 0 becomes a space.
    half.put(1, 0, "x");
    EXPECT_EQ(half.row_text(0), " x本  ");
    // A wide glyph one cell left of another leaves no second half behind.
    Canvas shifted(6, 1);
    // 日 takes cells 1 and 2; 本 at cell 0 then covers cell 1, so cell 2 must stop being a
    // continuation.
    shifted.put(1, 0, "日");
    shifted.put(0, 0, "本");
    EXPECT_EQ(shifted.row_text(0), "本    ");
    EXPECT_FALSE(shifted.at(2, 0).continuation);
}

TEST(CanvasDiffTest, ResizedOrForcedFramesAreWrittenWhole) {
    Canvas small(4, 2), large(6, 3);
    large.put(0, 0, "abc");
    const std::string bytes = render_diff(small, large);
    // A size change starts with a style reset and a full clear, then writes every cell.
    EXPECT_TRUE(bytes.starts_with("\x1b[0m\x1b[2J")) << bytes;
    EXPECT_NE(bytes.find("abc"), std::string::npos);
    // The third argument forces the same full redraw between equal frames.
    EXPECT_TRUE(render_diff(large, large, true).starts_with("\x1b[0m\x1b[2J"));
}

// Random frames with narrow and wide glyphs and styles: applying the diff to
// the screen that shows the first frame must leave exactly the second.
TEST(CanvasDiffTest, DiffTurnsAnyFrameIntoTheNext) {
    // A fixed seed makes each run see the same 50 frame pairs.
    std::mt19937 random(7);
    // Pieces cover one- to four-byte UTF-8, narrow and wide glyphs, and multi-glyph strings.
    const std::vector<std::string> pieces = {"a", "bc", "日", "本語", "😀", " ", "─", "é"};
    auto random_frame = [&] {
        Canvas canvas(17, 6);
        // Twenty-five random puts overlap often, so wide glyphs get cut in half from either side.
        for (int k = 0; k < 25; ++k) {
            const int x = static_cast<int>(random() % 17), y = static_cast<int>(random() % 6);
            Style style{static_cast<Colour>(random() % 10), random() % 2 == 0};
            canvas.put(x, y, pieces[random() % pieces.size()], style);
        }
        return canvas;
    };
    for (int round = 0; round < 50; ++round) {
        const Canvas first = random_frame(), second = random_frame();
        MiniTerminal screen(17, 6);
        screen.apply(render_diff(Canvas(17, 6), first, true));
        // The first frame is checked too, so a failure after the second diff points at the diff
        // itself.
        for (int y = 0; y < 6; ++y) ASSERT_EQ(screen.row(y), first.row_text(y)) << "row " << y;
        screen.apply(render_diff(first, second));
        for (int y = 0; y < 6; ++y) ASSERT_EQ(screen.row(y), second.row_text(y)) << "row " << y;
    }
}

// put returns the number of cells it filled.
TEST(CanvasTest, PutClipsAtTheLimitAndNeverSplitsAWideGlyph) {
    Canvas canvas(5, 1);
    EXPECT_EQ(canvas.put(0, 0, "abcdefg"), 5);
    EXPECT_EQ(canvas.row_text(0), "abcde");
    Canvas wide(5, 1);
    // On a 5-wide row, 日 fits in cells 2 and 3, but 本 would need cells 4 and 5, so it is dropped
    // and put returns 2.
    EXPECT_EQ(wide.put(2, 0, "日本"), 2);
    EXPECT_EQ(wide.row_text(0), "  日 ");
    // The fourth argument caps the cells written at 2, even where the row has room.
    EXPECT_EQ(wide.put(0, 0, "xyz", {}, 2), 2);
    // A start left of the canvas or below its last row writes nothing.
    EXPECT_EQ(wide.put(-1, 0, "x"), 0);
    EXPECT_EQ(wide.put(0, 3, "x"), 0);
}

TEST(CanvasTest, BoxDrawsBordersAndAShortenedTitle) {
    Canvas canvas(12, 4);
    // The 12-wide box leaves 10 cells between the corners, so the title is cut to 9 characters
    // plus an ellipsis.
    canvas.box({0, 0, 12, 4}, "A long title here");
    EXPECT_EQ(canvas.row_text(0), "┌A long ti…┐");
    EXPECT_EQ(canvas.row_text(1), "│          │");
    EXPECT_EQ(canvas.row_text(3), "└──────────┘");
}

TEST(LayoutTest, RowsAndColumnsShareTheArea) {
    // Sizes read as cells, with -1 taking what is left: 10 rows minus 1, 0 and 1 gives the fill
    // row 8.
    const auto rows = split_rows({0, 0, 10, 10}, {1, 0, -1, 1});
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], (Rect{0, 0, 10, 1}));
    EXPECT_EQ(rows[1].height, 0);
    EXPECT_EQ(rows[2], (Rect{0, 1, 10, 8}));
    EXPECT_EQ(rows[3], (Rect{0, 9, 10, 1}));
    // With one row, the first fixed row takes it, so the fill row and the last fixed row both get
    // 0.
    const auto tiny = split_rows({0, 0, 10, 1}, {1, -1, 1});
    EXPECT_EQ(tiny[1].height, 0);
    EXPECT_EQ(tiny[2].height, 0);
    // The given width goes to the left part; the right gets the rest, 101 minus 40 is 61, starting
    // at x 40.
    const auto [left, right] = split_columns({0, 0, 101, 5}, 40);
    EXPECT_EQ(left.width, 40);
    EXPECT_EQ(right, (Rect{40, 0, 61, 5}));
}

TEST(LayoutTest, ListsScrollJustEnoughToShowTheCurrentRow) {
    // The cases read as (offset, current row, row count, visible rows); a current row already on
    // screen keeps the offset.
    EXPECT_EQ(scroll_to_show(0, 2, 10, 3), 0u);
    EXPECT_EQ(scroll_to_show(0, 5, 10, 3), 3u);   // current becomes the last shown
    EXPECT_EQ(scroll_to_show(6, 4, 10, 3), 4u);   // current becomes the first shown
    EXPECT_EQ(scroll_to_show(9, 9, 10, 3), 7u);   // no empty room after the end
    EXPECT_EQ(scroll_to_show(5, 99, 4, 3), 1u);   // no current row: only clamped
    // Fewer rows than fit on screen always scroll to 0.
    EXPECT_EQ(scroll_to_show(5, 0, 2, 3), 0u);
}

}  // namespace
}  // namespace mivora::tui
