/*
 * Tests fetching a Bitbucket Data Center repository snapshot through a FakeTransport that serves
 * canned JSON and tar.gz responses by URL. A fetch with no ref first asks for the default branch,
 * then resolves the ref to a commit id through the commits endpoint, then downloads the archive at
 * that commit. A ref given in the URL skips the first request. The tests check the exact request
 * sequence, the headers, the archive size cap, how archive paths map to snapshot keys, and the
 * failures for oversized archives, bad commit ids, missing ids and unsafe entries.
 */
#include "core/providers/bitbucket_data_center.hpp"

#include <gtest/gtest.h>

#include "core/providers/credentials.hpp"
#include "test_support.hpp"

namespace mivora::providers {
namespace {

using namespace testing_support;

// The server URL carries a context path; every REST path below is built after it, not at the host
// root.
const std::string kServer = "http://127.0.0.1:7990/bitbucket";
const std::string kRepoApi = kServer + "/rest/api/latest/projects/SK/repos/tools";

// SetUp registers the responses for the default path through the fetch. Tests call serve again to
// add archives or, as with the commits response later, to swap in a different reply.
class DataCenterClient : public testing::Test {
  protected:
    FakeTransport transport;
    net::ClientSettings settings;

    void SetUp() override {
        transport.serve(kRepoApi + "/default-branch",
                        R"({"id": "refs/heads/main", "displayId": "main"})");
        transport.serve(kRepoApi + "/commits/refs/heads/main",
                        R"({"id": "c0ffee0000000000000000000000000000000000"})");
        transport.serve(kRepoApi + "/commits/v1",
                        R"({"id": "beef000000000000000000000000000000000000"})");
        // The archive wraps every entry in a top-level "tools/" folder and includes one file of
        // binary content next to the text document.
        transport.serve(
            kRepoApi + "/archive?at=c0ffee0000000000000000000000000000000000&format=tar.gz",
            tar_gz({file("tools/skills/review/SKILL.md", "# review"),
                    file("tools/bin/tool", std::string("\x7f"
                                                       "ELF\xff",
                                                       5))}));
    }

    // The provider is passed explicitly when parsing. A failed parse is recorded as a test failure
    // before the dereference.
    Result<RepositorySnapshot> fetch(const std::string& url) {
        auto location = parse_repository_location(url, RepositoryProvider::BitbucketDataCenter);
        EXPECT_TRUE(location.has_value()) << location.error().message();
        return fetch_bitbucket_data_center_snapshot(*location, settings, transport);
    }
};

TEST_F(DataCenterClient, WithoutRefAsksForDefaultBranchThenCommitThenArchive) {
    // The stored credential's base is exactly kServer, so the fetch finds it and every request
    // should carry the "stored" bearer header.
    settings.credentials = {{RepositoryProvider::BitbucketDataCenter, kServer, "stored"}};
    auto snapshot = fetch(kServer + "/projects/SK/repos/tools/browse/skills");
    ASSERT_TRUE(snapshot.has_value()) << snapshot.error().message();
    EXPECT_EQ(
        transport.urls(),
        (std::vector<std::string>{
            kRepoApi + "/default-branch", kRepoApi + "/commits/refs/heads/main",
            kRepoApi + "/archive?at=c0ffee0000000000000000000000000000000000&format=tar.gz"}));
    // The last request is the archive download; its cap 209715200 is 200 × 1048576, or 200 MiB.
    EXPECT_EQ(transport.requests.back().max_body_bytes, 209715200u);
    EXPECT_EQ(snapshot->source_ref, "refs/heads/main");
    EXPECT_EQ(snapshot->commit, "c0ffee0000000000000000000000000000000000");
    EXPECT_EQ(snapshot->files.size(), 2u);  // binary files are kept for this provider
    // The archive's top-level "tools/" folder is removed, so "tools/skills/review/SKILL.md"
    // becomes "skills/review/SKILL.md". The "skills" browse path does not filter files, since both
    // entries are kept.
    EXPECT_EQ(snapshot->files.at("skills/review/SKILL.md"), "# review");
    for (const auto& request : transport.requests) {
        EXPECT_EQ(request.headers,
                  provider_headers(RepositoryProvider::BitbucketDataCenter, "stored"));
    }
}

// With "?at=v1" the ref is resolved through commits/v1 straight away, and the snapshot reports the
// ref as given rather than a full refs/heads name.
TEST_F(DataCenterClient, WithRefSkipsDefaultBranch) {
    transport.serve(kRepoApi + "/archive?at=beef000000000000000000000000000000000000&format=tar.gz",
                    tar_gz({file("t/a", "a")}));
    auto snapshot = fetch(kServer + "/projects/SK/repos/tools?at=v1");
    ASSERT_TRUE(snapshot.has_value()) << snapshot.error().message();
    EXPECT_EQ(
        transport.urls(),
        (std::vector<std::string>{
            kRepoApi + "/commits/v1",
            kRepoApi + "/archive?at=beef000000000000000000000000000000000000&format=tar.gz"}));
    EXPECT_EQ(snapshot->source_ref, "v1");
}

// The body is 209715201 bytes, one past the cap, and is not gzip data at all. The error therefore
// has to come from the size check, and it reports the cap.
TEST_F(DataCenterClient, OversizedArchiveFailsBeforeDecompression) {
    transport.serve(kRepoApi + "/archive?at=c0ffee0000000000000000000000000000000000&format=tar.gz",
                    std::string(209715201, 'x'));
    auto snapshot = fetch(kServer + "/projects/SK/repos/tools");
    ASSERT_FALSE(snapshot.has_value());
    EXPECT_EQ(snapshot.error().message(),
              "Bitbucket Data Center archive exceeds maximum 209715200 bytes");
}

TEST_F(DataCenterClient, MissingIdAndUnsafeEntriesFail) {
    // A commit reply lacking "id" is reported with the same message as unparseable JSON.
    transport.serve(kRepoApi + "/commits/refs/heads/main", R"({"displayId": "x"})");
    auto missing = fetch(kServer + "/projects/SK/repos/tools");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message(), "repository response is not valid JSON");

    // After the "t/" folder is removed, the second entry becomes "../../etc/x". The whole fetch
    // fails even though "t/ok" is harmless.
    transport.serve(kRepoApi + "/archive?at=beef000000000000000000000000000000000000&format=tar.gz",
                    tar_gz({file("t/ok", "1"), file("t/../../etc/x", "2")}));
    auto unsafe = fetch(kServer + "/projects/SK/repos/tools?at=v1");
    ASSERT_FALSE(unsafe.has_value());
    EXPECT_EQ(unsafe.error().message(), "repository response contains an unsafe path: ../../etc/x");
}

TEST_F(DataCenterClient, PiecesAreEscapedAndIdsChecked) {
    // The ref reaches the request path percent-encoded as v%231, never as a raw '#' that would
    // begin a URL fragment.
    transport.serve(kRepoApi + "/commits/v%231", R"({"id": "not-a-commit"})");
    auto snapshot = fetch(kServer + "/projects/SK/repos/tools?at=v%231");
    ASSERT_FALSE(snapshot.has_value());
    EXPECT_EQ(snapshot.error().message(),
              "repository response contains an invalid commit id: not-a-commit");
    // The invalid id stops the fetch after the commits request, so no archive is requested.
    EXPECT_EQ(transport.urls(), (std::vector<std::string>{kRepoApi + "/commits/v%231"}));
}

}  // namespace
}  // namespace mivora::providers
