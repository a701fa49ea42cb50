#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/net/client_settings.hpp"
#include "core/net/http_transport.hpp"
#include "core/providers/location.hpp"
#include "core/providers/snapshot.hpp"
#include "core/skill/skill.hpp"

namespace mivora::providers {

// The snapshot from the client of the location's provider.
Result<RepositorySnapshot> fetch_snapshot(const RepositoryLocation& location,
                                          const net::ClientSettings& settings,
                                          net::HttpTransport& transport);

// The directories ("." for the root) holding a SKILL.md at or below the
// location's path, sorted byte-wise.
Result<std::vector<std::string>> skill_directories(const RepositoryLocation& location,
                                                   const RepositorySnapshot& snapshot);

// One skill record per skill directory, with its files as resources and
// repository provenance. The first document that fails ends the discovery.
// The snapshot's bytes move into the records.
Result<std::vector<skill::Skill>> discover_snapshot_skills(const RepositoryLocation& location,
                                                           RepositorySnapshot snapshot);

// Parse the location, fetch its snapshot, discover its skills.
Result<std::vector<skill::Skill>> discover_repository_skills(
    std::string_view url, std::optional<RepositoryProvider> provider,
    const net::ClientSettings& settings, net::HttpTransport& transport);

// The first skill the URL resolves to, fetched with the native transport and
// a detected provider.
Result<skill::Skill> first_repository_skill(std::string_view url,
                                            const net::ClientSettings& settings);

}  // namespace mivora::providers
