/*
 * Sends GET requests to the marketplace search endpoints and passes each response body to the
 * matching decoder in records. Both searches go through get_body, which sets the JSON accept
 * header and the user agent, adds a bearer header when a key is known, and enforces
 * kMaxResponseBytes. The keyword search sends a key only if one is found, while ai_search fails
 * without one. The overloads that take no transport create a native transport from the settings
 * for one call and then run the overloads that take a transport.
 */
#include "core/marketplace/client.hpp"

#include <fmt/format.h>

#include <utility>

#include "core/net/curl_transport.hpp"
#include "core/util/utf8.hpp"

namespace mivora::marketplace {
namespace {

net::HeaderList request_headers(const std::optional<std::string>& key) {
    net::HeaderList headers{{"accept", "application/json"},
                                  {"user-agent", std::string(net::kUserAgent)}};
    // An empty key still produces an authorization header, because api_key treats an empty value
    // as present.
    if (key) headers.emplace_back("authorization", "Bearer " + *key);
    return headers;
}

Result<std::string> get_body(net::HttpTransport& transport, std::string url,
                             net::QueryPairs query, const std::optional<std::string>& key) {
    // The limit goes to the transport so that it can stop reading early. The size check below
    // still catches any transport that returns more.
    auto body = transport.get({std::move(url), request_headers(key), std::move(query),
                               kMaxResponseBytes});
    if (!body) return std::unexpected(body.error());
    // The native transport stops one byte past the limit, so a body of kMaxResponseBytes + 1 bytes
    // is rejected here and is not decoded.
    if (body->size() > kMaxResponseBytes) {
        return fail(
            fmt::format("marketplace response exceeds maximum {} bytes", kMaxResponseBytes));
    }
    return body;
}

Result<std::string> required_key(const net::ClientSettings& settings) {
    // This differs from api_key only in turning a missing key into an error that names the
    // environment variable.
    if (auto key = api_key(settings)) return std::move(*key);
    return fail(fmt::format(
        "API key is required; set it via environment variable {} or pass it to the client",
        kApiKeyVariable));
}

template <class Response>
Result<Response> with_native_transport(const net::ClientSettings& settings, auto request) {
    // The transport is destroyed when this function returns, so each call opens its own handle.
    auto transport = net::make_native_transport(settings);
    if (!transport) return std::unexpected(transport.error());
    return request(**transport);
}

}  // namespace

std::string api_base(const net::ClientSettings& settings) {
    if (!settings.skillsmp_base_url) return std::string(kDefaultApiBase);
    std::string_view base = *settings.skillsmp_base_url;
    while (base.ends_with('/')) base.remove_suffix(1);
    return std::string(base);
}

std::optional<std::string> api_key(const net::ClientSettings& settings) {
    // An explicit setting is used even when it is not valid UTF-8. Only the environment value is
    // checked.
    if (settings.skillsmp_api_key) return settings.skillsmp_api_key;
    auto value = settings.environment.get(kApiKeyVariable);
    // An environment value that is not valid UTF-8 counts as no key rather than as an error.
    if (value && utf8::is_valid(*value)) return value;
    return std::nullopt;
}

Result<SkillsMpSearchApiResponse> search(const SkillsMpSearchParams& params,
                                         const net::ClientSettings& settings,
                                         net::HttpTransport& transport) {
    // "q" is always sent, even when empty. The other parameters are added only when set, using the
    // API's camelCase names.
    net::QueryPairs query{{"q", params.q}};
    if (params.page) query.emplace_back("page", std::to_string(*params.page));
    if (params.limit) query.emplace_back("limit", std::to_string(*params.limit));
    if (params.sort_by) query.emplace_back("sortBy", *params.sort_by);
    if (params.category) query.emplace_back("category", *params.category);
    if (params.occupation) query.emplace_back("occupation", *params.occupation);
    // The keyword search passes the key when one is known but never requires it.
    auto body = get_body(transport, api_base(settings) + "/skills/search", std::move(query),
                         api_key(settings));
    if (!body) return std::unexpected(body.error());
    return decode_search_response(*body);
}

Result<SkillsMpAiSearchApiResponse> ai_search(std::string_view q,
                                              const net::ClientSettings& settings,
                                              net::HttpTransport& transport) {
    auto key = required_key(settings);
    if (!key) return std::unexpected(key.error());
    auto body = get_body(transport, api_base(settings) + "/skills/ai-search",
                         {{"q", std::string(q)}}, *key);
    if (!body) return std::unexpected(body.error());
    return decode_ai_search_response(*body);
}

Result<SkillsMpSearchApiResponse> search(const SkillsMpSearchParams& params,
                                         const net::ClientSettings& settings) {
    return with_native_transport<SkillsMpSearchApiResponse>(
        settings, [&](net::HttpTransport& transport) {
            return search(params, settings, transport);
        });
}

Result<SkillsMpAiSearchApiResponse> ai_search(std::string_view q,
                                              const net::ClientSettings& settings) {
    // A missing key is reported before a client is even made.
    if (auto key = required_key(settings); !key) return std::unexpected(key.error());
    return with_native_transport<SkillsMpAiSearchApiResponse>(
        settings, [&](net::HttpTransport& transport) {
            return ai_search(q, settings, transport);
        });
}

}  // namespace mivora::marketplace
