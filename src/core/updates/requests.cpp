/*
 * Turns directory listings of installed skills into update requests. Dependency-sourced skills of
 * one directory share a DependencyRequest. Repository skills naming the same repository, provider
 * and ref share one RepositoryRequest. Skills whose metadata cannot be used get an ImmediateResult
 * carrying the reason. request_keys returns the keys a request covers, which checks.cpp uses to
 * seed and fail table entries.
 */
#include "core/updates/requests.hpp"

#include <map>
#include <optional>
#include <tuple>
#include <utility>

namespace mivora::updates {
namespace {

constexpr std::string_view kMetadataMissing = "repository update metadata is missing";
constexpr std::string_view kUrlMissing = "repository URL is missing";
constexpr std::string_view kProviderMissing = "repository provider is missing";

// What makes two skills share one discovery: the location without its path.
using RepositoryIdentity = std::tuple<RepositoryProvider, std::string, std::string, std::string,
                                      std::optional<std::string>>;

RepositoryIdentity identity_of(const providers::RepositoryLocation& location) {
    return {location.provider, location.base_url, location.namespace_, location.repo,
            location.ref};
}

RepositoryRequest start_repository(providers::RepositoryLocation location) {
    // One discovery serves skills from anywhere in the repository, so it
    // looks at the whole of it; the URL names it in messages.
    location.path = ".";
    // With a ref, the URL is rebuilt for the repository root; without one, the first skill's own
    // URL is kept.
    if (location.ref) location.url = providers::skill_source_url(location, *location.ref, ".");
    return {std::move(location), {}};
}

}  // namespace

UpdateKey update_key(const std::string& directory, const skill::Skill& installed) {
    return {directory, skill::directory_name(installed)};
}

std::vector<UpdateRequest> build_update_requests(const std::vector<DirectoryListing>& directories) {
    std::vector<UpdateRequest> requests;
    std::map<RepositoryIdentity, RepositoryRequest> repositories;
    for (const DirectoryListing& entry : directories) {
        DependencyRequest dependencies{entry.directory, {}};
        for (const skill::Skill& installed : entry.listing.skills) {
            UpdateKey key = update_key(entry.directory, installed);
            // Dependency skills are grouped before any repository metadata is looked at.
            if (installed.source == skill::kSourceDependency) {
                dependencies.skills.push_back({std::move(key), installed});
                continue;
            }
            auto immediate = [&](std::string_view message) {
                requests.emplace_back(ImmediateResult{std::move(key), std::string(message)});
            };
            if (!installed.repository_url) {
                // A skill with neither URL nor provider that is not from a repository gets no
                // request, and so no table entry at all.
                if (installed.repository_provider) {
                    immediate(kUrlMissing);
                } else if (installed.source == skill::kSourceRepository) {
                    immediate(kMetadataMissing);
                }
                continue;
            }
            if (!installed.repository_provider) {
                immediate(kProviderMissing);
                continue;
            }
            auto location = providers::parse_repository_location(*installed.repository_url,
                                                                 installed.repository_provider);
            if (!location) {
                immediate(location.error().message());
                continue;
            }
            // Path and URL are not part of the identity, so skills at a/x and b/y in the same
            // repository and ref share one request, shaped by the first skill seen.
            auto found = repositories.find(identity_of(*location));
            if (found == repositories.end()) {
                RepositoryIdentity identity = identity_of(*location);
                // The identity is taken before the call because the location is moved into the
                // request in that same statement.
                found = repositories.emplace(identity, start_repository(std::move(*location))).first;
            }
            found->second.skills.push_back({std::move(key), installed});
        }
        // A directory's dependency request follows its immediate results; repository requests come
        // last, in identity order, after all directories.
        if (!dependencies.skills.empty()) requests.emplace_back(std::move(dependencies));
    }
    for (auto& [identity, request] : repositories) requests.emplace_back(std::move(request));
    return requests;
}

std::vector<UpdateKey> request_keys(const UpdateRequest& request) {
    std::vector<UpdateKey> keys;
    if (const auto* immediate = std::get_if<ImmediateResult>(&request)) {
        keys.push_back(immediate->key);
        return keys;
    }
    // Any request that is neither immediate nor a dependency request is read as a
    // RepositoryRequest.
    const auto& skills = std::holds_alternative<DependencyRequest>(request)
                             ? std::get<DependencyRequest>(request).skills
                             : std::get<RepositoryRequest>(request).skills;
    for (const KeyedSkill& skill : skills) keys.push_back(skill.key);
    return keys;
}

}  // namespace mivora::updates
