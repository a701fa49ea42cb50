/*
 * Turns a skill record into the text the command line shows for it: a one-line source subtitle and
 * the general lines of a details pane. Both try the parsed repository location first. The subtitle
 * then falls back to a package reference and then to the bare source field. The details pane falls
 * back to the provider's name or the raw source. As a result, a repository reads the same way in
 * list subtitles and in details.
 */
#include "cli/presentation.hpp"

#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "core/providers/location.hpp"

namespace mivora::cli {
namespace {


// Uppercases only an ASCII lowercase first byte. Any other first byte, including a UTF-8 lead
// byte, is kept, so "pypi" gives "Pypi" and an empty text stays empty.
std::string capitalised(std::string_view text) {
    std::string result(text);
    if (!result.empty() && result[0] >= 'a' && result[0] <= 'z') result[0] -= 'a' - 'A';
    return result;
}

// Drops prefix once when text starts with it; otherwise text comes back unchanged.
std::string_view without_prefix(std::string_view text, std::string_view prefix) {
    if (text.starts_with(prefix)) text.remove_prefix(prefix.size());
    return text;
}

// "{host} · {namespace}/{repo}" when the skill's provider and URL parse into a location.
std::optional<std::string> repository_line(const skill::Skill& skill) {
    // Both the provider and the URL are needed. A missing field, or a URL the parser rejects,
    // returns nothing so callers take their fallbacks.
    if (!skill.repository_provider || !skill.repository_url) return std::nullopt;
    auto location =
        providers::parse_repository_location(*skill.repository_url, skill.repository_provider);
    if (!location) return std::nullopt;
    std::string host;
    switch (location->provider) {
        case RepositoryProvider::GitHub:
            host = "GitHub";
            break;
        case RepositoryProvider::BitbucketCloud:
            host = "Bitbucket";
            break;
        case RepositoryProvider::BitbucketDataCenter:
            // A Data Center server has no fixed name, so its base URL minus the scheme stands in
            // as the host. Each prefix is removed only if present, so either scheme is stripped.
            host = without_prefix(without_prefix(location->base_url, "https://"), "http://");
            break;
    }
    return fmt::format("{} · {}/{}", host, location->namespace_, location->repo);
}

}  // namespace

std::string skill_source_line(const skill::Skill& skill) {
    // Preference order: parsed repository, then package reference, then source. A repository skill
    // whose URL fails to parse falls through to the later cases.
    if (auto repository = repository_line(skill)) return *repository;
    if (auto reference = skill::package_reference(skill)) {
        std::string ecosystem =
            skill.package_ecosystem ? capitalised(*skill.package_ecosystem) : "Dependency";
        return fmt::format("{} dependency · {}", ecosystem, *reference);
    }
    // The unknown source reads "local"; any other source is capitalised, so "repository" becomes
    // "Repository".
    if (skill.source == skill::kSourceUnknown) return "local";
    return capitalised(skill.source);
}

std::vector<std::string> skill_detail_lines(const skill::Skill& skill) {
    std::vector<std::string> lines;
    lines.push_back(fmt::format("Name: {}", skill.name));
    lines.push_back(fmt::format("Description: {}", skill.description));
    // With both fields, the Repository line uses the parsed location, or only the provider's name
    // when the URL does not parse. A repository skill with a provider but no URL gets a Source
    // line naming the provider instead.
    if (skill.repository_provider && skill.repository_url) {
        auto repository = repository_line(skill);
        lines.push_back(fmt::format(
            "Repository: {}",
            repository ? *repository
                       : std::string(provider_name(*skill.repository_provider))));
    } else if (skill.source == skill::kSourceRepository && skill.repository_provider) {
        lines.push_back(
            fmt::format("Source: {}", provider_name(*skill.repository_provider)));
    } else {
        lines.push_back(fmt::format("Source: {}", skill.source));
    }
    lines.push_back(fmt::format("Installed: {}", skill::is_installed(skill)));
    if (skill.path) lines.push_back(fmt::format("Skill Path: {}", *skill.path));
    if (auto reference = skill::package_reference(skill)) {
        lines.push_back(fmt::format("Package: {}", *reference));
    }
    if (skill.repository_url) {
        lines.push_back(fmt::format("Repository Url: {}", *skill.repository_url));
    }
    if (skill.repository_commit_sha) {
        lines.push_back(fmt::format("Repository Commit: {}", *skill.repository_commit_sha));
    }
    return lines;
}

}  // namespace mivora::cli
