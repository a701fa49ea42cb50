#pragma once

#include <string>
#include <string_view>

namespace mivora::providers {

bool is_valid_utf8(std::string_view bytes);

// The bytes with every invalid UTF-8 sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Every "%XX" escape decoded; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

// Form decoding: "+" becomes a space, then percent escapes are decoded.
std::string form_decode(std::string_view text);

// Percent-encodes everything except unreserved characters, for query strings.
std::string percent_encode(std::string_view text);

}  // namespace mivora::providers
