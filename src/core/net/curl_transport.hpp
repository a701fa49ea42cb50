#pragma once

#include <memory>
#include <string_view>

#include "core/net/client_settings.hpp"
#include "core/net/http_transport.hpp"

namespace mivora::net {

// A transfer fails when connecting takes longer than kConnectTimeoutSeconds,
// or when it moves fewer than kLowSpeedBytes per second for
// kLowSpeedSeconds; a large body that keeps arriving is never cut off.
inline constexpr long kConnectTimeoutSeconds = 30;
inline constexpr long kLowSpeedBytes = 1024;
inline constexpr long kLowSpeedSeconds = 30;
inline constexpr long kMaxRedirects = 10;

inline constexpr std::string_view kCancelledMessage = "cancelled";

// The native client: one per command or host call. TLS peers are always
// verified against the root bundle built into the binary.
Result<std::unique_ptr<HttpTransport>> make_native_transport(const ClientSettings& settings);

// A header value may not hold control characters other than tab.
bool is_valid_header_value(std::string_view value);

}  // namespace mivora::net
