/*
 * Parses a repository web URL into a RepositoryLocation, and builds a per-skill source URL back
 * from one. The host picks the parser: github.com and bitbucket.org are recognized without an
 * explicit provider, and any other host is read as Bitbucket Data Center only when that provider
 * is given. Each parser splits the path into segments, takes the namespace and repo from fixed
 * positions, and reads an optional ref and subpath, with "." standing for the repository root.
 * skill_source_url turns those fields back into provider-shaped web URLs for provenance.
 */
#include "core/providers/location.hpp"

#include <fmt/format.h>

#include <vector>

#include "core/net/url_text.hpp"
#include "core/util/utf8.hpp"
#include "core/providers/url.hpp"

namespace mivora::providers {
namespace {

constexpr std::string_view kGitHubHost = "github.com";
constexpr std::string_view kBitbucketCloudHost = "bitbucket.org";

// Joins the segments in the range from up to to with "/"; an empty range gives "".
std::string join(const std::vector<std::string>& segments, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) {
        if (!out.empty()) out += '/';
        out += segments[i];
    }
    return out;
}

// For the segments o, r, tree, main, starting at 4 gives "."; with skills and x after them it
// gives "skills/x".
std::string join_or_root(const std::vector<std::string>& segments, std::size_t from) {
    if (from >= segments.size()) return ".";
    return join(segments, from, segments.size());
}

Result<RepositoryLocation> parse_github(const ParsedUrl& parsed, std::string_view url) {
    auto segments = path_segments(parsed.path);
    const std::string shapes = fmt::format(
        "skill URLs must look like {0}/<owner>/<repo> or {0}/<owner>/<repo>/tree/<ref>/<path>",
        kGitHubWebUrl);
    if (segments.size() < 2) return fail("GitHub " + shapes);
    RepositoryLocation location{RepositoryProvider::GitHub,
                                std::string(kGitHubWebUrl),
                                segments[0],
                                segments[1],
                                ".",
                                std::string(url),
                                std::nullopt};
    // A bare owner/repo keeps the root path and no ref, so the fetch later picks the default
    // branch.
    if (segments.size() == 2) return location;
    // Any third segment other than tree is refused, for example /o/r/blob/main.
    if (segments[2] != "tree") return fail("github " + shapes);
    if (segments.size() == 3) {
        return fail(
            fmt::format("github tree URLs must include a ref like {}/<owner>/<repo>/tree/<ref>",
                        kGitHubWebUrl));
    }
    // The ref is exactly one segment: /o/r/tree/main/skills/x gives ref "main" and path
    // "skills/x".
    location.ref = segments[3];
    location.path = join_or_root(segments, 4);
    return location;
}

Result<RepositoryLocation> parse_bitbucket_cloud(const ParsedUrl& parsed, std::string_view url) {
    auto segments = path_segments(parsed.path);
    // Two segments are accepted; a third must be "src" and still needs a ref after it.
    if (segments.size() < 2 || (segments.size() >= 3 && segments[2] != "src")) {
        return fail(
            fmt::format("Bitbucket Cloud skill URLs must look like {0}/<workspace>/<repo> or "
                        "{0}/<workspace>/<repo>/src/<ref>/<path>",
                        kBitbucketCloudWebUrl));
    }
    RepositoryLocation location{RepositoryProvider::BitbucketCloud,
                                std::string(kBitbucketCloudWebUrl),
                                segments[0],
                                segments[1],
                                ".",
                                std::string(url),
                                std::nullopt};
    if (segments.size() == 2) return location;
    if (segments.size() == 3) {
        return fail(fmt::format(
            "Bitbucket Cloud source URLs must include a ref like {}/<workspace>/<repo>/src/<ref>",
            kBitbucketCloudWebUrl));
    }
    location.ref = segments[3];
    location.path = join_or_root(segments, 4);
    return location;
}

Result<RepositoryLocation> parse_bitbucket_data_center(const ParsedUrl& parsed,
                                                       std::string_view url) {
    if (parsed.scheme != "http" && parsed.scheme != "https") {
        return fail("Bitbucket Data Center URLs must use http or https");
    }
    auto segments = path_segments(parsed.path);
    std::size_t projects = 0;
    while (projects < segments.size() && segments[projects] != "projects") ++projects;
    // Needs projects, key, "repos" and repo in a row; with no "projects" segment, projects equals
    // the size and the check fails.
    if (projects + 3 >= segments.size() || segments[projects + 2] != "repos") {
        return fail("Bitbucket Data Center URLs must include /projects/<project>/repos/<repo>");
    }
    RepositoryLocation location;
    location.provider = RepositoryProvider::BitbucketDataCenter;
    location.namespace_ = segments[projects + 1];
    location.repo = segments[projects + 3];
    location.url = std::string(url);

    std::size_t tail = projects + 4;
    std::string browse_path = ".";
    if (tail < segments.size()) {
        if (segments[tail] != "browse") {
            return fail(
                "Bitbucket Data Center skill URLs must end at the repository or /browse/<path>");
        }
        // A trailing /browse with nothing after it gives ".".
        browse_path = join_or_root(segments, tail + 1);
    }

    std::optional<std::string> query_path;
    if (parsed.query) {
        std::string_view query = *parsed.query;
        // Splits the query on "&" and form-decodes each key and value; a pair without "=" gets an
        // empty value.
        for (;;) {
            std::size_t end = query.find('&');
            std::string_view pair = query.substr(0, end);
            std::size_t equals = pair.find('=');
            std::string key = net::form_decode(pair.substr(0, equals));
            std::string value = equals == std::string_view::npos
                                    ? std::string()
                                    : net::form_decode(pair.substr(equals + 1));
            // The first path and the first at win, so later repeats of either are ignored.
            if (key == "path" && !query_path) query_path = utf8::lossy(value);
            if (key == "at" && !location.ref) location.ref = utf8::lossy(value);
            if (end == std::string_view::npos) break;
            query.remove_prefix(end + 1);
        }
    }
    if (query_path) {
        // A path query is accepted alongside a bare /browse, because that browse path is ".".
        if (browse_path != ".") {
            return fail(
                "Bitbucket Data Center skill URL cannot specify both a browse path and path query");
        }
        location.path = *query_path;
    } else {
        location.path = browse_path;
    }

    // The host is checked after the path, so path-shape errors are reported first.
    if (parsed.host.empty()) return fail("Bitbucket Data Center URL is missing a host");
    location.base_url = parsed.scheme + "://" + parsed.host;
    if (parsed.port) location.base_url += ":" + *parsed.port;
    if (projects > 0) location.base_url += "/" + join(segments, 0, projects);
    return location;
}

}  // namespace

Result<RepositoryLocation> parse_repository_location(std::string_view url,
                                                     std::optional<RepositoryProvider> provider) {
    auto parsed = parse_url(url);
    if (!parsed) return std::unexpected(parsed.error());
    const std::string& host = parsed->host;
    auto mismatch = [&] {
        return fail(fmt::format("repository URL host does not match explicit provider {}",
                                provider_name(*provider)));
    };
    if (host == kGitHubHost) {
        if (provider && *provider != RepositoryProvider::GitHub) return mismatch();
        return parse_github(*parsed, url);
    }
    if (host == kBitbucketCloudHost) {
        if (provider && *provider != RepositoryProvider::BitbucketCloud) return mismatch();
        return parse_bitbucket_cloud(*parsed, url);
    }
    // Without an explicit provider, an unrecognized host cannot be parsed.
    if (!provider) {
        return fail(
            "could not detect repository provider; pass --provider bitbucket-data-center for a "
            "self-hosted Bitbucket URL");
    }
    // An explicit GitHub or Bitbucket Cloud provider with any other host is refused; only Data
    // Center accepts arbitrary hosts.
    switch (*provider) {
        case RepositoryProvider::GitHub:
            return fail("unsupported GitHub URL host: " + host);
        case RepositoryProvider::BitbucketCloud:
            return fail("unsupported Bitbucket Cloud URL host: " + host);
        case RepositoryProvider::BitbucketDataCenter:
            break;
    }
    return parse_bitbucket_data_center(*parsed, url);
}

std::string skill_source_url(const RepositoryLocation& location, std::string_view ref,
                             std::string_view directory) {
    const bool root = directory == ".";
    const std::string repo_url =
        fmt::format("{}/{}/{}", location.base_url, location.namespace_, location.repo);
    switch (location.provider) {
        case RepositoryProvider::GitHub:
            return root ? repo_url : fmt::format("{}/tree/{}/{}", repo_url, ref, directory);
        case RepositoryProvider::BitbucketCloud:
            return root ? repo_url : fmt::format("{}/src/{}/{}", repo_url, ref, directory);
        case RepositoryProvider::BitbucketDataCenter:
            break;
    }
    // Data Center puts the ref in an at query, even for the root:
    // base/projects/P/repos/r/browse/skills/x?at=main.
    const std::string repos = fmt::format("{}/projects/{}/repos/{}", location.base_url,
                                          location.namespace_, location.repo);
    return root ? fmt::format("{}?at={}", repos, ref)
                : fmt::format("{}/browse/{}?at={}", repos, directory, ref);
}

}  // namespace mivora::providers
