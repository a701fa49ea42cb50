// Times painting and diffing full 200x60 frames and counts the bytes a
// redraw writes. Usage: frame [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cli/tui/canvas.hpp"
#include "cli/tui/file_viewer.hpp"
#include "cli/tui/screen.hpp"

namespace {

using namespace mivora;
using namespace mivora::tui;
using Clock = std::chrono::steady_clock;

// One size shared by every canvas and by what the counting terminal reports.
constexpr int kWidth = 200;
constexpr int kHeight = 60;

// Counts what a screen writes instead of writing it.
class CountingTerminal final : public Terminal {
public:
    // A running total across all writes. main reads it before and after each draw to get the bytes
    // of one frame.
    std::size_t bytes = 0;
    Status write(std::string_view data) override {
        bytes += data.size();
        return {};
    }
    // Hands back an empty input at once, so nothing here ever waits for keys.
    Result<TerminalInput> read(int) override { return TerminalInput{}; }
    TerminalSize size() override { return {kWidth, kHeight}; }
};

// A busy frame: two boxes, a list and a page of text with wide characters.
void paint(Canvas& canvas, int changed_row, int version) {
    auto rows = split_rows(canvas.area(), {1, -1, 1});
    canvas.put(0, 0, "Installed skills — benchmark frame", Style{Colour::normal, true});
    auto [left, right] = split_columns(rows[1], 40);
    canvas.box(left, "Options");
    canvas.box(right, "Details");
    const Rect list = left.inner(), text = right.inner();
    for (int y = 0; y < list.height; ++y)
        canvas.put(list.x, list.y + y, fmt::format("  skill-{:03} (up to date) ✓", y),
                   Style{Colour::green});
    // Every text row except changed_row is the same in every version, so diffing two paints with
    // different versions changes only that row.
    for (int y = 0; y < text.height; ++y) {
        // The changed row differs from its previous version in every cell.
        const std::string line =
            y == changed_row
                ? fmt::format("{} {}", version % 10, std::string(100, static_cast<char>('a' + version % 26)))
                : fmt::format("{:3} │ line {} of the document, 日本語 text and more words", y + 1, y);
        canvas.put(text.x, text.y + y, line, Style{});
    }
    canvas.put(0, kHeight - 1, "↑↓ navigate  / filter  Enter select  Esc back",
               Style{Colour::dark_grey});
}

// Takes the values by copy, so sorting leaves the caller's vector alone. For an even count it
// picks the upper middle: 4 values give index 2.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
    std::vector<double> paint_us, full_us, one_line_us;
    std::size_t full_bytes = 0, one_line_bytes = 0;
    for (int round = 0; round < rounds; ++round) {
        auto start = Clock::now();
        // All three canvases are rebuilt each round, so their construction is inside the paint
        // timing.
        Canvas blank(kWidth, kHeight), first(kWidth, kHeight), second(kWidth, kHeight);
        paint(first, 10, round);
        auto painted = Clock::now();
        // A diff against a blank canvas with the third argument true stands for a full redraw.
        // full_us is measured from start, so it includes the paint.
        const std::string full = render_diff(blank, first, true);
        auto diffed = Clock::now();
        paint(second, 10, round + 1);
        auto start_line = Clock::now();
        // first and second differ only in text row 10, so this diff measures a one-line update.
        const std::string line = render_diff(first, second);
        auto end_line = Clock::now();
        paint_us.push_back(std::chrono::duration<double, std::micro>(painted - start).count());
        full_us.push_back(std::chrono::duration<double, std::micro>(diffed - start).count());
        one_line_us.push_back(std::chrono::duration<double, std::micro>(end_line - start_line).count());
        // Overwritten each round, so the printed sizes are the last round's.
        full_bytes = full.size();
        one_line_bytes = line.size();
    }

    // The same through a screen: a whole viewer frame, then one key.
    std::vector<ViewedFile> files;
    // 40 files of 200 lines each give the viewer's tree a directory deep enough to page through.
    for (int i = 0; i < 40; ++i) {
        std::string content;
        for (int line = 0; line < 200; ++line) content += fmt::format("file {} line {}\n", i, line);
        files.push_back({fmt::format("references/doc-{:02}.md", i), content});
    }
    // The screen takes ownership of the terminal, so a raw pointer is kept first to read the byte
    // count afterwards.
    auto counting = std::make_unique<CountingTerminal>();
    CountingTerminal* counter = counting.get();
    TerminalScreen screen(std::move(counting));
    FileViewer viewer("benchmark", build_file_tree("SKILL.md", "---\nname: x\n---\n", files));
    viewer.handle_key(Key{KeyCode::down});  // the references directory
    viewer.handle_key(Key{KeyCode::down});  // a 200-line file
    std::vector<double> viewer_us;
    std::size_t viewer_first = 0, viewer_key = 0;
    for (int round = 0; round < rounds; ++round) {
        const std::size_t before = counter->bytes;
        auto start = Clock::now();
        (void)screen.draw([&](Canvas& canvas) { viewer.draw(canvas); });
        viewer_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        // Round 0 is the screen's first draw, a whole frame. Round 1 follows the page-down sent at
        // the end of round 0, so it shows what one key costs.
        if (round == 0) viewer_first = counter->bytes - before;
        if (round == 1) viewer_key = counter->bytes - before;
        // Alternating page down and page up keeps the view moving between two positions instead of
        // stopping at the end of the file.
        viewer.handle_key(Key{round % 2 == 0 ? KeyCode::page_down : KeyCode::page_up});
    }

    std::printf("frame %dx%d, %d rounds (medians)\n", kWidth, kHeight, rounds);
    std::printf("paint full frame:                 %8.1f us\n", median(paint_us));
    std::printf("paint + full redraw diff:         %8.1f us  (%zu bytes)\n", median(full_us),
                full_bytes);
    std::printf("diff after a one-line change:     %8.1f us  (%zu bytes, %.2f%% of full)\n",
                median(one_line_us), one_line_bytes, 100.0 * one_line_bytes / full_bytes);
    std::printf("file viewer frame through screen: %8.1f us  (first %zu bytes, PgDn %zu bytes)\n",
                median(viewer_us), viewer_first, viewer_key);
    return 0;
}
