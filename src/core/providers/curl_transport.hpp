#pragma once

#include <memory>

#include "core/providers/credentials.hpp"
#include "core/providers/http_transport.hpp"

namespace mivora::providers {

inline constexpr long kRequestTimeoutSeconds = 30;
inline constexpr long kMaxRedirects = 10;

// The native client: one per command or host call. TLS peers are always
// verified against the root bundle built into the binary.
Result<std::unique_ptr<HttpTransport>> make_native_transport(const ClientSettings& settings);

// The URL with the query pairs percent-encoded and appended.
std::string url_with_query(const std::string& url, const QueryPairs& query);

// A header value may not hold control characters other than tab.
bool is_valid_header_value(std::string_view value);

}  // namespace mivora::providers
