#pragma once

#include <string>
#include <string_view>

namespace mivora::providers {

std::string ascii_lower(std::string_view text);

}  // namespace mivora::providers
