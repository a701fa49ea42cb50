#include "core/dirs/home.hpp"

#include <cstdlib>

namespace mivora::dirs {

Result<std::string> home_directory() {
    for (const char* name : {"HOME", "USERPROFILE"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return std::string(value);
    }
    return fail("could not determine the user home directory");
}

}  // namespace mivora::dirs
