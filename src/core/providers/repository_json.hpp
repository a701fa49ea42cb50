#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/net/http_transport.hpp"
#include "core/util/error.hpp"

namespace mivora::providers {

// Decoding failures of provider responses all read the same to users; the
// reader's own message is kept as the cause.
inline constexpr std::string_view kInvalidJsonMessage = "repository response is not valid JSON";

// The reader's message wrapped as a provider decoding failure.
Error invalid_json(Error reason);

// A body that must be a JSON object without repeated keys.
Result<nlohmann::json> parse_repository_json(std::string_view body);

// GETs url and decodes the body as a JSON object.
Result<nlohmann::json> get_repository_json(net::HttpTransport& transport, const std::string& url,
                                           const net::HeaderList& headers);

// Members of a provider record, failing as decoding failures.
Result<std::string> repository_string(const nlohmann::json& object, std::string_view key);
Result<std::optional<std::string>> repository_optional_string(const nlohmann::json& object,
                                                              std::string_view key);

}  // namespace mivora::providers
