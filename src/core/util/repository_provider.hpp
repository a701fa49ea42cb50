#pragma once

#include <string>
#include <string_view>

#include "core/util/error.hpp"

namespace mivora {

enum class RepositoryProvider { GitHub, BitbucketCloud, BitbucketDataCenter };

// "github", "bitbucket-cloud" or "bitbucket-data-center".
std::string_view provider_name(RepositoryProvider provider);

// Exact, case-sensitive match against the three names.
Result<RepositoryProvider> parse_provider_name(std::string_view name);

}  // namespace mivora
