#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/net/http_transport.hpp"
#include "core/util/error.hpp"

namespace mivora::net {

inline constexpr std::uint64_t kMaxJsonBytes = 16777216;  // 16 MiB

// The body of a GET answered with a JSON record; reading stops past
// kMaxJsonBytes, which fails with "response body exceeds maximum {} bytes".
Result<std::string> get_json_body(HttpTransport& transport, HttpRequest request);

// Parses a body that must be a JSON object; repeated keys are refused. The
// error is the reader's own message ("duplicate field `{key}`", ...).
Result<nlohmann::json> parse_json_object(std::string_view body);

// A required string member of an object.
Result<std::string> json_string(const nlohmann::json& object, std::string_view key);

// An optional string member: absent and null give nothing.
Result<std::optional<std::string>> json_optional_string(const nlohmann::json& object,
                                                        std::string_view key);

}  // namespace mivora::net
