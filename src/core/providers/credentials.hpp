#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/net/client_settings.hpp"
#include "core/net/http_transport.hpp"
#include "core/util/environment.hpp"
#include "core/util/repository_provider.hpp"

namespace mivora::providers {

inline constexpr std::string_view kGitHubApiUrl = "https://api.github.com";
inline constexpr std::string_view kBitbucketCloudApiUrl = "https://api.bitbucket.org/2.0";

// An explicit `--token`: it serves whichever provider the URL turns out to
// need, GitHub included.
void set_explicit_token(net::ClientSettings& settings, std::string token);

// The token for a request to `provider` at web base `base_url`: the explicit
// token, then the last matching stored credential, then the environment.
std::optional<std::string> find_token(const net::ClientSettings& settings,
                                      RepositoryProvider provider, std::string_view base_url);

// The public API base or its MIVORA_*_API_BASE_URL override, no trailing "/".
std::string github_api_base(const Environment& environment);
std::string bitbucket_cloud_api_base(const Environment& environment);

// accept, user-agent and, with a token, authorization.
net::HeaderList provider_headers(RepositoryProvider provider,
                                 const std::optional<std::string>& token);

// provider_headers with the token that find_token picks for the repository.
net::HeaderList repository_headers(const net::ClientSettings& settings, RepositoryProvider provider,
                                   std::string_view base_url);

// The variable's value when set, valid UTF-8 and not empty.
std::optional<std::string> nonempty_env(const Environment& environment, std::string_view name);

std::string_view trim_trailing_slashes(std::string_view text);

}  // namespace mivora::providers
