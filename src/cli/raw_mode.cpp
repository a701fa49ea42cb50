#include "cli/raw_mode.hpp"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "cli/console.hpp"
#include "cli/driver.hpp"
#include "cli/raw_termios.hpp"
#include "core/util/ascii.hpp"
#include "core/util/utf8.hpp"

namespace mivora::cli {
namespace {

constexpr int kEscapeWaitMilliseconds = 50;
constexpr int kMaxEscapeSequenceBytes = 32;

// What the signal handlers need, set before they are installed. One raw mode
// is active at a time.
volatile sig_atomic_t raw_fd = -1;
volatile sig_atomic_t caught_signal = 0;
termios saved_mode;
struct sigaction previous_term;
struct sigaction previous_hup;

extern "C" void restore_terminal_on_signal(int signal_number) {
    int saved_errno = errno;
    if (raw_fd >= 0) tcsetattr(raw_fd, TCSANOW, &saved_mode);
    caught_signal = signal_number;
    // The signal is blocked while this runs; raised again it takes the
    // previous disposition once the handler returns (by default, the end).
    sigaction(signal_number, signal_number == SIGTERM ? &previous_term : &previous_hup, nullptr);
    raise(signal_number);
    errno = saved_errno;
}

bool install_handlers() {
    struct sigaction action {};
    action.sa_handler = restore_terminal_on_signal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a pending read ends with EINTR, so a signal whose
    // previous handler returns stops the question.
    action.sa_flags = 0;
    if (sigaction(SIGTERM, &action, &previous_term) != 0) return false;
    if (sigaction(SIGHUP, &action, &previous_hup) != 0) {
        sigaction(SIGTERM, &previous_term, nullptr);
        return false;
    }
    return true;
}

bool is_continuation(unsigned char byte) { return (byte & 0xc0) == 0x80; }

// Bytes in a UTF-8 sequence that starts with lead, or 0 when it cannot start one.
int sequence_length(unsigned char lead) {
    if (lead >= 0xc2 && lead <= 0xdf) return 2;
    if (lead >= 0xe0 && lead <= 0xef) return 3;
    if (lead >= 0xf0 && lead <= 0xf4) return 4;
    return 0;
}

// Removes the last UTF-8 character (or stray byte) of text.
void pop_character(std::string& text) {
    while (!text.empty() && is_continuation(static_cast<unsigned char>(text.back())) &&
           text.size() > 1) {
        text.pop_back();
    }
    if (!text.empty()) text.pop_back();
}

}  // namespace

Result<std::unique_ptr<RawMode>> RawMode::enter(int fd) {
    termios mode{};
    if (tcgetattr(fd, &mode) != 0) return std::unexpected(last_os_error());
    saved_mode = mode;
    termios raw = cli::raw_termios(mode);

    caught_signal = 0;
    raw_fd = fd;
    if (!install_handlers()) {
        Error error = last_os_error();
        raw_fd = -1;
        return std::unexpected(error);
    }
    // TCSANOW keeps what was typed ahead of the switch.
    if (tcsetattr(fd, TCSANOW, &raw) != 0) {
        Error error = last_os_error();
        sigaction(SIGTERM, &previous_term, nullptr);
        sigaction(SIGHUP, &previous_hup, nullptr);
        raw_fd = -1;
        return std::unexpected(error);
    }
    return std::unique_ptr<RawMode>(new RawMode(fd));
}

RawMode::~RawMode() {
    tcsetattr(fd_, TCSADRAIN, &saved_mode);
    raw_fd = -1;
    if (caught_signal == 0) {
        sigaction(SIGTERM, &previous_term, nullptr);
        sigaction(SIGHUP, &previous_hup, nullptr);
    } else {
        // The handler put the caught signal's disposition back itself.
        sigaction(caught_signal == SIGTERM ? SIGHUP : SIGTERM,
                  caught_signal == SIGTERM ? &previous_hup : &previous_term, nullptr);
    }
}

Result<unsigned char> KeyReader::read_byte() {
    if (pushed_back_) {
        unsigned char byte = *pushed_back_;
        pushed_back_.reset();
        return byte;
    }
    if (ended_) return fail("standard input ended before an answer was given");
    for (;;) {
        unsigned char byte = 0;
        ssize_t n = ::read(fd_, &byte, 1);
        if (n == 1) return byte;
        if (n == 0) {
            ended_ = true;
            return fail("standard input ended before an answer was given");
        }
        if (errno == EINTR && caught_signal == 0) continue;
        return std::unexpected(last_os_error());
    }
}

Result<std::optional<unsigned char>> KeyReader::read_byte_within(int milliseconds) {
    if (pushed_back_) return read_byte();
    if (ended_) return std::nullopt;
    pollfd ready{fd_, POLLIN, 0};
    int n = ::poll(&ready, 1, milliseconds);
    if (n < 0 && errno == EINTR && caught_signal == 0) return std::nullopt;
    if (n < 0) return std::unexpected(last_os_error());
    if (n == 0) return std::nullopt;
    // The end of input finishes the key being read; the next read reports it.
    auto byte = read_byte();
    if (!byte && ended_) return std::nullopt;
    if (!byte) return std::unexpected(byte.error());
    return *byte;
}

Key KeyReader::skip_escape_sequence(unsigned char introducer) {
    // CSI runs to a final byte in @..~; SS3 (ESC O) has one byte after it;
    // anything else after Esc is Alt with that key.
    if (introducer == '[') {
        for (int i = 0; i < kMaxEscapeSequenceBytes; ++i) {
            auto byte = read_byte_within(kEscapeWaitMilliseconds);
            if (!byte || !*byte || (**byte >= 0x40 && **byte <= 0x7e)) break;
        }
    } else if (introducer == 'O') {
        (void)read_byte_within(kEscapeWaitMilliseconds);
    }
    return ControlKey::Other;
}

Result<Key> KeyReader::next() {
    auto first = read_byte();
    if (!first) return std::unexpected(first.error());
    unsigned char byte = *first;
    switch (byte) {
        case '\r':
        case '\n':
            return ControlKey::Enter;
        case 0x7f:
        case 0x08:
            return ControlKey::Backspace;
        case 0x03:
            return ControlKey::Interrupt;
        case 0x1b: {
            auto following = read_byte_within(kEscapeWaitMilliseconds);
            if (!following) return std::unexpected(following.error());
            if (!*following) return ControlKey::Escape;
            return skip_escape_sequence(**following);
        }
        default:
            break;
    }
    if (byte < 0x20) return ControlKey::Other;
    if (byte < 0x80) return TextKey{std::string(1, static_cast<char>(byte))};

    int length = sequence_length(byte);
    if (length == 0) return ControlKey::Other;
    std::string text(1, static_cast<char>(byte));
    while (static_cast<int>(text.size()) < length) {
        auto next_byte = read_byte_within(kEscapeWaitMilliseconds);
        if (!next_byte) return std::unexpected(next_byte.error());
        if (!*next_byte) return ControlKey::Other;
        if (!is_continuation(**next_byte)) {
            // The start of the next key: keep it for the next call.
            pushed_back_ = **next_byte;
            return ControlKey::Other;
        }
        text += static_cast<char>(**next_byte);
    }
    if (!utf8::is_valid(text)) return ControlKey::Other;
    // C1 controls are no printable characters.
    if (byte == 0xc2 && static_cast<unsigned char>(text[1]) < 0xa0) return ControlKey::Other;
    return TextKey{std::move(text)};
}

namespace {

// Cursor control written as it is: the printing helpers show control
// characters as U+FFFD, which is right for text and wrong for these.
Status write_control(std::string_view bytes) {
    if (int error = write_raw(stdout, bytes); error != 0) return std::unexpected(os_error(error));
    return {};
}

}  // namespace

Result<bool> ask_yes_no(std::string_view question) {
    // Raw before the question shows: a key typed in answer is never echoed
    // by the terminal itself.
    auto raw = RawMode::enter(STDIN_FILENO);
    if (!raw) return std::unexpected(raw.error());
    if (auto printed = print_text(question); !printed) return std::unexpected(printed.error());

    KeyReader keys(STDIN_FILENO);
    std::string answer;
    for (;;) {
        auto key = keys.next();
        if (!key) return std::unexpected(key.error());
        if (const auto* text = std::get_if<TextKey>(&*key)) {
            answer += text->text;
            if (auto echoed = print_text(text->text); !echoed) {
                return std::unexpected(echoed.error());
            }
            continue;
        }
        switch (std::get<ControlKey>(*key)) {
            case ControlKey::Backspace:
                if (answer.empty()) break;
                pop_character(answer);
                if (auto erased = write_control("\b \b"); !erased) {
                    return std::unexpected(erased.error());
                }
                break;
            case ControlKey::Enter: {
                std::string lowered = ascii_lower(answer);
                if (auto printed = write_control("\r\n"); !printed) {
                    return std::unexpected(printed.error());
                }
                return lowered == "y" || lowered == "yes";
            }
            case ControlKey::Escape:
            case ControlKey::Interrupt:
                if (auto printed = write_control("\r\n"); !printed) {
                    return std::unexpected(printed.error());
                }
                return false;
            case ControlKey::Other:
                break;
        }
    }
}

}  // namespace mivora::cli
