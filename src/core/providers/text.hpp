#pragma once

#include <string>
#include <string_view>

namespace mivora::providers {

bool is_valid_utf8(std::string_view bytes);

// The bytes with every invalid UTF-8 sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace mivora::providers
