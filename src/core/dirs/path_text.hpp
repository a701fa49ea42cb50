#pragma once

#include <string>
#include <string_view>

#include "core/fs/file_system.hpp"

namespace mivora::dirs {

// Paths are handled as text. These are the few text operations the directory
// rules need; none of them looks at the disk.

bool is_valid_utf8(std::string_view text);

// The text with every ill-formed UTF-8 sequence replaced by U+FFFD, one
// replacement per maximal ill-formed subsequence.
std::string utf8_lossy(std::string_view text);

// base and rest with one "/" between them. rest is always placed below base,
// even when it starts with "/"; an empty rest gives base itself. Nothing is
// normalised.
using fs::join_path;

}  // namespace mivora::dirs
