#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/util/repository_provider.hpp"
#include "core/util/error.hpp"

namespace mivora::providers {

inline constexpr std::string_view kGitHubWebUrl = "https://github.com";
inline constexpr std::string_view kBitbucketCloudWebUrl = "https://bitbucket.org";

// Where a repository lives and which directory inside it holds skills.
struct RepositoryLocation {
    RepositoryProvider provider = RepositoryProvider::GitHub;
    std::string base_url;  // web base, no trailing slash
    std::string namespace_;
    std::string repo;
    std::string path;  // "/"-joined, "." for the repository root
    std::string url;   // as the caller passed it
    std::optional<std::string> ref;

    bool operator==(const RepositoryLocation&) const = default;
};

// Detects (or checks) the provider from the host and applies its URL grammar.
Result<RepositoryLocation> parse_repository_location(std::string_view url,
                                                     std::optional<RepositoryProvider> provider);

// The browsable URL of one skill directory ("." for the repository root),
// recorded as an installed skill's source URL. Nothing is percent-encoded.
std::string skill_source_url(const RepositoryLocation& location, std::string_view ref,
                             std::string_view directory);

}  // namespace mivora::providers
