/*
 * Turns a repository URL into skill records. It parses the location, fetches a snapshot through
 * the provider's client and finds every directory holding a SKILL.md at or below the location's
 * path. It then builds one skill per directory from its document and the files beneath it.
 * discover_snapshot_skills first bounds the total bytes all skills will hold, then hands out each
 * file's bytes, moving them into the last skill that takes them. Unreadable documents are skipped
 * with warnings unless every one fails.
 */
#include "core/providers/discovery.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <utility>

#include "core/net/curl_transport.hpp"
#include "core/providers/archive.hpp"
#include "core/providers/bitbucket_cloud.hpp"
#include "core/providers/bitbucket_data_center.hpp"
#include "core/providers/credentials.hpp"
#include "core/providers/github.hpp"
#include "core/util/utf8.hpp"
#include "core/skill/resources.hpp"

namespace mivora::providers {
namespace {

constexpr std::string_view kDocumentName = "SKILL.md";

// "." maps to the root "SKILL.md", and "a/b" maps to "a/b/SKILL.md".
std::string document_path(const std::string& directory) {
    return directory == "." ? std::string(kDocumentName)
                            : directory + "/" + std::string(kDocumentName);
}

// The record of the document of one skill directory, without its resources.
Result<skill::Skill> read_skill_document(const RepositoryLocation& location,
                                         const RepositorySnapshot& snapshot,
                                         const std::string& directory) {
    auto found = snapshot.files.find(document_path(directory));
    if (found == snapshot.files.end()) {
        return fail(fmt::format("SKILL.md not found at {}", directory));
    }
    // Checked before parsing, so bad bytes skip only this skill with a message naming its
    // directory.
    if (!utf8::is_valid(found->second)) {
        return fail(fmt::format("SKILL.md at {} is not valid UTF-8", directory));
    }
    skill::Provenance provenance;
    provenance.source = std::string(skill::kSourceRepository);
    // The source URL names the ref the snapshot was fetched with, while the commit field pins the
    // exact content.
    provenance.repository_url = skill_source_url(location, snapshot.source_ref, directory);
    provenance.repository_commit_sha = snapshot.commit;
    provenance.repository_provider = location.provider;
    return skill::skill_from_text(found->second, std::nullopt, provenance);
}

}  // namespace

Result<RepositorySnapshot> fetch_snapshot(const RepositoryLocation& location,
                                          const net::ClientSettings& settings,
                                          net::HttpTransport& transport) {
    switch (location.provider) {
        case RepositoryProvider::GitHub:
            return fetch_github_snapshot(location, settings, transport);
        case RepositoryProvider::BitbucketCloud:
            return fetch_bitbucket_cloud_snapshot(location, settings, transport);
        case RepositoryProvider::BitbucketDataCenter:
            return fetch_bitbucket_data_center_snapshot(location, settings, transport);
    }
    return fail("unsupported repository provider");
}

Result<std::vector<std::string>> skill_directories(const RepositoryLocation& location,
                                                   const RepositorySnapshot& snapshot) {
    // "." (the whole repository) becomes an empty prefix, which every directory matches.
    const std::string prefix = location.path == "." ? std::string() : location.path;
    std::vector<std::string> directories;
    for (const auto& [path, bytes] : snapshot.files) {
        std::string directory;
        if (path == kDocumentName) {
            directory = ".";
        } else if (path.ends_with("/" + std::string(kDocumentName))) {
            // Drops "/SKILL.md", so "a/b/SKILL.md" gives "a/b". The name match is case-sensitive.
            directory = path.substr(0, path.size() - kDocumentName.size() - 1);
            std::replace(directory.begin(), directory.end(), '\\', '/');
        } else {
            continue;
        }
        // Keeps the prefix itself and directories below it at a segment boundary: with prefix "a",
        // both "a" and "a/b" pass but "ab" does not.
        if (prefix.empty() || directory == prefix ||
            (directory.size() > prefix.size() && directory.starts_with(prefix) &&
             directory[prefix.size()] == '/')) {
            directories.push_back(std::move(directory));
        }
    }
    // Byte-wise order puts a parent before its children, for example "a" before "a/b". The unique
    // step drops directories that repeat after backslashes become slashes.
    std::sort(directories.begin(), directories.end());
    directories.erase(std::unique(directories.begin(), directories.end()), directories.end());
    if (directories.empty()) return fail(fmt::format("no SKILL.md found at {}", location.url));
    return directories;
}

Result<std::vector<skill::Skill>> discover_snapshot_skills(const RepositoryLocation& location,
                                                           RepositorySnapshot snapshot,
                                                           const deps::WarningSink& warn) {
    auto directories = skill_directories(location, snapshot);
    if (!directories) return std::unexpected(directories.error());

    // The map is ordered, so every key starting with the prefix lies in one run beginning at
    // lower_bound. With an empty prefix the run starts at begin and covers all files. The prefix
    // is returned with the iterator so the caller keeps its own copy.
    auto files_below = [&](const std::string& prefix) {
        return std::pair(snapshot.files.lower_bound(prefix), prefix);
    };
    auto prefix_of = [](const std::string& directory) {
        // Root yields an empty prefix; any other directory yields "dir/", so "a" never takes files
        // of "ab".
        return directory == "." ? std::string() : directory + "/";
    };
    // Nested skills share files. Each file's bytes are moved into the last
    // skill that takes them and copied into the others, so the snapshot is
    // not held twice; documents stay in place until their own skill reads them.
    // Every skill holds its own copy, so skills nested in one another count
    // their shared files once each against the snapshot's limit.
    std::map<std::string_view, std::size_t> last_user;
    // Sums over skills, so a file under both "a" and "a/b" counts twice. Its size is added before
    // any bytes are copied.
    std::uint64_t held = 0;
    for (std::size_t i = 0; i < directories->size(); ++i) {
        auto [it, prefix] = files_below(prefix_of((*directories)[i]));
        // Directories are visited in the same order as the second loop, so the final value for
        // each file is the index of the last skill that takes it.
        for (; it != snapshot.files.end() && it->first.starts_with(prefix); ++it) {
            last_user[it->first] = i;
            held += it->second.size();
        }
        // Checked after each directory, so an oversized set fails before any record is built.
        if (held > kMaxTotalBytes) {
            return fail(fmt::format("repository skills exceed maximum {} bytes", kMaxTotalBytes));
        }
    }
    // Documents are never moved out. "a" is handled before "a/b" and copies "a/b/SKILL.md" as a
    // resource, which leaves it in place for skill "a/b" to read.
    for (const std::string& directory : *directories) last_user.erase(document_path(directory));

    std::vector<skill::Skill> skills;
    std::vector<std::pair<std::string, Error>> skipped;
    // Records are built in sorted directory order, and that order is kept in the result.
    for (std::size_t i = 0; i < directories->size(); ++i) {
        const std::string& directory = (*directories)[i];
        const std::string document = document_path(directory);
        auto record = read_skill_document(location, snapshot, directory);
        if (!record) {
            // One unreadable document costs only its own skill; its files
            // stay in the snapshot for the skills that share them.
            skipped.emplace_back(directory, std::move(record.error()));
            continue;
        }

        auto [it, prefix] = files_below(prefix_of(directory));
        for (; it != snapshot.files.end() && it->first.starts_with(prefix); ++it) {
            // Only the skill's own document is excluded; documents of nested skills count as
            // ordinary resources.
            if (it->first == document) continue;
            // Under prefix "a/", "a/b/x.py" becomes the resource path "b/x.py".
            std::string relative = it->first.substr(prefix.size());
            std::string kind = skill::resource_kind(relative);
            auto user = last_user.find(it->first);
            // Only the last user takes the bytes by move. Earlier users copy them, and after the
            // move no later skill reads that entry.
            bool last = user != last_user.end() && user->second == i;
            record->resources.push_back({std::move(relative), std::move(kind),
                                         last ? std::move(it->second) : it->second});
        }
        skills.push_back(std::move(*record));
    }
    // With nothing left the discovery fails as a single bad skill does, with
    // no warnings before the error.
    if (skills.empty() && !skipped.empty()) return std::unexpected(std::move(skipped[0].second));
    // Warnings follow directory order and are sent only after every skill has been built.
    for (const auto& [directory, error] : skipped) {
        if (warn) warn(fmt::format("skipping {}: {}", directory, error.message()));
    }
    return skills;
}

Result<std::vector<skill::Skill>> discover_repository_skills(
    std::string_view url, std::optional<RepositoryProvider> provider,
    const net::ClientSettings& settings, net::HttpTransport& transport,
    const deps::WarningSink& warn) {
    auto location = parse_repository_location(url, provider);
    if (!location) return std::unexpected(location.error());
    auto snapshot = fetch_snapshot(*location, settings, transport);
    if (!snapshot) return std::unexpected(snapshot.error());
    // The snapshot is moved in so its file bytes can move on into the records.
    return discover_snapshot_skills(*location, std::move(*snapshot), warn);
}

Result<skill::Skill> first_repository_skill(std::string_view url,
                                            const net::ClientSettings& settings,
                                            const deps::WarningSink& warn) {
    // Each call builds its own native transport, which lives only for this discovery.
    auto transport = net::make_native_transport(settings);
    if (!transport) return std::unexpected(transport.error());
    auto skills = discover_repository_skills(url, std::nullopt, settings, **transport, warn);
    if (!skills) return std::unexpected(skills.error());
    if (skills->empty()) return fail("repository URL resolves to no skills");
    // For a non-root location path, a skill at that exact path sorts first and is the one
    // returned.
    return std::move(skills->front());
}

}  // namespace mivora::providers
