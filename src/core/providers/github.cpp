/*
 * Fetches one commit of a GitHub repository as an in-memory snapshot through the REST API at
 * github_api_base. A missing ref becomes the repository's default branch. A ref that is not
 * already 40 hex characters is resolved through the commits endpoint and passed through
 * checked_commit_id. The tarball of that commit is then downloaded and unpacked with a total-size
 * bound and text_only set.
 */
#include "core/providers/github.hpp"

#include <fmt/format.h>

#include <cctype>

#include "core/net/url_text.hpp"
#include "core/providers/archive.hpp"
#include "core/providers/credentials.hpp"
#include "core/providers/repository_json.hpp"

namespace mivora::providers {
namespace {

// True only for exactly 40 hex digits in either case. Refs such as "main" or a 7-character short
// id fail and are resolved by the API.
bool is_commit_id(std::string_view ref) {
    if (ref.size() != 40) return false;
    for (char c : ref) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

}  // namespace

Result<RepositorySnapshot> fetch_github_snapshot(const RepositoryLocation& location,
                                                 const net::ClientSettings& settings,
                                                 net::HttpTransport& transport) {
    // GitHub locations carry kGitHubWebUrl as base_url, and find_token looks GitHub credentials up
    // by that URL anyway.
    const net::HeaderList headers =
        repository_headers(settings, RepositoryProvider::GitHub, location.base_url);
    // The API base can be overridden from the environment, while credential lookup still keys on
    // the web URL.
    const std::string repo_url = net::api_url(github_api_base(settings.environment),
                                              {"repos", location.namespace_, location.repo});
    auto get_json = [&](const std::string& url) {
        return get_repository_json(transport, url, headers);
    };

    std::string ref;
    if (location.ref) {
        ref = *location.ref;
    } else {
        auto info = get_json(repo_url);
        if (!info) return std::unexpected(info.error());
        auto branch = repository_string(*info, "default_branch");
        if (!branch) return std::unexpected(branch.error());
        ref = *branch;
    }

    std::string commit;
    // A full commit id is used as given, with no request and no checked_commit_id call.
    if (is_commit_id(ref)) {
        commit = ref;
    } else {
        auto info = get_json(net::api_url(repo_url, {"commits", ref}));
        if (!info) return std::unexpected(info.error());
        auto sha = repository_string(*info, "sha");
        if (!sha) return std::unexpected(sha.error());
        auto checked = checked_commit_id(std::move(*sha));
        if (!checked) return std::unexpected(checked.error());
        commit = std::move(*checked);
    }

    // A compressed archive larger than what it may unpack to cannot succeed.
    auto archive =
        transport.get({net::api_url(repo_url, {"tarball", commit}), headers, {}, kMaxTotalBytes});
    if (!archive) return std::unexpected(archive.error());
    if (archive->size() > kMaxTotalBytes) {
        return fail(fmt::format("GitHub archive exceeds maximum {} bytes", kMaxTotalBytes));
    }
    // Large repositories are legitimate, so neither entries nor single files
    // are bounded; the total still is, so that a small hostile tarball cannot
    // inflate without end.
    ArchiveRules rules;
    rules.max_total_bytes = kMaxTotalBytes;
    rules.text_only = true;
    auto files = read_repository_archive(*archive, rules);
    if (!files) return std::unexpected(files.error());
    // The ref is the name that was given or found, and the commit is what the tarball was fetched
    // by.
    return RepositorySnapshot{std::move(ref), std::move(commit), std::move(*files)};
}

}  // namespace mivora::providers
