#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/util/error.hpp"

namespace mivora::cli {

// The terminal on a descriptor switched to raw mode (keys one by one, no
// echo, no signals from Ctrl+C) for as long as the guard lives. The saved
// mode comes back when the guard ends and also when SIGTERM or SIGHUP arrive
// meanwhile: handlers for those two are installed only while the guard lives,
// restore the terminal and then let the signal do what it did before.
class RawMode {
  public:
    static Result<std::unique_ptr<RawMode>> enter(int fd);
    RawMode(const RawMode&) = delete;
    RawMode& operator=(const RawMode&) = delete;
    ~RawMode();

  private:
    explicit RawMode(int fd) : fd_(fd) {}

    int fd_;
};

// One key press as the yes/no question sees it.
struct TextKey {
    std::string text;  // one UTF-8 character
};
enum class ControlKey { Enter, Backspace, Escape, Interrupt, Other };
using Key = std::variant<TextKey, ControlKey>;

// Keys from a descriptor in raw mode. A lone Esc is told from the start of
// an escape sequence by waiting briefly for what follows; sequences (arrows,
// Alt+key), other control bytes and malformed UTF-8 read as Other. A failed
// read and the end of input are errors.
class KeyReader {
  public:
    explicit KeyReader(int fd) : fd_(fd) {}
    Result<Key> next();

  private:
    Result<unsigned char> read_byte();
    // The next byte when one arrives within the wait, else nothing.
    Result<std::optional<unsigned char>> read_byte_within(int milliseconds);
    Key skip_escape_sequence(unsigned char introducer);

    int fd_;
    std::optional<unsigned char> pushed_back_;
    bool ended_ = false;
};

// Switches standard input to raw mode, asks on standard output and reads the
// answer: printable characters are echoed, Backspace erases one character,
// Enter accepts "y" or "yes" in any case, Esc and Ctrl+C decline.
Result<bool> ask_yes_no(std::string_view question);

}  // namespace mivora::cli
