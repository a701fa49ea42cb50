#pragma once

#include "core/net/client_settings.hpp"
#include "core/net/http_transport.hpp"
#include "core/providers/location.hpp"
#include "core/providers/snapshot.hpp"

namespace mivora::providers {

// Resolves the location's ref to a commit and fetches the files of that
// commit from a Bitbucket Data Center repository.
Result<RepositorySnapshot> fetch_bitbucket_data_center_snapshot(const RepositoryLocation& location,
                                                                const net::ClientSettings& settings,
                                                                net::HttpTransport& transport);

}  // namespace mivora::providers
