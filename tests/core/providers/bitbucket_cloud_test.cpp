/*
 * Tests fetch_bitbucket_cloud_snapshot against FakeTransport, which answers with bodies registered
 * per URL and records each request. The fixture points the API base at a local URL and serves a
 * repository whose main branch resolves to one commit, with README.md and skills/lint/SKILL.md in
 * its source tree. The expected order is repository metadata, then the commit for the ref, then a
 * depth-first walk of src listings and file downloads. Other tests replace single responses to
 * cover pagination, origin checks, path safety, limits and decoding errors, mostly comparing the
 * exact failure message.
 */
#include "core/providers/bitbucket_cloud.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/providers/credentials.hpp"
#include "test_support.hpp"

namespace mivora::providers {
namespace {

using namespace testing_support;

const std::string kApi = "http://127.0.0.1:8000/2.0";
const std::string kRepo = kApi + "/repositories/team/repo";
// kSrc is the root listing URL at the 40-character hash served below, ending in a slash; deeper
// listings and files append their path to it.
const std::string kSrc = kRepo + "/src/abc1230000000000000000000000000000000000/";

// Builds one listing page as JSON with a path and type per entry; next is present only when a next
// page is given.
std::string page(std::vector<std::pair<std::string, std::string>> entries,
                 std::optional<std::string> next = std::nullopt) {
    nlohmann::json values = nlohmann::json::array();
    for (const auto& [path, type] : entries) values.push_back({{"path", path}, {"type", type}});
    nlohmann::json body = {{"values", values}, {"pagelen", 10}};
    if (next) body["next"] = *next;
    return body.dump();
}

class CloudClient : public testing::Test {
  protected:
    FakeTransport transport;
    // The environment override makes every expected URL start from kApi.
    net::ClientSettings settings = settings_with({{"MIVORA_BITBUCKET_CLOUD_API_BASE_URL", kApi}});

    void SetUp() override {
        transport.serve(kRepo, R"({"mainbranch": {"name": "main", "type": "branch"}})");
        transport.serve(kRepo + "/commit/main",
                        R"({"hash": "abc1230000000000000000000000000000000000"})");
        transport.serve(kSrc, page({{"skills", "commit_directory"}, {"README.md", "commit_file"}}));
        transport.serve(kSrc + "skills", page({{"skills/lint", "commit_directory"}}));
        transport.serve(kSrc + "skills/lint", page({{"skills/lint/SKILL.md", "commit_file"}}));
        transport.serve(kSrc + "README.md", "readme");
        transport.serve(kSrc + "skills/lint/SKILL.md", "# lint");
    }

    Result<RepositorySnapshot> fetch(const std::string& url) {
        auto location = parse_repository_location(url, std::nullopt);
        // EXPECT rather than ASSERT, since ASSERT_ macros only work in functions returning void.
        EXPECT_TRUE(location.has_value()) << location.error().message();
        return fetch_bitbucket_cloud_snapshot(*location, settings, transport);
    }

    // Returns a failing Status when the fetch succeeded, so the caller's ASSERT_TRUE stops the
    // test; otherwise the message is compared here and an empty Status counts as passing.
    Status fetch_error(const std::string& url, const std::string& message) {
        auto snapshot = fetch(url);
        if (snapshot.has_value()) return fail("fetch succeeded");
        EXPECT_EQ(snapshot.error().message(), message);
        return {};
    }
};

TEST_F(CloudClient, WalksDepthFirstFromMainBranch) {
    settings.credentials = {
        {RepositoryProvider::BitbucketCloud, "https://bitbucket.org", "stored"}};
    auto snapshot = fetch("https://bitbucket.org/team/repo");
    ASSERT_TRUE(snapshot.has_value()) << snapshot.error().message();
    // README.md is downloaded before the skills directory is listed, even though the listing names
    // skills first.
    EXPECT_EQ(transport.urls(),
              (std::vector<std::string>{kRepo, kRepo + "/commit/main", kSrc, kSrc + "README.md",
                                        kSrc + "skills", kSrc + "skills/lint",
                                        kSrc + "skills/lint/SKILL.md"}));
    EXPECT_EQ(snapshot->source_ref, "main");
    EXPECT_EQ(snapshot->commit, "abc1230000000000000000000000000000000000");
    EXPECT_EQ(snapshot->files, (std::map<std::string, std::string>{
                                   {"README.md", "readme"}, {"skills/lint/SKILL.md", "# lint"}}));
    // Stored credentials give every request the provider headers, and no request carries query
    // pairs.
    for (const auto& request : transport.requests) {
        EXPECT_EQ(request.headers, provider_headers(RepositoryProvider::BitbucketCloud, "stored"));
        EXPECT_TRUE(request.query.empty());
    }
}

TEST_F(CloudClient, RefAndPathFetchOnlyBelowThePath) {
    transport.serve(kRepo + "/commit/v2",
                    R"({"hash": "abc1230000000000000000000000000000000000"})");
    auto snapshot = fetch("https://bitbucket.org/team/repo/src/v2/skills/");
    ASSERT_TRUE(snapshot.has_value()) << snapshot.error().message();
    // A ref in the URL skips the metadata request, and listing starts at skills, not at the root.
    EXPECT_EQ(transport.urls().front(), kRepo + "/commit/v2");
    EXPECT_EQ(transport.urls().at(1), kSrc + "skills");
    EXPECT_EQ(snapshot->source_ref, "v2");
    // README.md lies above the requested path, so it is never fetched.
    EXPECT_EQ(snapshot->files.count("README.md"), 0u);
}

TEST_F(CloudClient, NullOrMissingMainBranchFailsBeforeListing) {
    for (std::string body : {R"({"mainbranch": null})", R"({"name": "repo"})"}) {
        // Cleared so the single-request count below applies to each body separately.
        transport.requests.clear();
        transport.serve(kRepo, body);
        ASSERT_TRUE(fetch_error("https://bitbucket.org/team/repo",
                                "Bitbucket Cloud repository does not define a main branch"));
        // Only the metadata request is made before the failure.
        EXPECT_EQ(transport.requests.size(), 1u);
    }
}

TEST_F(CloudClient, FollowsNextOnSameOriginAndListsEachDirectoryOnce) {
    const std::string second = "http://127.0.0.1:8000/elsewhere/page2";
    // The next URL may have any path as long as its origin matches the API base.
    transport.serve(kSrc, page({{"skills", "commit_directory"}}, second));
    // skills appears on both pages but is listed only once, and /README.md/ is normalized to
    // README.md.
    transport.serve(second, page({{"skills", "commit_directory"}, {"/README.md/", "commit_file"}}));
    auto snapshot = fetch("https://bitbucket.org/team/repo");
    ASSERT_TRUE(snapshot.has_value()) << snapshot.error().message();
    auto urls = transport.urls();
    EXPECT_EQ(std::count(urls.begin(), urls.end(), kSrc + "skills"), 1);
    EXPECT_EQ(std::count(urls.begin(), urls.end(), second), 1);
    EXPECT_EQ(snapshot->files.count("README.md"), 1u);
}

class CloudNextOrigin : public CloudClient, public testing::WithParamInterface<std::string> {};

TEST_P(CloudNextOrigin, IsRefused) {
    transport.serve(kSrc, page({}, GetParam()));
    ASSERT_TRUE(fetch_error("https://bitbucket.org/team/repo",
                            "Bitbucket Cloud returned a pagination URL outside its API origin"));
    // The three requests are metadata, commit and the first listing.
    EXPECT_EQ(transport.requests.size(), 3u);  // the foreign page is never requested
}

// Each differs from kApi's origin by host, scheme or port, by leaving the port implicit (80 rather
// than 8000), or by not parsing as a URL.
INSTANTIATE_TEST_SUITE_P(Origins, CloudNextOrigin,
                         testing::Values("http://evil.example:8000/2.0/x",
                                         "https://127.0.0.1:8000/2.0/x",
                                         "http://127.0.0.1:8001/2.0/x", "http://127.0.0.1/2.0/x",
                                         "not a url"));

TEST_F(CloudClient, DefaultPortCountsAsExplicit) {
    // /src/main in the fetched URL supplies the ref, so no metadata is needed at this new base.
    settings.environment.set("MIVORA_BITBUCKET_CLOUD_API_BASE_URL", "https://api.example/2.0");
    const std::string src =
        "https://api.example/2.0/repositories/team/repo/src/"
        "abc1230000000000000000000000000000000000/";
    transport.serve("https://api.example/2.0/repositories/team/repo/commit/main",
                    R"({"hash": "abc1230000000000000000000000000000000000"})");
    // Port 443 is the https default and the host is compared without case, so API.example:443
    // matches api.example.
    transport.serve(src, page({}, "https://API.example:443/2.0/p2"));
    transport.serve("https://API.example:443/2.0/p2", page({}));
    auto snapshot = fetch("https://bitbucket.org/team/repo/src/main");
    ASSERT_TRUE(snapshot.has_value()) << snapshot.error().message();
}

TEST_F(CloudClient, RepeatedPageEndsTheWalk) {
    const std::string second = kApi + "/p2";
    transport.serve(kSrc, page({}, second));
    // The second page names itself as next; the second visit is reported as a repeat rather than
    // looping.
    transport.serve(second, page({}, second));
    ASSERT_TRUE(fetch_error("https://bitbucket.org/team/repo",
                            "Bitbucket Cloud pagination repeats a page: " + second));
}

struct EntryCase {
    std::string url;
    std::string listing_url;
    std::string path;
    std::string type;
    std::string message;
};

class CloudBadEntries : public CloudClient, public testing::WithParamInterface<EntryCase> {};

TEST_P(CloudBadEntries, StopTheWalk) {
    const auto& c = GetParam();
    transport.serve(kRepo + "/commit/main",
                    R"({"hash": "abc1230000000000000000000000000000000000"})");
    // Each case serves a one-entry listing where its walk starts.
    transport.serve(c.listing_url, page({{c.path, c.type}}));
    ASSERT_TRUE(fetch_error(c.url, c.message));
}

// skillsx/a begins with skills but not as a whole segment, so it lies outside the root skills;
// commit_link is neither a file nor a directory type.
INSTANTIATE_TEST_SUITE_P(
    Entries, CloudBadEntries,
    testing::Values(EntryCase{"https://bitbucket.org/team/repo", kSrc, "../x", "commit_file",
                              "repository response contains an unsafe path: ../x"},
                    EntryCase{"https://bitbucket.org/team/repo", kSrc, "a//b", "commit_directory",
                              "repository response contains an unsafe path: a//b"},
                    EntryCase{
                        "https://bitbucket.org/team/repo/src/main/skills", kSrc + "skills",
                        "skillsx/a", "commit_file",
                        "Bitbucket Cloud returned a path outside the requested repository root: "
                        "skillsx/a"},
                    EntryCase{"https://bitbucket.org/team/repo", kSrc, "link", "commit_link",
                              "unsupported Bitbucket Cloud source entry type: commit_link"}));

TEST_F(CloudClient, UnsafeLocationPathIsRefused) {
    // Built by hand: how far URL parsing resolves "%2E%2E" depends on the libcurl release.
    auto location =
        parse_repository_location("https://bitbucket.org/team/repo/src/main", std::nullopt);
    ASSERT_TRUE(location.has_value()) << location.error().message();
    // Set after parsing so the unresolved path reaches the fetch as written.
    location->path = "a/../b";
    auto snapshot = fetch_bitbucket_cloud_snapshot(*location, settings, transport);
    ASSERT_FALSE(snapshot.has_value());
    EXPECT_EQ(snapshot.error().message(), "repository response contains an unsafe path: a/../b");
}

TEST_F(CloudClient, FileLimitIsExactAndPassedToTransport) {
    transport.serve(kSrc, page({{"big", "commit_file"}}));
    // 10485760 bytes is accepted, and the same value goes to the transport as max_body_bytes.
    transport.serve(kSrc + "big", std::string(10485760, 'a'));
    auto snapshot = fetch("https://bitbucket.org/team/repo");
    ASSERT_TRUE(snapshot.has_value()) << snapshot.error().message();
    EXPECT_EQ(transport.requests.back().max_body_bytes, 10485760u);

    // One byte more imitates what a limited transport read returns, limit + 1 bytes, and it is
    // refused.
    transport.serve(kSrc + "big", std::string(10485761, 'a'));
    ASSERT_TRUE(fetch_error("https://bitbucket.org/team/repo",
                            "Bitbucket Cloud file big exceeds maximum 10485760 bytes"));
}

TEST_F(CloudClient, FileCountIsBounded) {
    std::vector<std::pair<std::string, std::string>> entries;
    // i runs from 0 to 100000, giving 100001 files, one over the limit.
    for (int i = 0; i <= 100000; ++i) entries.emplace_back("f" + std::to_string(i), "commit_file");
    transport.serve(kSrc, page(entries));
    // Every file download without its own response gets x.
    transport.fallback = "x";
    ASSERT_TRUE(fetch_error("https://bitbucket.org/team/repo",
                            "Bitbucket Cloud source tree exceeds maximum 100000 files"));
    // Metadata, commit and the listing, plus exactly 100000 downloads: the 100001st file is
    // refused before it is requested.
    EXPECT_EQ(transport.requests.size(), 3u + 100000u);
}

TEST_F(CloudClient, ListingsMustDecode) {
    // A missing values array, an entry without a type, a non-string next and non-JSON text all
    // give the same message.
    for (std::string body : {R"({"next": "x"})", R"({"values": [{"path": "a"}]})",
                             R"({"values": [], "next": 3})", "not json"}) {
        transport.serve(kSrc, body);
        ASSERT_TRUE(
            fetch_error("https://bitbucket.org/team/repo", "repository response is not valid JSON"))
            << body;
    }
}

TEST_F(CloudClient, ReturnedPathsAreEscapedInFileUrls) {
    // Two files whose names differ only after a "?": each must get its own content.
    transport.serve(kSrc, page({{"notes", "commit_file"},
                                {"notes?v=2.md", "commit_file"},
                                {"my file.md", "commit_file"}}));
    // Each file URL escapes ? as %3F and a space as %20, as api_url does.
    transport.serve(kSrc + "notes", "plain");
    transport.serve(kSrc + "notes%3Fv=2.md", "versioned");
    transport.serve(kSrc + "my%20file.md", "spaced");
    auto snapshot = fetch("https://bitbucket.org/team/repo");
    ASSERT_TRUE(snapshot.has_value()) << snapshot.error().message();
    EXPECT_EQ(snapshot->files,
              (std::map<std::string, std::string>{
                  {"my file.md", "spaced"}, {"notes", "plain"}, {"notes?v=2.md", "versioned"}}));
}

TEST_F(CloudClient, HashMustBeACommitId) {
    transport.serve(kRepo + "/commit/main", R"({"hash": "../../x"})");
    ASSERT_TRUE(fetch_error("https://bitbucket.org/team/repo",
                            "repository response contains an invalid commit id: ../../x"));
    // The hash is checked before any URL is built from it, so only metadata and commit are
    // requested.
    EXPECT_EQ(transport.requests.size(), 2u);
}

// Serves an endless chain of empty pages, each naming a new next page.
class EndlessPages : public FakeTransport {
  public:
    // Each listing under kSrc answers with an empty page whose next is ?page=N, N being the
    // requests so far, so every next URL is new and no repeat check fires. Other URLs fall back to
    // the registered responses.
    Result<std::string> get(const net::HttpRequest& request) override {
        if (!request.url.starts_with(kSrc)) return FakeTransport::get(request);
        requests.push_back(request);
        return page({}, kSrc + "?page=" + std::to_string(requests.size()));
    }
};

TEST_F(CloudClient, PaginationIsBounded) {
    EndlessPages endless;
    // Copies the fixture's responses so metadata and commit still resolve.
    endless.responses = transport.responses;
    auto location = parse_repository_location("https://bitbucket.org/team/repo", std::nullopt);
    auto snapshot = fetch_bitbucket_cloud_snapshot(*location, settings, endless);
    ASSERT_FALSE(snapshot.has_value());
    EXPECT_EQ(snapshot.error().message(),
              "Bitbucket Cloud source tree exceeds maximum 100000 pages");
    // Two requests before listing plus 100000 pages; the 100001st page is refused before it is
    // requested.
    EXPECT_EQ(endless.requests.size(), 2u + 100000u);
}

TEST_F(CloudClient, DirectoriesCountAgainstTheEntryLimit) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (int i = 0; i <= 100000; ++i)
        entries.emplace_back("d" + std::to_string(i), "commit_directory");
    // 100001 directories exceed the entry limit while the first listing is read.
    transport.serve(kSrc, page(entries));
    ASSERT_TRUE(fetch_error("https://bitbucket.org/team/repo",
                            "Bitbucket Cloud source tree exceeds maximum 100000 entries"));
    EXPECT_EQ(transport.requests.size(), 3u);  // no directory was listed
}

TEST_F(CloudClient, ServerTextInMessagesIsCut) {
    // The 1000-character type is cut to 200 characters plus an ellipsis in the message.
    std::string type(1000, 't');
    transport.serve(kSrc, page({{"a", type}}));
    ASSERT_TRUE(fetch_error(
        "https://bitbucket.org/team/repo",
        "unsupported Bitbucket Cloud source entry type: " + std::string(200, 't') + "\u2026"));
}

}  // namespace
}  // namespace mivora::providers
