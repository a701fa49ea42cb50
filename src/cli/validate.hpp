#pragma once

#include "cli/args.hpp"
#include "cli/context.hpp"
#include "core/util/error.hpp"

namespace mivora::cli {

// `mivora validate`: whether each skill below the given paths would install,
// checked by the code installation runs, writing nothing. One line per
// problem, then "{valid} of {total} skills valid" (or one JSON record per
// skill); the exit status is 0 when every skill is valid, 1 otherwise, 2 when
// a path cannot be validated at all.
Result<int> run_validate(const ValidateArgs& args, const CommandContext& context);

}  // namespace mivora::cli
