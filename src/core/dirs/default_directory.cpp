/*
 * Reads MIVORA_DEFAULT_DIRECTORY from the process environment, giving nothing when it is unset.
 */
#include "core/dirs/default_directory.hpp"

#include <cstdlib>

namespace mivora::dirs {

std::optional<std::string> default_directory_override() {
    const char* value = std::getenv(kDefaultDirectoryVariable);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

}  // namespace mivora::dirs
