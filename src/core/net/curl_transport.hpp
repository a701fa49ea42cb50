#pragma once

#include <memory>
#include <string_view>

#include "core/net/client_settings.hpp"
#include "core/net/http_transport.hpp"

namespace mivora::net {

inline constexpr long kRequestTimeoutSeconds = 30;
inline constexpr long kMaxRedirects = 10;

// The native client: one per command or host call. TLS peers are always
// verified against the root bundle built into the binary.
Result<std::unique_ptr<HttpTransport>> make_native_transport(const ClientSettings& settings);

// A header value may not hold control characters other than tab.
bool is_valid_header_value(std::string_view value);

}  // namespace mivora::net
