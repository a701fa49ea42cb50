#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/providers/http_transport.hpp"
#include "core/util/error.hpp"

namespace mivora::providers {

// Decoding failures of provider responses all read the same to users; the
// reader's own message is kept as the cause.
inline constexpr std::string_view kInvalidJsonMessage = "repository response is not valid JSON";

// Parses a body that must be a JSON object; repeated keys are refused.
Result<nlohmann::json> parse_json_object(std::string_view body);

// GETs url and decodes the body as a JSON object.
Result<nlohmann::json> get_json_object(HttpTransport& transport, const std::string& url,
                                       const HeaderList& headers);

// A required string member of an object.
Result<std::string> json_string(const nlohmann::json& object, std::string_view key);

// An optional string member: absent and null give nothing.
Result<std::optional<std::string>> json_optional_string(const nlohmann::json& object,
                                                        std::string_view key);

// The reader's message wrapped as a provider decoding failure.
Error invalid_json(std::string reason);

}  // namespace mivora::providers
