/*
 * Draws one frame of the loading screen: a bold title, a box holding the spinner glyph and the
 * message, and a grey hint row.
 */
#include "cli/tui/loading.hpp"

#include <fmt/format.h>

#include "cli/tui/menu.hpp"
#include "cli/tui/text.hpp"

namespace mivora::tui {

void draw_loading(Canvas& canvas, std::string_view title, std::string_view message,
                  std::size_t frame) {
    auto rows = split_rows(canvas.area(), {1, -1, 1});
    canvas.put(rows[0].x, rows[0].y, shorten(title, rows[0].width), Style{Colour::normal, true});
    canvas.box(rows[1], "Loading");
    const Rect inside = rows[1].inner();
    // spinner_frame takes the counter modulo 8, so the caller's frame count may grow without
    // bound.
    canvas.put(inside.x, inside.y,
               shorten(fmt::format("{} {}", spinner_frame(frame), message), inside.width),
               Style{Colour::cyan});
    canvas.put(rows[2].x, rows[2].y, "Please wait...", Style{Colour::grey});
}

}  // namespace mivora::tui
