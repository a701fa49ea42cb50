#pragma once

#include <string>

#include "core/util/environment.hpp"
#include "core/util/error.hpp"

namespace mivora::dirs {

// The user's home directory: HOME, else USERPROFILE. A variable that is set
// but empty counts as unset, so an empty HOME never turns the working
// directory into the place where tokens and global skills are kept.
Result<std::string> home_directory(const Environment& environment);

}  // namespace mivora::dirs
