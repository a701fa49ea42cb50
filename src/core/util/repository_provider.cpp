/*
 * Maps repository providers to their names and back; parsing reuses provider_name, so both
 * directions share one spelling per provider.
 */
#include "core/util/repository_provider.hpp"

#include <fmt/format.h>

namespace mivora {

std::string_view provider_name(RepositoryProvider provider) {
    switch (provider) {
        case RepositoryProvider::GitHub:
            return "github";
        case RepositoryProvider::BitbucketCloud:
            return "bitbucket-cloud";
        case RepositoryProvider::BitbucketDataCenter:
            return "bitbucket-data-center";
    }
    // Reached only for a value outside the three enumerators, which then falls back to "github".
    return "github";
}

Result<RepositoryProvider> parse_provider_name(std::string_view name) {
    for (auto provider : {RepositoryProvider::GitHub, RepositoryProvider::BitbucketCloud,
                          RepositoryProvider::BitbucketDataCenter}) {
        // The match is exact and case-sensitive, so "GitHub" is rejected.
        if (name == provider_name(provider)) return provider;
    }
    return fail(fmt::format(
        "unsupported repository provider {}; expected github, bitbucket-cloud, or "
        "bitbucket-data-center",
        name));
}

}  // namespace mivora
