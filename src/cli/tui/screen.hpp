#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "cli/tui/canvas.hpp"
#include "cli/tui/keys.hpp"
#include "cli/tui/terminal.hpp"
#include "core/util/error.hpp"

namespace mivora::tui {

// The full-screen mode of one command: every screen of the command draws
// into it and reads its keys from it, on the thread that created it. Frames
// are double-buffered: a redraw writes only the cells that changed since the
// frame before. Leaving full-screen mode is destroying the screen.
class TerminalScreen {
public:
    explicit TerminalScreen(std::unique_ptr<Terminal> terminal);

    // Paints a whole frame of the terminal's current size and shows it.
    Status draw(const std::function<void(Canvas&)>& paint);

    // The next key press within timeout_ms; nothing when the time ran out or
    // when something other than a key (a resize, a resume) calls for a redraw.
    Result<std::optional<Key>> poll_key(int timeout_ms);

    // As poll_key without a time limit: nothing only for a redraw.
    Result<std::optional<Key>> read_key() { return poll_key(-1); }

    // The frame the terminal shows now.
    const Canvas& frame() const { return front_; }

    // How long a lone ESC waits for the rest of a sequence before it counts
    // as the Esc key.
    static constexpr int kEscapeTimeoutMs = 30;

private:
    std::unique_ptr<Terminal> terminal_;
    Canvas front_;
    KeyDecoder decoder_;
    bool full_redraw_ = true;
};

// Raw mode and the alternate screen on the controlling terminal.
Result<TerminalScreen> enter_full_screen();

}  // namespace mivora::tui
