#pragma once

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/tui/screen.hpp"
#include "cli/tui/terminal.hpp"

namespace mivora::tui::testing {

// An in-memory terminal: replays scripted input, one chunk per read, and
// records what is written. An empty chunk is a pause (a read with a time
// limit runs out); running out of script is an error, so a test that
// expects more keys than it sent fails instead of hanging.
class FakeTerminal final : public Terminal {
public:
    struct Shared {
        std::deque<TerminalInput> script;
        std::string written;
        TerminalSize size{80, 24};
        int reads = 0;
    };

    explicit FakeTerminal(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    Status write(std::string_view bytes) override {
        shared_->written += bytes;
        return {};
    }

    Result<TerminalInput> read(int timeout_ms) override {
        ++shared_->reads;
        if (shared_->script.empty()) {
            if (timeout_ms >= 0) return TerminalInput{};
            return fail("no more input");
        }
        TerminalInput next = std::move(shared_->script.front());
        shared_->script.pop_front();
        return next;
    }

    TerminalSize size() override { return shared_->size; }

private:
    std::shared_ptr<Shared> shared_;
};

// A screen on a fake terminal of the given size, with the terminal's
// state to script and inspect.
struct FakeScreen {
    std::shared_ptr<FakeTerminal::Shared> terminal = std::make_shared<FakeTerminal::Shared>();
    TerminalScreen screen;

    explicit FakeScreen(int width = 80, int height = 24)
        : terminal(make_shared(width, height)),
          screen(std::make_unique<FakeTerminal>(terminal)) {}

    // Each key as the terminal sends it; a lone ESC is followed by a pause.
    void send(const std::vector<std::string>& keys) {
        for (const auto& key : keys) {
            terminal->script.push_back({key});
            if (key == "\x1b") terminal->script.push_back({});
        }
    }

    std::string row(int y) const { return screen.frame().row_text(y); }

    // Whole frame as text, rows joined by newlines.
    std::string text() const {
        std::string out;
        for (int y = 0; y < screen.frame().height(); ++y) out += row(y) + "\n";
        return out;
    }

private:
    static std::shared_ptr<FakeTerminal::Shared> make_shared(int width, int height) {
        auto shared = std::make_shared<FakeTerminal::Shared>();
        shared->size = {width, height};
        return shared;
    }
};

// The keys the bytes make, a pause after them (so a lone ESC is Esc).
inline std::vector<Key> keys_of(const std::string& bytes) {
    KeyDecoder decoder;
    decoder.feed(bytes);
    std::vector<Key> keys;
    while (auto key = decoder.next()) keys.push_back(*key);
    decoder.flush_pending();
    while (auto key = decoder.next()) keys.push_back(*key);
    return keys;
}

namespace keys {
inline const std::string kUp = "\x1b[A";
inline const std::string kDown = "\x1b[B";
inline const std::string kEnter = "\r";
inline const std::string kEsc = "\x1b";
inline const std::string kTab = "\t";
inline const std::string kSpace = " ";
inline const std::string kBackTab = "\x1b[Z";
inline const std::string kBackspace = "\x7f";
inline const std::string kCtrlC = "\x03";
inline const std::string kHome = "\x1b[H";
inline const std::string kEnd = "\x1b[F";
inline const std::string kPageUp = "\x1b[5~";
inline const std::string kPageDown = "\x1b[6~";
}  // namespace keys

}  // namespace mivora::tui::testing
