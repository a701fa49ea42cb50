#pragma once

#include <cstdio>
#include <string_view>

#include "core/util/cancellation.hpp"
#include "core/util/error.hpp"

namespace mivora::cli {

// Where a command shows what it does: its output and error streams, whether
// it may take over the terminal, and the flag that Ctrl+C sets. The driver
// makes one per run; commands never reach for the process streams directly.
class Console {
  public:
    Console(std::FILE* out, std::FILE* err, int input_fd, const CancellationFlag& cancellation)
        : out_(out), err_(err), input_fd_(input_fd), cancellation_(&cancellation) {}

    // The process's standard streams.
    static Console standard(const CancellationFlag& cancellation);

    // Input and output are both terminals; asked afresh each time.
    bool interactive() const;

    // Text (or one line) on the output stream, flushed, failing with the
    // operating system's error when it cannot be written.
    Status print(std::string_view text) const;
    Status print_line(std::string_view line) const;

    // "mivora: {message}" on the error stream, for problems that do not stop
    // a command; nobody is left to tell when that stream fails.
    void warn(std::string_view message) const;

    const CancellationFlag& cancellation() const { return *cancellation_; }

    std::FILE* out() const { return out_; }
    std::FILE* err() const { return err_; }

  private:
    std::FILE* out_;
    std::FILE* err_;
    int input_fd_;
    const CancellationFlag* cancellation_;
};

// Writes and flushes text; 0, or the errno value of a failed write.
int write_raw(std::FILE* stream, std::string_view text);

}  // namespace mivora::cli
