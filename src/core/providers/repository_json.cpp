/*
 * Decodes provider responses so that every decoding failure carries one user-facing message. Each
 * reader from the net JSON helpers is passed through as_repository_json, which keeps a success as
 * it is and wraps an error as the cause under kInvalidJsonMessage.
 */
#include "core/providers/repository_json.hpp"

#include "core/net/json.hpp"

namespace mivora::providers {
namespace {

template <class T>
Result<T> as_repository_json(Result<T> decoded) {
    // Only the error is rewrapped; a decoded value is returned unchanged.
    if (!decoded) return std::unexpected(invalid_json(std::move(decoded.error())));
    return decoded;
}

}  // namespace

Error invalid_json(Error reason) {
    return Error(std::string(kInvalidJsonMessage), std::move(reason));
}

Result<nlohmann::json> parse_repository_json(std::string_view body) {
    return as_repository_json(net::parse_json_object(body));
}

Result<nlohmann::json> get_repository_json(net::HttpTransport& transport, const std::string& url,
                                           const net::HeaderList& headers) {
    auto body = net::get_json_body(transport, {url, headers, {}, std::nullopt});
    // Transport and HTTP failures pass through with their own message and are not reported as
    // invalid JSON; only the body decoding below is wrapped.
    if (!body) return std::unexpected(body.error());
    return parse_repository_json(*body);
}

Result<std::string> repository_string(const nlohmann::json& object, std::string_view key) {
    return as_repository_json(net::json_string(object, key));
}

Result<std::optional<std::string>> repository_optional_string(const nlohmann::json& object,
                                                              std::string_view key) {
    return as_repository_json(net::json_optional_string(object, key));
}

}  // namespace mivora::providers
