/*
 * Puts the controlling terminal into raw mode and the alternate screen, and routes signals so that
 * the terminal is restored on every exit. open_full_screen_terminal saves the termios settings,
 * makes a non-blocking self-pipe, installs handlers for six signals, then switches to raw mode and
 * the alternate screen; FullScreenTerminal's destructor reverses these steps. The handlers and the
 * object share g_state: handlers set flags and write a byte to the pipe, and read polls standard
 * input together with the pipe, so a signal ends a wait. given_back records that the terminal is
 * already in its saved mode, so it is not restored twice.
 */
#include "cli/tui/terminal.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "cli/raw_termios.hpp"

namespace mivora::tui {

namespace {

constexpr char kEnterAlternateScreen[] = "\x1b[?1049h";
constexpr char kLeaveAlternateScreen[] = "\x1b[?1049l";
constexpr char kShowCursor[] = "\x1b[?25h";
// One read takes at most this many bytes; any more stay queued for the next read.
constexpr std::size_t kReadChunk = 4096;

// State the signal handlers reach; there is at most one full-screen terminal.
struct SharedState {
    // saved is put back when the terminal is given back; raw is applied again on SIGCONT.
    termios saved{};
    termios raw{};
    int wake_read = -1;
    int wake_write = -1;
    // 1 while the terminal is in its saved mode, including before raw mode is first on.
    volatile std::sig_atomic_t given_back = 0;
    // Set by SIGINT, SIGTERM or SIGHUP; from then on every read fails.
    volatile std::sig_atomic_t interrupted = 0;
    volatile std::sig_atomic_t resized = 0;
    volatile std::sig_atomic_t resumed = 0;
};
SharedState g_state;
// Set by open_full_screen_terminal's exchange and cleared by the destructor, so only one
// full-screen terminal exists at a time.
std::atomic<bool> g_open{false};

constexpr int kHandledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT, SIGWINCH};
// Indexed in parallel with kHandledSignals; previous_action finds an entry by its position.
struct sigaction g_previous[std::size(kHandledSignals)];

// Only async-signal-safe calls from here to the handlers' end.
void write_all_raw(const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
}

// Does not set given_back itself. The SIGTSTP path leaves it 0 so that SIGCONT takes the terminal
// again.
void release_terminal() {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &g_state.saved);
    write_all_raw(kLeaveAlternateScreen, sizeof kLeaveAlternateScreen - 1);
    write_all_raw(kShowCursor, sizeof kShowCursor - 1);
}

// The pipe is non-blocking, so with a full pipe the byte is dropped instead of blocking the
// handler; one unread byte is enough to wake the poll.
void wake() {
    if (g_state.wake_write >= 0) {
        const char byte = 1;
        [[maybe_unused]] auto ignored = ::write(g_state.wake_write, &byte, 1);
    }
}

struct sigaction* previous_action(int signal_number) {
    for (std::size_t i = 0; i < std::size(kHandledSignals); ++i)
        if (kHandledSignals[i] == signal_number) return &g_previous[i];
    return nullptr;
}

extern "C" void on_signal(int signal_number) {
    // errno is saved because the handler's calls may change it under the code that was
    // interrupted.
    const int saved_errno = errno;
    switch (signal_number) {
    case SIGWINCH:
        g_state.resized = 1;
        break;
    case SIGTSTP:
        // Stop with the terminal given back; SIGCONT takes it again.
        if (!g_state.given_back) release_terminal();
        {
            // While its handler runs, SIGTSTP is blocked. The default action is set and the signal
            // unblocked so that raise stops the process at once; after the process continues, this
            // handler is put back.
            struct sigaction stop{};
            stop.sa_handler = SIG_DFL;
            sigemptyset(&stop.sa_mask);
            struct sigaction ours{};
            ::sigaction(SIGTSTP, &stop, &ours);
            sigset_t unblock;
            sigemptyset(&unblock);
            sigaddset(&unblock, SIGTSTP);
            ::pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
            ::raise(SIGTSTP);
            ::sigaction(SIGTSTP, &ours, nullptr);
        }
        break;
    case SIGCONT:
        // Skipped after an interrupting signal gave the terminal back; resumed still makes the
        // next read ask for a redraw.
        if (!g_state.given_back) {
            ::tcsetattr(STDIN_FILENO, TCSANOW, &g_state.raw);
            write_all_raw(kEnterAlternateScreen, sizeof kEnterAlternateScreen - 1);
        }
        g_state.resumed = 1;
        break;
    default:
        // SIGINT, SIGTERM, SIGHUP: the terminal is given back now, whatever
        // the program does next, and the signal goes on to its previous
        // handler (by default ending the process) once this one returns.
        if (!g_state.given_back) {
            g_state.given_back = 1;
            release_terminal();
        }
        g_state.interrupted = 1;
        if (auto* previous = previous_action(signal_number)) {
            ::sigaction(signal_number, previous, nullptr);
            ::raise(signal_number);
        }
        break;
    }
    // The wake byte makes a read blocked in poll return and check the flags.
    wake();
    errno = saved_errno;
}

void install_handlers() {
    struct sigaction action{};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART resumes other interrupted calls; read and write_all still handle EINTR
    // themselves.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kHandledSignals); ++i)
        ::sigaction(kHandledSignals[i], &action, &g_previous[i]);
}

// Only signals whose handler is still on_signal are restored.
void restore_handlers() {
    for (std::size_t i = 0; i < std::size(kHandledSignals); ++i) {
        struct sigaction current{};
        ::sigaction(kHandledSignals[i], nullptr, &current);
        // A handler that already passed its signal on has put the old one back.
        if (current.sa_handler == on_signal)
            ::sigaction(kHandledSignals[i], &g_previous[i], nullptr);
    }
}

// Once the terminal is given back, writing stops with "interrupted", so no frame bytes land on the
// restored screen. EAGAIN waits up to 100 ms for writability and retries; a partial write
// continues with the rest.
Status write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        if (g_state.given_back) return fail("interrupted");
        const ssize_t written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                pollfd out{STDOUT_FILENO, POLLOUT, 0};
                ::poll(&out, 1, 100);
                continue;
            }
            return std::unexpected(last_os_error());
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

class FullScreenTerminal final : public Terminal {
public:
    FullScreenTerminal() = default;
    FullScreenTerminal(const FullScreenTerminal&) = delete;
    FullScreenTerminal& operator=(const FullScreenTerminal&) = delete;

    // The handlers are restored before the pipe is closed, and wake only writes while wake_write
    // is non-negative.
    ~FullScreenTerminal() override {
        if (!g_state.given_back) {
            g_state.given_back = 1;
            ::tcsetattr(STDIN_FILENO, TCSANOW, &g_state.saved);
            write_all_raw(kLeaveAlternateScreen, sizeof kLeaveAlternateScreen - 1);
            if (::write(STDOUT_FILENO, kShowCursor, sizeof kShowCursor - 1) < 0) {
                const int error = errno;
                std::fprintf(stderr, "Failed to show the cursor: %s (os error %d)\n",
                             std::strerror(error), error);
            }
        }
        restore_handlers();
        ::close(g_state.wake_read);
        ::close(g_state.wake_write);
        g_state.wake_read = -1;
        g_state.wake_write = -1;
        g_open = false;
    }

    Status write(std::string_view bytes) override { return write_all(bytes); }

    Result<TerminalInput> read(int timeout_ms) override {
        TerminalInput input;
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {g_state.wake_read, POLLIN, 0}};
        while (true) {
            // interrupted is checked on every pass, so a signal during the wait fails the read
            // even when input is waiting.
            if (g_state.interrupted) return fail("interrupted");
            // Both flags are read and cleared together; either one returns an input with no bytes.
            input.resized = g_state.resized != 0;
            input.resumed = g_state.resumed != 0;
            g_state.resized = 0;
            g_state.resumed = 0;
            if (input.resized || input.resumed) return input;
            const int ready = ::poll(fds, 2, timeout_ms);
            if (ready < 0) {
                if (errno == EINTR) continue;
                return std::unexpected(last_os_error());
            }
            // A timeout returns an input with no bytes and no flag set.
            if (ready == 0) return input;
            // The pipe is drained and the loop checks the flags again; a wake without a flag, such
            // as after SIGTSTP, just waits again.
            if (fds[1].revents & POLLIN) {
                char drain[64];
                while (::read(g_state.wake_read, drain, sizeof drain) > 0) {
                }
                continue;
            }
            // Hang-up and error also lead to the read, which then reports end of input or the
            // error.
            if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) break;
        }
        char buffer[kReadChunk];
        ssize_t got;
        do {
            got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        } while (got < 0 && errno == EINTR);
        if (got < 0) return std::unexpected(last_os_error());
        // Zero bytes means end of input on standard input.
        if (got == 0) return fail("the terminal was closed");
        input.bytes.assign(buffer, static_cast<std::size_t>(got));
        return input;
    }

    // Tries standard output, then standard input; a failed query or a zero dimension gives the
    // 80x24 default.
    TerminalSize size() override {
        winsize window{};
        if ((::ioctl(STDOUT_FILENO, TIOCGWINSZ, &window) == 0 ||
             ::ioctl(STDIN_FILENO, TIOCGWINSZ, &window) == 0) &&
            window.ws_col > 0 && window.ws_row > 0)
            return {window.ws_col, window.ws_row};
        return {};
    }
};

}  // namespace

Result<std::unique_ptr<Terminal>> open_full_screen_terminal() {
    // A second call fails without touching the shared state.
    if (g_open.exchange(true)) return fail("full-screen mode is already on");
    termios saved{};
    if (::tcgetattr(STDIN_FILENO, &saved) != 0) {
        g_open = false;
        return std::unexpected(last_os_error());
    }
    int wake_pipe[2];
    if (::pipe(wake_pipe) != 0) {
        g_open = false;
        return std::unexpected(last_os_error());
    }
    // Both ends are non-blocking, so the drain loop stops when the pipe is empty and a handler's
    // write never waits; close-on-exec keeps them out of child processes.
    for (int fd : wake_pipe) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    termios raw = cli::raw_termios(saved);

    g_state.saved = saved;
    g_state.raw = raw;
    g_state.wake_read = wake_pipe[0];
    g_state.wake_write = wake_pipe[1];
    // With given_back still 1, a signal that arrives now restores nothing.
    g_state.given_back = 1;  // nothing to give back until raw mode is on
    g_state.interrupted = 0;
    g_state.resized = 0;
    g_state.resumed = 0;
    install_handlers();
    // The object is made before raw mode so that its destructor restores the handlers, closes the
    // pipe and clears g_open on the failure below.
    auto terminal = std::make_unique<FullScreenTerminal>();
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
        Error error = last_os_error();
        return std::unexpected(std::move(error));  // the destructor undoes the rest
    }
    // From here on, signals and the destructor give the terminal back.
    g_state.given_back = 0;
    if (auto entered = terminal->write(kEnterAlternateScreen); !entered) {
        // given_back is set first, so the destructor that runs on return does not restore the
        // terminal a second time.
        g_state.given_back = 1;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        return std::unexpected(entered.error());
    }
    return terminal;
}

}  // namespace mivora::tui
