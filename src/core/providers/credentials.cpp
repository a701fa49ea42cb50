/*
 * Chooses the bearer token and request headers for each repository provider, and reads provider
 * API bases from the environment. find_token tries sources in a fixed order: an explicit token,
 * then the stored credentials, then provider-specific environment variables. repository_headers
 * feeds that choice into provider_headers. An environment value counts only when it is present,
 * non-empty and valid UTF-8.
 */
#include "core/providers/credentials.hpp"

#include "core/providers/location.hpp"
#include "core/util/utf8.hpp"

namespace mivora::providers {

// Written to both fields, so one explicit token wins for GitHub and for either Bitbucket provider.
// It is copied once and moved once.
void set_explicit_token(net::ClientSettings& settings, std::string token) {
    settings.github_token = token;
    settings.repository_token = std::move(token);
}

std::optional<std::string> nonempty_env(const Environment& environment, std::string_view name) {
    auto value = environment.get(name);
    // An invalid or empty value is treated as unset rather than as an error, so lookup falls
    // through to the next source.
    if (!value || value->empty() || !utf8::is_valid(*value)) return std::nullopt;
    return value;
}

std::string_view trim_trailing_slashes(std::string_view text) {
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    return text;
}

std::optional<std::string> find_token(const net::ClientSettings& settings,
                                      RepositoryProvider provider, std::string_view base_url) {
    const auto& explicit_token =
        provider == RepositoryProvider::GitHub ? settings.github_token : settings.repository_token;
    if (explicit_token) return explicit_token;

    // GitHub has one public instance, so its credential is always looked up by the web URL.
    std::string_view wanted =
        provider == RepositoryProvider::GitHub ? kGitHubWebUrl : trim_trailing_slashes(base_url);
    // The list is scanned from the back, so the last credential added for a provider and URL wins.
    // Only the wanted side is trimmed, so a stored URL with a trailing slash never matches.
    for (auto it = settings.credentials.rbegin(); it != settings.credentials.rend(); ++it) {
        if (it->provider == provider && it->url == wanted) return it->token;
    }

    switch (provider) {
        case RepositoryProvider::GitHub:
            // The first variable that is set, non-empty and valid UTF-8 wins, in this order.
            for (const char* name : {"MIVORA_GITHUB_TOKEN", "GITHUB_TOKEN", "GH_TOKEN"}) {
                if (auto token = nonempty_env(settings.environment, name)) return token;
            }
            return std::nullopt;
        case RepositoryProvider::BitbucketCloud:
            return nonempty_env(settings.environment, "MIVORA_BITBUCKET_CLOUD_TOKEN");
        case RepositoryProvider::BitbucketDataCenter:
            return nonempty_env(settings.environment, "MIVORA_BITBUCKET_DATA_CENTER_TOKEN");
    }
    // Reached only for a provider value outside the listed enumerators.
    return std::nullopt;
}

std::string github_api_base(const Environment& environment) {
    auto value = nonempty_env(environment, "MIVORA_GITHUB_API_BASE_URL");
    return std::string(trim_trailing_slashes(value ? *value : kGitHubApiUrl));
}

std::string bitbucket_cloud_api_base(const Environment& environment) {
    auto value = nonempty_env(environment, "MIVORA_BITBUCKET_CLOUD_API_BASE_URL");
    return std::string(trim_trailing_slashes(value ? *value : kBitbucketCloudApiUrl));
}

net::HeaderList repository_headers(const net::ClientSettings& settings, RepositoryProvider provider,
                                   std::string_view base_url) {
    return provider_headers(provider, find_token(settings, provider, base_url));
}

net::HeaderList provider_headers(RepositoryProvider provider,
                                 const std::optional<std::string>& token) {
    net::HeaderList headers;
    // GitHub gets its vendor media type, and both Bitbucket providers get plain JSON.
    headers.emplace_back("accept", provider == RepositoryProvider::GitHub
                                       ? "application/vnd.github+json"
                                       : "application/json");
    headers.emplace_back("user-agent", std::string(net::kUserAgent));
    // With no token the request carries no authorization header at all.
    if (token) headers.emplace_back("authorization", "Bearer " + *token);
    return headers;
}

}  // namespace mivora::providers
