#include "core/providers/credentials.hpp"

#include <cstdlib>

#include "core/providers/location.hpp"
#include "core/util/utf8.hpp"

namespace mivora::providers {

void set_explicit_token(ClientSettings& settings, std::string token) {
    settings.github_token = token;
    settings.repository_token = std::move(token);
}

std::optional<std::string> nonempty_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0' || !utf8::is_valid(value)) return std::nullopt;
    return std::string(value);
}

std::string_view trim_trailing_slashes(std::string_view text) {
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    return text;
}

std::optional<std::string> find_token(const ClientSettings& settings, RepositoryProvider provider,
                                      std::string_view base_url) {
    const auto& explicit_token =
        provider == RepositoryProvider::GitHub ? settings.github_token : settings.repository_token;
    if (explicit_token) return explicit_token;

    // GitHub has one public instance, so its credential is always looked up by the web URL.
    std::string_view wanted =
        provider == RepositoryProvider::GitHub ? kGitHubWebUrl : trim_trailing_slashes(base_url);
    for (auto it = settings.credentials.rbegin(); it != settings.credentials.rend(); ++it) {
        if (it->provider == provider && it->url == wanted) return it->token;
    }

    switch (provider) {
        case RepositoryProvider::GitHub:
            for (const char* name : {"MIVORA_GITHUB_TOKEN", "GITHUB_TOKEN", "GH_TOKEN"}) {
                if (auto token = nonempty_env(name)) return token;
            }
            return std::nullopt;
        case RepositoryProvider::BitbucketCloud:
            return nonempty_env("MIVORA_BITBUCKET_CLOUD_TOKEN");
        case RepositoryProvider::BitbucketDataCenter:
            return nonempty_env("MIVORA_BITBUCKET_DATA_CENTER_TOKEN");
    }
    return std::nullopt;
}

std::string github_api_base() {
    auto value = nonempty_env("MIVORA_GITHUB_API_BASE_URL");
    return std::string(trim_trailing_slashes(value ? *value : kGitHubApiUrl));
}

std::string bitbucket_cloud_api_base() {
    auto value = nonempty_env("MIVORA_BITBUCKET_CLOUD_API_BASE_URL");
    return std::string(trim_trailing_slashes(value ? *value : kBitbucketCloudApiUrl));
}

HeaderList repository_headers(const ClientSettings& settings, RepositoryProvider provider,
                              std::string_view base_url) {
    return provider_headers(provider, find_token(settings, provider, base_url));
}

HeaderList provider_headers(RepositoryProvider provider, const std::optional<std::string>& token) {
    HeaderList headers;
    headers.emplace_back("accept", provider == RepositoryProvider::GitHub
                                       ? "application/vnd.github+json"
                                       : "application/json");
    headers.emplace_back("user-agent", std::string(kUserAgent));
    if (token) headers.emplace_back("authorization", "Bearer " + *token);
    return headers;
}

}  // namespace mivora::providers
