#pragma once

#include <initializer_list>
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

// An API URL: base, then each piece after a "/", with every "/"-separated
// segment of a piece percent-encoded outside RFC 3986 pchar. Segments "." and
// ".." are encoded too, so that no piece (a ref, a path a server returned)
// can add a query, a fragment or climb out of the API path.
std::string api_url(std::string_view base, std::initializer_list<std::string_view> pieces);

// The URL with the query pairs percent-encoded and appended.
std::string url_with_query(const std::string& url, const QueryPairs& query);

}  // namespace mivora::net
