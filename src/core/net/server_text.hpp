#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mivora::net {

inline constexpr std::size_t kMaxServerTextChars = 200;

// Text that came from a server (a branch name, a path, a URL built from
// them), made valid UTF-8 (U+FFFD for what is not) and cut to
// kMaxServerTextChars characters and "…" for a message.
std::string server_text(std::string_view bytes);

}  // namespace mivora::net
