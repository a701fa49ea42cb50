#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/util/environment.hpp"
#include "core/util/error.hpp"

namespace mivora::cli {

// One whole command-line run; args exclude the program name. The environment
// is the caller's snapshot, taken before the run (the host takes it while it
// still holds the interpreter lock). Returns the exit status, or the error
// whose message the caller prints (status 1).
Result<int> run_cli_main(const std::vector<std::string>& args, const Environment& environment);

// Standard input and standard output are both terminals; asked afresh each time.
bool is_interactive();

// Plain output for commands: text (or one line) to standard output, flushed,
// failing with the operating system's error when it cannot be written.
Status print_text(std::string_view text);
Status print_line(std::string_view line);

// "mivora: {message}" on standard error, for problems that do not stop a command.
void print_warning(std::string_view message);

}  // namespace mivora::cli
