#pragma once

#include <string>
#include <string_view>

#include "core/dirs/agent_dirs.hpp"

namespace mivora::dirs {

struct DirectoryLabel {
    std::string label;
    Colour colour;
};

// "claude global" in the agent's colour for a directory of a known agent;
// otherwise the directory's last name with the scope in parentheses,
// "my-skills (local)", in white. A path without a last name ("/", "..")
// shows whole.
DirectoryLabel directory_label(std::string_view text, Scope scope);

}  // namespace mivora::dirs
