#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/dirs/agent_dirs.hpp"
#include "core/dirs/destination.hpp"
#include "core/util/environment.hpp"
#include "core/util/error.hpp"

namespace mivora::dirs {

// One target directory that an interactive screen offers.
struct DirectoryChoice {
    std::string label;
    std::string path;
    Colour colour = Colour::white;

    bool operator==(const DirectoryChoice&) const = default;
};

// The directories a screen offers, preferred first. An explicit directory
// or a flag gives exactly one choice. Otherwise every configured global
// directory (made absolute) and then every local one (kept as written); the
// first whose text equals the default text byte for byte moves to the
// front. The default text is MIVORA_DEFAULT_DIRECTORY when set and UTF-8,
// else configured_default unless empty, else ".agents/skills". Any entry
// that cannot be resolved fails the whole call.
Result<std::vector<DirectoryChoice>> directory_choices(
    const DestinationArgs& args, std::string_view configured_default,
    std::span<const std::string> global_directories,
    std::span<const std::string> local_directories, const Environment& environment);

}  // namespace mivora::dirs
