#pragma once

#include <cstddef>
#include <string_view>

#include "cli/args.hpp"
#include "core/util/error.hpp"

namespace mivora::cli {

// `mivora util dependencies`: the package names a pyproject.toml declares.
Status run_util_dependencies(const UtilDependenciesArgs& args);

// `mivora util venv`: the skills of a virtual environment's distributions.
Status run_util_venv(const UtilVenvArgs& args);

// Line feeds, plus one for a last line without one; empty content has none.
std::size_t count_lines(std::string_view content);

}  // namespace mivora::cli
