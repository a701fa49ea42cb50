#include "core/updates/sources.hpp"

#include "core/net/curl_transport.hpp"
#include "core/providers/discovery.hpp"

namespace mivora::updates {
namespace {

Result<std::vector<skill::Skill>> discover_repository(const providers::RepositoryLocation& location,
                                                      const net::ClientSettings& settings) {
    // A transport serves one thread at a time: each discovery has its own.
    auto transport = net::make_native_transport(settings);
    if (!transport) return std::unexpected(transport.error());
    return discover_repository_at(location, settings, **transport);
}

Result<std::vector<skill::Skill>> discover_dependencies(const std::string&,
                                                        const net::ClientSettings&) {
    return fail("dependency sources are not available");
}

}  // namespace

Result<std::vector<skill::Skill>> discover_repository_at(const providers::RepositoryLocation& location,
                                                         const net::ClientSettings& settings,
                                                         net::HttpTransport& transport) {
    auto snapshot = providers::fetch_snapshot(location, settings, transport);
    if (!snapshot) return std::unexpected(snapshot.error());
    return providers::discover_snapshot_skills(location, std::move(*snapshot));
}

UpdateSources default_update_sources() { return {discover_repository, discover_dependencies}; }

}  // namespace mivora::updates
