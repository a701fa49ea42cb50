#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/util/error.hpp"

namespace mivora::cli {

// One whole command-line run; args exclude the program name. Returns the exit
// status, or the error whose message the caller prints (status 1).
Result<int> run_cli_main(const std::vector<std::string>& args);

// Standard input and standard output are both terminals; asked afresh each time.
bool is_interactive();

// Plain output for commands: text (or one line) to standard output, flushed,
// failing with the operating system's error when it cannot be written.
Status print_text(std::string_view text);
Status print_line(std::string_view line);

// "mivora: {message}" on standard error, for problems that do not stop a command.
void print_warning(std::string_view message);

}  // namespace mivora::cli
