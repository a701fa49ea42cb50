/*
 * Draws terminal frames into a grid of styled cells and turns the change between two frames into
 * escape sequences. Callers lay out areas with split_rows, split_columns and Rect::inner, then
 * write into the grid with put and box, which both go through set so that the two halves of a wide
 * glyph stay together. The previous and the new canvas are then handed to render_diff, which
 * writes only the cells that changed unless the size changed or a full redraw is asked for.
 * scroll_to_show picks the first visible row of a scrolling list.
 */
#include "cli/tui/canvas.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "cli/tui/text.hpp"

namespace mivora::tui {

namespace {

// Maps each colour to its SGR foreground parameter. The return after the switch only serves a
// value outside the enum, and it falls back to the default foreground.
int colour_code(Colour colour) {
    switch (colour) {
    case Colour::normal: return 39;
    case Colour::red: return 31;
    case Colour::green: return 32;
    case Colour::yellow: return 33;
    case Colour::blue: return 34;
    case Colour::magenta: return 35;
    case Colour::cyan: return 36;
    case Colour::white: return 97;
    case Colour::grey: return 37;
    case Colour::dark_grey: return 90;
    }
    return 39;
}

// Every style begins with a reset (0), so no attribute of the previous style carries over; bold
// cyan, for example, gives ESC[0;1;36m. The normal colour adds no parameter because the reset
// already restores the default foreground.
void append_style(std::string& out, Style style) {
    out += "\x1b[0";
    if (style.bold) out += ";1";
    if (style.underline) out += ";4";
    if (style.reverse) out += ";7";
    if (style.colour != Colour::normal) out += fmt::format(";{}", colour_code(style.colour));
    out += 'm';
}

}  // namespace

// Shrinks the rect by one cell on every side and clamps width and height at zero, so a 1×1 rect
// gives an empty area rather than a negative one.
Rect Rect::inner() const {
    return {x + 1, y + 1, std::max(0, width - 2), std::max(0, height - 2)};
}

// Negative sizes become zero, which leaves the cell vector empty. index does no range check, so
// callers must keep x and y inside width and height.
Canvas::Canvas(int width, int height)
    : width_(std::max(0, width)),
      height_(std::max(0, height)),
      cells_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_)) {}

void Canvas::set(int x, int y, std::string text, Style style, bool continuation) {
    // Half of a wide glyph cannot stay on screen alone: a new glyph over the
    // second half clears the first, one over the first clears the second.
    Cell& cell = cells_[index(x, y)];
    // The x > 0 guard matters because a continuation in column 0 has no left half to clear.
    if (!continuation && cell.continuation && x > 0) cells_[index(x - 1, y)] = Cell{};
    // This is checked on the old cell before it is replaced: when that cell led a wide glyph, the
    // continuation at x+1 is blanked.
    if (!cell.continuation && x + 1 < width_ && cells_[index(x + 1, y)].continuation)
        cells_[index(x + 1, y)] = Cell{};
    cell = Cell{std::move(text), style, continuation};
}

int Canvas::put(int x, int y, std::string_view text, Style style, int max_width) {
    // A start point off the canvas draws nothing and returns 0. Later writes rely on this check
    // because set does no bounds checking.
    if (y < 0 || y >= height_ || x < 0 || x >= width_) return 0;
    // A negative max_width means up to the right edge, and a larger one is still capped there; at
    // x=75 on an 80-wide canvas with max_width 10, the limit is 5.
    const int limit = max_width < 0 ? width_ - x : std::min(max_width, width_ - x);
    int used = 0;
    for (auto& glyph : glyphs(text)) {
        // Drawing stops at the first glyph that would overflow. A wide glyph that only half fits
        // is dropped rather than split, so the return value can be below the limit.
        if (used + glyph.width > limit) break;
        set(x + used, y, std::move(glyph.text), style, false);
        // The second cell of a wide glyph gets empty text and the continuation mark, so
        // render_diff and row_text skip it.
        if (glyph.width == 2) set(x + used + 1, y, "", style, true);
        used += glyph.width;
    }
    return used;
}

void Canvas::restyle(Rect area, Style style) {
    // The area is clipped to the canvas on all four sides. Text and continuation marks are left as
    // they were.
    const int right = std::min(width_, area.x + area.width);
    const int bottom = std::min(height_, area.y + area.height);
    for (int y = std::max(0, area.y); y < bottom; ++y)
        for (int x = std::max(0, area.x); x < right; ++x) cells_[index(x, y)].style = style;
}

void Canvas::box(Rect area, std::string_view title, Style border, Style title_style) {
    // An area smaller than 2×2 has no room for both corners, so nothing is drawn.
    if (area.width < 2 || area.height < 2) return;
    const int right = area.x + area.width - 1;
    const int bottom = area.y + area.height - 1;
    for (int x = area.x + 1; x < right; ++x) {
        put(x, area.y, "─", border);
        put(x, bottom, "─", border);
    }
    for (int y = area.y + 1; y < bottom; ++y) {
        put(area.x, y, "│", border);
        put(right, y, "│", border);
    }
    put(area.x, area.y, "┌", border);
    put(right, area.y, "┐", border);
    put(area.x, bottom, "└", border);
    put(right, bottom, "┘", border);
    // The title starts just after the top-left corner and is cut to the width between the corners,
    // overwriting that part of the top edge.
    put(area.x + 1, area.y, shorten(title, area.width - 2), title_style, area.width - 2);
}

std::string Canvas::row_text(int y) const {
    std::string out;
    for (int x = 0; x < width_; ++x) {
        const Cell& cell = at(x, y);
        if (!cell.continuation) out += cell.text;
    }
    return out;
}

std::string render_diff(const Canvas& before, const Canvas& after, bool full) {
    std::string out;
    // When the sizes differ or full is set, the diff is taken against a blank canvas after a style
    // reset and a screen clear. Every non-blank cell is then written, and blank cells are left to
    // the clear.
    const bool redraw =
        full || before.width() != after.width() || before.height() != after.height();
    const Canvas blank(after.width(), after.height());
    const Canvas& base = redraw ? blank : before;
    if (redraw) out += "\x1b[0m\x1b[2J";
    Style current{};
    // A cursor value of -1 means the position is unknown, which forces an explicit move before the
    // next write.
    int cursor_x = -1, cursor_y = -1;
    for (int y = 0; y < after.height(); ++y) {
        for (int x = 0; x < after.width(); ++x) {
            const auto& cell = after.at(x, y);
            if (cell.continuation || cell == base.at(x, y)) {
                // A wide glyph replaced here still needs its second half
                // rewritten, which the differing neighbour takes care of.
                continue;
            }
            // A move is emitted only when the previous write did not leave the cursor here, so a
            // run of adjacent changed cells costs a single move. The escape uses 1-based
            // coordinates.
            if (cursor_x != x || cursor_y != y) out += fmt::format("\x1b[{};{}H", y + 1, x + 1);
            if (cell.style != current) {
                append_style(out, cell.style);
                current = cell.style;
            }
            out += cell.text;
            // After a wide glyph the terminal cursor advances two columns; writing one at x=4
            // leaves cursor_x at 6.
            const bool wide = x + 1 < after.width() && after.at(x + 1, y).continuation;
            cursor_x = x + (wide ? 2 : 1);
            cursor_y = y;
            // The cursor position past the last column is not relied on, so the next write always
            // moves explicitly.
            if (cursor_x >= after.width()) cursor_x = -1;
        }
    }
    // Finishes with a reset so that a non-default style does not spill into whatever the terminal
    // prints next.
    if (current != Style{}) out += "\x1b[0m";
    return out;
}

std::vector<Rect> split_rows(Rect area, const std::vector<int>& heights) {
    int fixed = 0;
    // Negative heights count as zero in the fixed sum. Each negative-height row asks for all of
    // the rest, and every row is clamped to what remains below it. With height 10 and
    // {1,1,-1,1,2}, fixed is 5 and rest is 5, giving rows at y 0,1,2,7,8 with heights 1,1,5,1,2.
    for (int height : heights) fixed += std::max(0, height);
    const int rest = std::max(0, area.height - fixed);
    std::vector<Rect> rows;
    int y = area.y;
    const int bottom = area.y + area.height;
    for (int height : heights) {
        const int wanted = height < 0 ? rest : height;
        const int taken = std::clamp(bottom - y, 0, wanted);
        rows.push_back({area.x, y, area.width, taken});
        y += taken;
    }
    return rows;
}

std::pair<Rect, Rect> split_columns(Rect area, int left_percent) {
    // Integer division rounds the left part down, so the right part gets the odd cell; width 81 at
    // 50 percent gives 40 and 41.
    const int left = area.width * left_percent / 100;
    return {{area.x, area.y, left, area.height},
            {area.x + left, area.y, area.width - left, area.height}};
}

std::size_t scroll_to_show(std::size_t first, std::size_t current, std::size_t count,
                           std::size_t fit) {
    // A current row above the window becomes the first row, and one below becomes the last. The
    // final min keeps the window from running past the end: count 10, fit 4 and current 9 give
    // first 6. A current at or past count changes first only through that clamp.
    if (current < count) {
        if (current < first) first = current;
        if (current >= first + fit) first = current + 1 - fit;
    }
    return std::min(first, count > fit ? count - fit : 0);
}

}  // namespace mivora::tui
