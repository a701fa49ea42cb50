#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/util/environment.hpp"

namespace mivora::dirs {

// The skills directory used when nothing else names one, relative to the
// working directory at the time of use.
inline constexpr std::string_view kDefaultDirectory = ".agents/skills";

// Overrides kDefaultDirectory wherever no destination is given.
inline constexpr std::string_view kDefaultDirectoryVariable = "MIVORA_DEFAULT_DIRECTORY";

// The raw value of MIVORA_DEFAULT_DIRECTORY when it is set, even to nothing.
inline std::optional<std::string> default_directory_override(const Environment& environment) {
    return environment.get(kDefaultDirectoryVariable);
}

}  // namespace mivora::dirs
