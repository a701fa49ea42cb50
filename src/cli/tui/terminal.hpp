#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/util/error.hpp"

namespace mivora::tui {

struct TerminalSize {
    int width = 80;
    int height = 24;
};

// What one wait on the terminal brought: key bytes, and whether the window
// changed size or the program came back from being suspended (both call for
// a new frame; after a resume the terminal no longer shows the old one).
struct TerminalInput {
    std::string bytes;
    bool resized = false;
    bool resumed = false;
};

// The device a full-screen screen draws on: the real terminal, or an
// in-memory one in tests.
class Terminal {
public:
    virtual ~Terminal() = default;

    virtual Status write(std::string_view bytes) = 0;

    // Waits up to timeout_ms (no limit when negative) for input or an event;
    // an empty input means the time ran out.
    virtual Result<TerminalInput> read(int timeout_ms) = 0;

    virtual TerminalSize size() = 0;
};

// The controlling terminal on standard input and output in full-screen mode:
// raw mode and the alternate screen from open_full_screen_terminal until the
// object is destroyed, on every way out. While it exists, SIGINT, SIGTERM
// and SIGHUP give the terminal back at once and make every further read fail;
// the signal is delivered again, to whatever handled it before, once the
// terminal object is gone. SIGTSTP gives the terminal back for the time the
// program is stopped and takes it again on SIGCONT.
Result<std::unique_ptr<Terminal>> open_full_screen_terminal();

}  // namespace mivora::tui
