#pragma once

#include <string>
#include <string_view>

#include "core/util/environment.hpp"
#include "core/util/error.hpp"

namespace mivora::dirs {

// "~" is the home directory and "~/rest" is rest below it (every leading
// "~/" is dropped, so "~/~/x" is home/x). Anything else, "~user/x" and
// "~\x" included, comes back as it was. Bytes that are not UTF-8 are kept:
// a path names what its bytes name. The home directory is asked for only
// when it is needed.
Result<std::string> expand_tilde(std::string_view text, const Environment& environment);

// expand_tilde, then the working directory joined in front unless the result
// starts with "/". "." and ".." and repeated separators are kept as written.
Result<std::string> absolute_directory(std::string_view text, const Environment& environment);

// The working directory, or the operating system's error for it.
Result<std::string> current_directory();

}  // namespace mivora::dirs
