#pragma once

#include <string>
#include <vector>

#include "core/util/error.hpp"

namespace mivora::cli {

// One whole command-line run; args exclude the program name. Returns the exit
// status, or the error whose message the caller prints (status 1).
Result<int> run_cli_main(const std::vector<std::string>& args);

// Standard input and standard output are both terminals; asked afresh each time.
bool is_interactive();

}  // namespace mivora::cli
