/*
 * Keeps a full-screen terminal, the frame last written to it and a key decoder, so draw sends only
 * what changed between frames and poll_key turns raw input into keys.
 */
#include "cli/tui/screen.hpp"

namespace mivora::tui {

namespace {
constexpr std::string_view kHideCursor = "\x1b[?25l";
}

TerminalScreen::TerminalScreen(std::unique_ptr<Terminal> terminal)
    : terminal_(std::move(terminal)) {
    const auto size = terminal_->size();
    // Starts from a blank canvas of the terminal's size, the base the first draw is compared with.
    front_ = Canvas(size.width, size.height);
}

Status TerminalScreen::draw(const std::function<void(Canvas&)>& paint) {
    const auto size = terminal_->size();
    Canvas next(size.width, size.height);
    paint(next);
    std::string bytes(kHideCursor);
    bytes += render_diff(front_, next, full_redraw_);
    // Until a frame is known to be on screen, the next one is written whole.
    full_redraw_ = true;
    if (auto written = terminal_->write(bytes); !written) return written;
    full_redraw_ = false;
    front_ = std::move(next);
    return {};
}

Result<std::optional<Key>> TerminalScreen::poll_key(int timeout_ms) {
    while (true) {
        if (auto key = decoder_.next()) return key;
        // While an escape sequence is part read, waits only the escape timeout so a lone Esc still
        // resolves.
        const int wait = decoder_.pending() ? kEscapeTimeoutMs : timeout_ms;
        auto input = terminal_->read(wait);
        if (!input) return std::unexpected(input.error());
        if (input->resumed) full_redraw_ = true;
        // Returns no key so the caller redraws at the new size or after resuming.
        if (input->resized || input->resumed) {
            decoder_.feed(input->bytes);
            return std::optional<Key>();
        }
        if (input->bytes.empty()) {
            // A timeout with nothing pending yields no key; pending bytes are flushed into keys
            // and the loop retries.
            if (!decoder_.pending()) return std::optional<Key>();
            decoder_.flush_pending();
            continue;
        }
        decoder_.feed(input->bytes);
    }
}

Result<TerminalScreen> enter_full_screen() {
    auto terminal = open_full_screen_terminal();
    if (!terminal) return std::unexpected(terminal.error());
    return TerminalScreen(std::move(*terminal));
}

}  // namespace mivora::tui
