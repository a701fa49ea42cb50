/*
 * Finds the home directory from HOME, then USERPROFILE, skipping either one when it is set but
 * empty, and fails when neither has a value.
 */
#include "core/dirs/home.hpp"

namespace mivora::dirs {

Result<std::string> home_directory(const Environment& environment) {
    for (const char* name : {"HOME", "USERPROFILE"}) {
        auto value = environment.get(name);
        if (value && !value->empty()) return std::move(*value);
    }
    return fail("could not determine the user home directory");
}

}  // namespace mivora::dirs
