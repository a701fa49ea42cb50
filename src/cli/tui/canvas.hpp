#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mivora::tui {

enum class Colour : std::uint8_t {
    normal,
    red,
    green,
    yellow,
    blue,
    magenta,
    cyan,
    white,
    grey,
    dark_grey,
};

struct Style {
    Colour colour = Colour::normal;
    bool bold = false;
    bool reverse = false;
    bool underline = false;

    bool operator==(const Style&) const = default;
};

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    // The area inside a one-cell border.
    Rect inner() const;
    bool operator==(const Rect&) const = default;
};

// One frame of the terminal: a grid of cells, each holding the text of one
// glyph (a blank when nothing was drawn) and its style. A wide glyph takes
// its cell and the next, which is marked as its continuation.
class Canvas {
public:
    struct Cell {
        std::string text = " ";
        Style style{};
        bool continuation = false;

        bool operator==(const Cell&) const = default;
    };

    Canvas() = default;
    Canvas(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }
    Rect area() const { return {0, 0, width_, height_}; }
    const Cell& at(int x, int y) const { return cells_[index(x, y)]; }

    // Writes text from (x, y) on, no further than max_width cells and the
    // right edge; control characters show as U+FFFD. Returns the cells used.
    int put(int x, int y, std::string_view text, Style style = {}, int max_width = -1);

    // Restyles cells already drawn, e.g. to highlight a whole row.
    void restyle(Rect area, Style style);

    // A single-line border around area with the title in its top edge.
    void box(Rect area, std::string_view title, Style border = {}, Style title_style = {});

    // The text of one row, wide glyphs once (for tests and debugging).
    std::string row_text(int y) const;

private:
    std::size_t index(int x, int y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
               static_cast<std::size_t>(x);
    }
    void set(int x, int y, std::string text, Style style, bool continuation);

    int width_ = 0;
    int height_ = 0;
    std::vector<Cell> cells_;
};

// The bytes that turn a terminal showing `before` into one showing `after`:
// only the cells that differ are written, with cursor moves and colour
// changes as they are needed. Canvases of different sizes (or `full`)
// clear the screen and write every cell.
std::string render_diff(const Canvas& before, const Canvas& after, bool full = false);

// Splits an area into rows of the given heights from the top; the row with
// height -1 takes whatever the others leave (not below zero).
std::vector<Rect> split_rows(Rect area, const std::vector<int>& heights);

// Splits an area into a left part of `left_percent` of its width and the rest.
std::pair<Rect, Rect> split_columns(Rect area, int left_percent);

// The first row of a list of `count` rows shown `fit` at a time, moved as
// little as possible from `first` so that row `current` (when below count)
// is in view, and never leaving empty room at the end.
std::size_t scroll_to_show(std::size_t first, std::size_t current, std::size_t count,
                           std::size_t fit);

}  // namespace mivora::tui
