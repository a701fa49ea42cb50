#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/deps/warnings.hpp"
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
// repository provenance. A document that cannot be read or parsed skips its
// skill, reported as "skipping {dir}: {error}" to warn (when given) once the
// others are found; when none is left, the first such error fails the
// discovery and nothing is reported. The snapshot's bytes move into the records.
Result<std::vector<skill::Skill>> discover_snapshot_skills(const RepositoryLocation& location,
                                                           RepositorySnapshot snapshot,
                                                           const deps::WarningSink& warn = {});

// Parse the location, fetch its snapshot, discover its skills.
Result<std::vector<skill::Skill>> discover_repository_skills(
    std::string_view url, std::optional<RepositoryProvider> provider,
    const net::ClientSettings& settings, net::HttpTransport& transport,
    const deps::WarningSink& warn = {});

// The first skill the URL resolves to, fetched with the native transport and
// a detected provider.
Result<skill::Skill> first_repository_skill(std::string_view url,
                                            const net::ClientSettings& settings,
                                            const deps::WarningSink& warn = {});

}  // namespace mivora::providers
