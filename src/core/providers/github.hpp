#pragma once

#include "core/net/client_settings.hpp"
#include "core/net/http_transport.hpp"
#include "core/providers/location.hpp"
#include "core/providers/snapshot.hpp"

namespace mivora::providers {

// Resolves the location's ref to a commit and fetches the files of that
// commit from a GitHub repository.
Result<RepositorySnapshot> fetch_github_snapshot(const RepositoryLocation& location,
                                                 const net::ClientSettings& settings,
                                                 net::HttpTransport& transport);

}  // namespace mivora::providers
