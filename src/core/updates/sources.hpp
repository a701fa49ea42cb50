#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/deps/warnings.hpp"
#include "core/net/client_settings.hpp"
#include "core/net/http_transport.hpp"
#include "core/providers/location.hpp"
#include "core/skill/skill.hpp"
#include "core/util/error.hpp"

namespace mivora::updates {

// Where update checks and single updates find what is available now.
struct UpdateSources {
    // The skills at or below the location: one download of the repository.
    std::function<Result<std::vector<skill::Skill>>(const providers::RepositoryLocation&,
                                                    const net::ClientSettings&)>
        repository;
    // The skills that the dependencies of the project in the working
    // directory ship, in the project scan's order, with the default sources
    // and the given skills directory as the scan's target.
    std::function<Result<std::vector<skill::Skill>>(const std::string& skills_directory,
                                                    const net::ClientSettings&)>
        dependencies;
};

// The skills at or below the location, fetched through the given transport.
Result<std::vector<skill::Skill>> discover_repository_at(const providers::RepositoryLocation& location,
                                                         const net::ClientSettings& settings,
                                                         net::HttpTransport& transport);

// The network for repositories (a native client per discovery) and the
// project scan, with the default sources, for dependencies; the scan's
// warnings go to warn as they are met.
UpdateSources default_update_sources(deps::WarningSink warn);

}  // namespace mivora::updates
