#pragma once

#include <string>
#include <string_view>

namespace mivora {

// The text with A-Z lowered and every other byte kept: for names that
// compare case-insensitively in ASCII only (URL schemes and hosts, resource
// paths on case-insensitive file systems), whatever the locale.
std::string ascii_lower(std::string_view text);

}  // namespace mivora
