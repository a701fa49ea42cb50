/*
 * Implements the Console's output. Every write goes through write_raw, which writes the whole
 * text, flushes, and turns any failure into an errno value; print and print_line wrap that value
 * as an operating-system error, while warn drops it.
 */
#include "cli/console.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>

#include <fmt/format.h>

#include "core/util/utf8.hpp"

namespace mivora::cli {

int write_raw(std::FILE* stream, std::string_view text) {
    // Cleared first so that a stale errno from earlier work is not taken as this write's cause; a
    // failure that leaves errno at 0 reports EIO.
    errno = 0;
    bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    if (std::fflush(stream) != 0) written = false;
    if (written) return 0;
    int error = errno != 0 ? errno : EIO;
    // Resets the stream's error indicator so that a later write on the same stream is tried
    // afresh.
    std::clearerr(stream);
    return error;
}

Console Console::standard(const CancellationFlag& cancellation) {
    return Console(stdout, stderr, STDIN_FILENO, cancellation);
}

bool Console::interactive() const {
    return isatty(input_fd_) == 1 && isatty(fileno(out_)) == 1;
}

// Outside text (names, paths, messages) reaches every line printed, so no
// line shows a control character as it is.
Status Console::print(std::string_view text) const {
    if (int error = write_raw(out_, utf8::printable_lines(text)); error != 0) {
        return std::unexpected(os_error(error));
    }
    return {};
}

Status Console::print_line(std::string_view line) const {
    std::string text = utf8::printable(line);
    text += '\n';
    if (int error = write_raw(out_, text); error != 0) return std::unexpected(os_error(error));
    return {};
}

void Console::warn(std::string_view message) const {
    (void)write_raw(err_, fmt::format("mivora: {}\n", utf8::printable(message)));
}

}  // namespace mivora::cli
