#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/providers/http_transport.hpp"
#include "core/util/cancellation.hpp"
#include "core/util/environment.hpp"
#include "core/util/repository_provider.hpp"

namespace mivora::providers {

inline constexpr std::string_view kUserAgent = "mivora/0.0.38";
inline constexpr std::string_view kGitHubApiUrl = "https://api.github.com";
inline constexpr std::string_view kBitbucketCloudApiUrl = "https://api.bitbucket.org/2.0";

// A token stored for one provider instance; `url` is in normalised form.
struct ProviderCredential {
    RepositoryProvider provider = RepositoryProvider::GitHub;
    std::string url;
    std::string token;

    bool operator==(const ProviderCredential&) const = default;
};

// What every network operation receives from the command or host call that starts it.
struct ClientSettings {
    std::vector<ProviderCredential> credentials;  // in configuration-file order
    std::optional<std::string> skillsmp_base_url;
    std::optional<std::string> skillsmp_api_key;
    std::optional<std::string> github_token;
    std::optional<std::string> repository_token;
    std::optional<std::string> proxy;
    // The environment as the operation's starter read it (tokens, API base
    // overrides); the network code never reads the live environment.
    Environment environment;
    // Set by whoever may cancel the operation (Ctrl+C, a closing screen); a
    // transfer in progress ends soon after, with an error.
    const CancellationFlag* cancellation = nullptr;
};

// An explicit `--token`: it serves whichever provider the URL turns out to
// need, GitHub included.
void set_explicit_token(ClientSettings& settings, std::string token);

// The token for a request to `provider` at web base `base_url`: the explicit
// token, then the last matching stored credential, then the environment.
std::optional<std::string> find_token(const ClientSettings& settings, RepositoryProvider provider,
                                      std::string_view base_url);

// The public API base or its MIVORA_*_API_BASE_URL override, no trailing "/".
std::string github_api_base();
std::string bitbucket_cloud_api_base();

// accept, user-agent and, with a token, authorization.
HeaderList provider_headers(RepositoryProvider provider, const std::optional<std::string>& token);

// provider_headers with the token that find_token picks for the repository.
HeaderList repository_headers(const ClientSettings& settings, RepositoryProvider provider,
                              std::string_view base_url);

// The variable's value when set, valid UTF-8 and not empty.
std::optional<std::string> nonempty_env(const char* name);

std::string_view trim_trailing_slashes(std::string_view text);

}  // namespace mivora::providers
