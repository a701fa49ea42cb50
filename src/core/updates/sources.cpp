/*
 * Supplies the real discovery behind UpdateSources. A repository check downloads a snapshot
 * through a transport of its own and finds the skills in it. A dependency check scans the project
 * in the working directory and keeps only the skill records that the scan yields.
 * default_update_sources puts both into the two std::function members and captures the warning
 * sink, so the dependency callable carries the sink wherever it is copied. discover_repository_at
 * is exported on its own so that a caller with its own transport can reuse the fetch-then-discover
 * path.
 */
#include "core/updates/sources.hpp"

#include "core/deps/scan.hpp"
#include "core/dirs/home.hpp"
#include "core/fs/native_file_system.hpp"
#include "core/net/curl_transport.hpp"
#include "core/providers/discovery.hpp"

namespace mivora::updates {
namespace {

// The transport is built from the same settings that are passed on to the fetch, and a failure to
// build it is returned as the discovery's error before any request is made.
Result<std::vector<skill::Skill>> discover_repository(const providers::RepositoryLocation& location,
                                                      const net::ClientSettings& settings) {
    // A transport serves one thread at a time: each discovery has its own.
    auto transport = net::make_native_transport(settings);
    if (!transport) return std::unexpected(transport.error());
    return discover_repository_at(location, settings, **transport);
}

// The project in the working directory scanned with the default sources,
// its results classified against the given skills directory.
Result<std::vector<skill::Skill>> discover_dependencies(const std::string& skills_directory,
                                                        const net::ClientSettings& settings,
                                                        const deps::WarningSink& warn) {
    // A home directory that cannot be found does not fail the check; the default sources are then
    // built with std::nullopt in its place.
    auto home = dirs::home_directory(settings.environment);
    deps::ScanRequest request{skills_directory,
                              deps::default_sources(home ? std::optional(*home) : std::nullopt)};
    fs::NativeFileSystem native;
    auto scanned = deps::scan_project(native, request, warn);
    if (!scanned) return std::unexpected(scanned.error());
    std::vector<skill::Skill> skills;
    skills.reserve(scanned->size());
    // Each found skill is moved out in the scan's order, so the result keeps the order the scan
    // produced.
    for (deps::DependencySkill& found : *scanned) skills.push_back(std::move(found.skill));
    return skills;
}

}  // namespace

Result<std::vector<skill::Skill>> discover_repository_at(const providers::RepositoryLocation& location,
                                                         const net::ClientSettings& settings,
                                                         net::HttpTransport& transport) {
    // A failed fetch ends the discovery here; otherwise the snapshot is moved into discovery
    // rather than copied.
    auto snapshot = providers::fetch_snapshot(location, settings, transport);
    if (!snapshot) return std::unexpected(snapshot.error());
    return providers::discover_snapshot_skills(location, std::move(*snapshot));
}

UpdateSources default_update_sources(deps::WarningSink warn) {
    UpdateSources sources;
    sources.repository = discover_repository;
    // The sink is moved into the lambda, so the returned sources hold their own copy after the
    // argument is gone.
    sources.dependencies = [warn = std::move(warn)](const std::string& skills_directory,
                                                    const net::ClientSettings& settings) {
        return discover_dependencies(skills_directory, settings, warn);
    };
    return sources;
}

}  // namespace mivora::updates
