#pragma once

#include <string>
#include <string_view>

#include "core/net/http_transport.hpp"

namespace mivora::net {

// Every "%XX" escape decoded; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

// Form decoding: "+" becomes a space, then percent escapes are decoded.
std::string form_decode(std::string_view text);

// Percent-encodes everything except unreserved characters, for query strings.
std::string percent_encode(std::string_view text);

// The URL with the query pairs percent-encoded and appended.
std::string url_with_query(const std::string& url, const QueryPairs& query);

}  // namespace mivora::net
