#include "cli/driver.hpp"

#include <unistd.h>

#include <cstdio>

namespace mivora::cli {

Result<int> run_cli_main(const std::vector<std::string>& args) {
    if (args.size() == 1 && (args[0] == "--version" || args[0] == "-V")) {
        std::fputs("mivora 0.0.38\n", stdout);
        return 0;
    }
    return fail("the command line is not available yet");
}

bool is_interactive() { return isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1; }

}  // namespace mivora::cli
