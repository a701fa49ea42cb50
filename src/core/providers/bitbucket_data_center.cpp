/*
 * Fetches one commit of a Bitbucket Data Center repository as an in-memory file snapshot. It
 * builds a REST path under the location's web base and resolves the ref to a commit id through the
 * commits endpoint; the ref is either the one given or the default branch. It then downloads a
 * tar.gz archive pinned to that commit and unpacks it under archive limits. Each step's error is
 * returned unchanged.
 */
#include "core/providers/bitbucket_data_center.hpp"

#include <fmt/format.h>

#include "core/net/url_text.hpp"
#include "core/providers/archive.hpp"
#include "core/providers/credentials.hpp"
#include "core/providers/repository_json.hpp"

namespace mivora::providers {

// Used twice: as the transport's download cap and as a second check on the body it returns.
inline constexpr std::uint64_t kMaxDataCenterArchiveBytes = 209715200;  // 200 MiB

Result<RepositorySnapshot> fetch_bitbucket_data_center_snapshot(const RepositoryLocation& location,
                                                                const net::ClientSettings& settings,
                                                                net::HttpTransport& transport) {
    // A stored credential is matched against the trimmed base_url, so it must be saved under the
    // same web base.
    const net::HeaderList headers =
        repository_headers(settings, RepositoryProvider::BitbucketDataCenter, location.base_url);
    const std::string repo_api =
        net::api_url(trim_trailing_slashes(location.base_url),
                     {"rest/api/latest/projects", location.namespace_, "repos", location.repo});
    // Both lookups read the "id" string member. For default-branch it is the branch name that
    // becomes the ref, and for commits it is the commit id.
    auto get_id = [&](const std::string& url) -> Result<std::string> {
        auto record = get_repository_json(transport, url, headers);
        if (!record) return std::unexpected(record.error());
        return repository_string(*record, "id");
    };

    std::string ref;
    if (location.ref) {
        ref = *location.ref;
    } else {
        // The default branch's id is also what the snapshot records as its source ref.
        auto branch = get_id(net::api_url(repo_api, {"default-branch"}));
        if (!branch) return std::unexpected(branch.error());
        ref = *branch;
    }
    // Every ref goes through the commits endpoint, even one that already looks like a full commit
    // id, so the server always does the resolving.
    auto id = get_id(net::api_url(repo_api, {"commits", ref}));
    if (!id) return std::unexpected(id.error());
    auto commit = checked_commit_id(std::move(*id));
    if (!commit) return std::unexpected(commit.error());

    // The archive is requested with at set to the commit rather than the ref. The files therefore
    // match the returned commit even if the branch moves between the calls.
    auto archive = transport.get({net::api_url(repo_api, {"archive"}),
                                  headers,
                                  {{"at", *commit}, {"format", "tar.gz"}},
                                  kMaxDataCenterArchiveBytes});
    if (!archive) return std::unexpected(archive.error());
    // Rechecked on the body, so the limit holds whatever the transport does with the cap it was
    // given.
    if (archive->size() > kMaxDataCenterArchiveBytes) {
        return fail(fmt::format("Bitbucket Data Center archive exceeds maximum {} bytes",
                                kMaxDataCenterArchiveBytes));
    }
    // Entry count, single-file size and total size are all bounded here, and the final rule is set
    // to false.
    ArchiveRules rules{kMaxArchiveEntries, kMaxFileBytes, kMaxTotalBytes, false};
    auto files = read_repository_archive(*archive, rules);
    if (!files) return std::unexpected(files.error());
    return RepositorySnapshot{std::move(ref), std::move(*commit), std::move(*files)};
}

}  // namespace mivora::providers
