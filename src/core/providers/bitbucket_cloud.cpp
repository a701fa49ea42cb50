/*
 * Builds a repository snapshot from the Bitbucket Cloud REST API, listing and downloading files
 * one by one instead of reading an archive. It first settles the ref, taking the location's own or
 * else the repository's main branch, and resolves it to a commit id. It then lists the source tree
 * depth-first from the requested root, following each listing's next links and downloading every
 * file under fixed limits. The walk shares a set of listed directories, a per-directory set of
 * page URLs and running counts of pages, entries and bytes. Because of these, a cycle or an
 * oversized tree fails instead of looping or growing without bound.
 */
#include "core/providers/bitbucket_cloud.hpp"

#include <fmt/format.h>

#include <set>
#include <vector>

#include "core/net/json.hpp"
#include "core/net/server_text.hpp"
#include "core/net/url_text.hpp"
#include "core/providers/archive.hpp"
#include "core/providers/credentials.hpp"
#include "core/providers/repository_json.hpp"
#include "core/providers/url.hpp"

namespace mivora::providers {
namespace {

// Compares the ports as effective_port reports them, not the stored port fields.
bool same_origin(const ParsedUrl& a, const ParsedUrl& b) {
    return a.scheme == b.scheme && a.host == b.host && effective_port(a) == effective_port(b);
}

struct SourceEntry {
    std::string path;
    std::string type;
};

struct SourcePage {
    std::vector<SourceEntry> values;
    std::optional<std::string> next;
};

// Each value must be an object with string path and type members. A missing or null next marks the
// last page.
Result<SourcePage> decode_page(std::string_view body) {
    auto record = parse_repository_json(body);
    if (!record) return std::unexpected(record.error());
    auto values = record->find("values");
    if (values == record->end()) {
        return std::unexpected(invalid_json(Error("missing field `values`")));
    }
    if (!values->is_array()) {
        return std::unexpected(
            invalid_json(Error("invalid type for `values`, expected a sequence")));
    }
    SourcePage page;
    for (const auto& value : *values) {
        if (!value.is_object()) {
            return std::unexpected(
                invalid_json(Error("invalid type for a source entry, expected a map")));
        }
        auto path = repository_string(value, "path");
        if (!path) return std::unexpected(path.error());
        auto type = repository_string(value, "type");
        if (!type) return std::unexpected(type.error());
        page.values.push_back({std::move(*path), std::move(*type)});
    }
    auto next = repository_optional_string(*record, "next");
    if (!next) return std::unexpected(next.error());
    page.next = std::move(*next);
    return page;
}

}  // namespace

Result<RepositorySnapshot> fetch_bitbucket_cloud_snapshot(const RepositoryLocation& location,
                                                          const net::ClientSettings& settings,
                                                          net::HttpTransport& transport) {
    // Built once and sent with every request, pagination URLs included.
    const net::HeaderList headers =
        repository_headers(settings, RepositoryProvider::BitbucketCloud, location.base_url);
    const std::string api = bitbucket_cloud_api_base(settings.environment);
    const std::string repo_url =
        net::api_url(api, {"repositories", location.namespace_, location.repo});
    // An optional limit becomes max_body_bytes; no query pairs are ever sent.
    auto get = [&](const std::string& url, std::optional<std::uint64_t> limit = std::nullopt) {
        return transport.get({url, headers, {}, limit});
    };
    auto get_json = [&](const std::string& url) {
        return get_repository_json(transport, url, headers);
    };

    std::string ref;
    // A given ref is used as it stands; only without one is the repository record fetched for its
    // main branch.
    if (location.ref) {
        ref = *location.ref;
    } else {
        auto info = get_json(repo_url);
        if (!info) return std::unexpected(info.error());
        auto branch = info->find("mainbranch");
        // An absent or null mainbranch is a plain failure, while a mainbranch of the wrong type is
        // reported as invalid JSON.
        if (branch == info->end() || branch->is_null()) {
            return fail("Bitbucket Cloud repository does not define a main branch");
        }
        if (!branch->is_object()) {
            return std::unexpected(
                invalid_json(Error("invalid type for `mainbranch`, expected a map")));
        }
        auto name = repository_string(*branch, "name");
        if (!name) return std::unexpected(name.error());
        ref = *name;
    }

    // The ref passes through api_url, so "feature/x" becomes two escaped segments,
    // ".../commit/feature/x".
    auto commit_record = get_json(net::api_url(repo_url, {"commit", ref}));
    if (!commit_record) return std::unexpected(commit_record.error());
    auto hash = repository_string(*commit_record, "hash");
    if (!hash) return std::unexpected(hash.error());
    // Every listing and file URL below uses this commit id, not the ref, so all of them name the
    // same commit.
    auto commit = checked_commit_id(std::move(*hash));
    if (!commit) return std::unexpected(commit.error());

    // "." stands for the whole repository, both here and in the root check below.
    auto root = normalize_repository_path(location.path);
    if (!root) return std::unexpected(root.error());
    auto api_origin = parse_url(api);
    if (!api_origin) return std::unexpected(api_origin.error());

    RepositorySnapshot snapshot{ref, *commit, {}};
    std::uint64_t total = 0;
    // Directories and pages count as well as files: a server that keeps
    // inventing them would otherwise keep the walk going for ever.
    std::uint64_t entries = 0;
    std::uint64_t pages_read = 0;
    // Used as a stack, so the walk goes depth-first. listed skips a directory that two listings
    // both name.
    std::vector<std::string> pending{*root};
    std::set<std::string> listed;
    while (!pending.empty()) {
        std::string directory = std::move(pending.back());
        pending.pop_back();
        if (!listed.insert(directory).second) continue;

        // The root "." becomes an empty piece, giving ".../src/<commit>/". A nested directory
        // splits at each "/" into escaped segments.
        std::string page_url = net::api_url(
            repo_url, {"src", *commit, directory == "." ? std::string_view() : directory});
        // A server that links a page back to one already read would keep the
        // walk going for ever.
        std::set<std::string> pages;
        for (;;) {
            if (!pages.insert(page_url).second) {
                return fail(fmt::format("Bitbucket Cloud pagination repeats a page: {}",
                                        net::server_text(page_url)));
            }
            // pages_read counts across all directories, while pages starts empty for each one.
            if (++pages_read > kMaxArchiveEntries) {
                return fail(fmt::format("Bitbucket Cloud source tree exceeds maximum {} pages",
                                        kMaxArchiveEntries));
            }
            // get_json_body caps each listing at kMaxJsonBytes.
            auto body = net::get_json_body(transport, {page_url, headers, {}, std::nullopt});
            if (!body) return std::unexpected(body.error());
            auto page = decode_page(*body);
            if (!page) return std::unexpected(page.error());

            for (const auto& entry : page->values) {
                auto path = normalize_repository_path(entry.path);
                if (!path) return std::unexpected(path.error());
                // With root "docs", "docs" and "docs/a" pass but "docsx/a" fails, since the prefix
                // must end in "/".
                if (*root != "." && *path != *root && !path->starts_with(*root + "/")) {
                    return fail(fmt::format(
                        "Bitbucket Cloud returned a path outside the requested repository root: {}",
                        net::server_text(*path)));
                }
                // Any other type fails the whole fetch instead of being skipped.
                if (entry.type != "commit_directory" && entry.type != "commit_file") {
                    return fail(fmt::format("unsupported Bitbucket Cloud source entry type: {}",
                                            net::server_text(entry.type)));
                }
                if (entry.type == "commit_file" && snapshot.files.size() >= kMaxArchiveEntries) {
                    return fail(fmt::format("Bitbucket Cloud source tree exceeds maximum {} files",
                                            kMaxArchiveEntries));
                }
                // Directories and files both count here, across every page and every directory.
                if (++entries > kMaxArchiveEntries) {
                    return fail(
                        fmt::format("Bitbucket Cloud source tree exceeds maximum {} entries",
                                    kMaxArchiveEntries));
                }
                if (entry.type == "commit_directory") {
                    pending.push_back(*path);
                    continue;
                }
                // Fetched by commit id with kMaxFileBytes as the body limit. A transport may still
                // return more than that, so the size is checked afterwards.
                auto content = get(net::api_url(repo_url, {"src", *commit, *path}), kMaxFileBytes);
                if (!content) return std::unexpected(content.error());
                if (content->size() > kMaxFileBytes) {
                    return fail(fmt::format("Bitbucket Cloud file {} exceeds maximum {} bytes",
                                            net::server_text(*path), kMaxFileBytes));
                }
                // The subtraction keeps the check from overflowing; total stays at or below
                // kMaxTotalBytes.
                if (content->size() > kMaxTotalBytes - total) {
                    return fail(fmt::format("Bitbucket Cloud source tree exceeds maximum {} bytes",
                                            kMaxTotalBytes));
                }
                total += content->size();
                // A path listed twice replaces the earlier content, though both sizes stay in
                // total.
                snapshot.files.insert_or_assign(std::move(*path), std::move(*content));
            }

            if (!page->next) break;
            auto next = parse_url(*page->next);
            // The next link must parse and share scheme, host and port with the API base. Its path
            // and query may be anything, and it is used verbatim, not escaped again.
            if (!next || !same_origin(*next, *api_origin)) {
                return fail("Bitbucket Cloud returned a pagination URL outside its API origin");
            }
            page_url = *page->next;
        }
    }
    return snapshot;
}

}  // namespace mivora::providers
