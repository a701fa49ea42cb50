#pragma once

#include <string>
#include <string_view>

namespace mivora::providers {

// Every "%XX" escape decoded; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

// Form decoding: "+" becomes a space, then percent escapes are decoded.
std::string form_decode(std::string_view text);

// Percent-encodes everything except unreserved characters, for query strings.
std::string percent_encode(std::string_view text);

std::string ascii_lower(std::string_view text);

}  // namespace mivora::providers
