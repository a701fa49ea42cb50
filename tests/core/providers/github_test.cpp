#include "core/providers/github.hpp"

#include <gtest/gtest.h>

#include "core/providers/credentials.hpp"
#include "test_support.hpp"

namespace mivora::providers {
namespace {

using namespace testing_support;

const std::string kApi = "http://127.0.0.1:1/api";
const std::string kRepo = kApi + "/repos/acme/skills";
const std::string kSha = "0123456789abcdef0123456789abcdef01234567";

class GitHubClient : public testing::Test {
  protected:
    FakeTransport transport;
    net::ClientSettings settings = settings_with({{"MIVORA_GITHUB_API_BASE_URL", kApi + "/"}});

    void SetUp() override {
        transport.serve(kRepo, R"({"default_branch": "trunk", "name": "skills"})");
        transport.serve(kRepo + "/commits/trunk", R"({"sha": ")" + kSha + R"("})");
        transport.serve(kRepo + "/commits/main", R"({"sha": ")" + kSha + R"("})");
        transport.serve(
            kRepo + "/tarball/" + kSha,
            tar_gz({directory("acme-skills-1a2b3c4/"),
                    file("acme-skills-1a2b3c4/review/SKILL.md", "# review"),
                    file("acme-skills-1a2b3c4/review/assets/logo.png",
                         std::string("\x89PNG\r\n\x1a\n\xff", 9)),
                    symlink("acme-skills-1a2b3c4/lint/SKILL.md", "../review/SKILL.md")}));
    }

    Result<RepositorySnapshot> fetch(const std::string& url) {
        auto location = parse_repository_location(url, std::nullopt);
        EXPECT_TRUE(location.has_value());
        return fetch_github_snapshot(*location, settings, transport);
    }
};

TEST_F(GitHubClient, DefaultBranchTakesThreeRequestsAndKeepsTextFiles) {
    auto snapshot = fetch("https://github.com/acme/skills");
    ASSERT_TRUE(snapshot.has_value()) << snapshot.error().message();
    EXPECT_EQ(transport.urls(), (std::vector<std::string>{kRepo, kRepo + "/commits/trunk",
                                                          kRepo + "/tarball/" + kSha}));
    EXPECT_EQ(snapshot->source_ref, "trunk");
    EXPECT_EQ(snapshot->commit, kSha);
    EXPECT_EQ(snapshot->files,
              (std::map<std::string, std::string>{{"review/SKILL.md", "# review"}}));
    for (const auto& request : transport.requests) {
        EXPECT_EQ(request.headers, provider_headers(RepositoryProvider::GitHub, std::nullopt));
    }
}

struct RefCase {
    std::string ref;
    bool commit_request;
};

class GitHubRefs : public GitHubClient, public testing::WithParamInterface<RefCase> {};

TEST_P(GitHubRefs, CommitRequestOnlyForNonCommitRefs) {
    const auto& c = GetParam();
    transport.serve(kRepo + "/commits/" + c.ref, R"({"sha": ")" + kSha + R"("})");
    transport.serve(kRepo + "/tarball/" + c.ref, tar_gz({file("top/a.md", "a")}));
    auto snapshot = fetch("https://github.com/acme/skills/tree/" + c.ref + "/review");
    ASSERT_TRUE(snapshot.has_value()) << snapshot.error().message();
    std::vector<std::string> expected;
    if (c.commit_request) expected.push_back(kRepo + "/commits/" + c.ref);
    expected.push_back(kRepo + "/tarball/" + (c.commit_request ? kSha : c.ref));
    EXPECT_EQ(transport.urls(), expected);
    EXPECT_EQ(snapshot->source_ref, c.ref);
}

INSTANTIATE_TEST_SUITE_P(Refs, GitHubRefs,
                         testing::Values(RefCase{"main", true}, RefCase{kSha, false},
                                         RefCase{"ABCDEF0123456789ABCDEF0123456789ABCDEF01", false},
                                         RefCase{kSha.substr(0, 39), true},
                                         RefCase{kSha + "0", true},
                                         RefCase{kSha.substr(0, 39) + "g", true}));

TEST_F(GitHubClient, SendsTokenFromLookup) {
    settings.environment.set("GH_TOKEN", "from-env");
    ASSERT_TRUE(fetch("https://github.com/acme/skills/tree/main").has_value());
    for (const auto& request : transport.requests) {
        EXPECT_EQ(request.headers, provider_headers(RepositoryProvider::GitHub, "from-env"));
    }
}

struct BadBodyCase {
    std::string body;
    std::string cause;
};

class GitHubBadBodies : public GitHubClient, public testing::WithParamInterface<BadBodyCase> {};

TEST_P(GitHubBadBodies, AreInvalidJson) {
    transport.serve(kRepo, GetParam().body);
    auto snapshot = fetch("https://github.com/acme/skills");
    ASSERT_FALSE(snapshot.has_value());
    EXPECT_EQ(snapshot.error().message(), "repository response is not valid JSON");
    ASSERT_NE(snapshot.error().cause(), nullptr);
    EXPECT_EQ(snapshot.error().cause()->message(), GetParam().cause);
    EXPECT_EQ(transport.requests.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, GitHubBadBodies,
    testing::Values(BadBodyCase{R"({"name": "skills"})", "missing field `default_branch`"},
                    BadBodyCase{R"({"default_branch": "a", "default_branch": "b"})",
                                "duplicate field `default_branch`"},
                    BadBodyCase{R"({"default_branch": 7})",
                                "invalid type: number for `default_branch`, expected a string"},
                    BadBodyCase{"<html>rate limited</html>", "expected a JSON document"},
                    BadBodyCase{R"(["default_branch"])", "invalid type: array, expected a map"}));

TEST_F(GitHubClient, TransportAndArchiveFailuresEndTheFetch) {
    transport.responses.erase(kRepo + "/commits/main");
    auto missing = fetch("https://github.com/acme/skills/tree/main");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message(), "HTTP status 404 for URL " + kRepo + "/commits/main");

    transport.serve(kRepo + "/tarball/" + kSha, "\x1f\x8b truncated");
    auto corrupt = fetch("https://github.com/acme/skills");
    ASSERT_FALSE(corrupt.has_value());
    EXPECT_NE(corrupt.error().message(), "");
}

TEST_F(GitHubClient, RefIsOneEscapedPieceOfTheUrl) {
    transport.serve(kRepo + "/commits/feat%3Fx", R"({"sha": ")" + kSha + R"("})");
    ASSERT_TRUE(fetch("https://github.com/acme/skills/tree/feat%3Fx").has_value());
    EXPECT_EQ(transport.urls().front(), kRepo + "/commits/feat%3Fx");
}

TEST_F(GitHubClient, CommitIdsFromResponsesMustBeHex) {
    const std::string sha256(64, 'a');
    transport.serve(kRepo + "/commits/trunk", R"({"sha": ")" + sha256 + R"("})");
    transport.serve(kRepo + "/tarball/" + sha256, tar_gz({file("top/a.md", "a")}));
    auto snapshot = fetch("https://github.com/acme/skills");
    ASSERT_TRUE(snapshot.has_value()) << snapshot.error().message();
    EXPECT_EQ(snapshot->commit, sha256);

    for (const std::string& sha :
         std::vector<std::string>{"../../../evil", "abc", std::string(40, 'g'), kSha + "?x=1"}) {
        transport.requests.clear();
        transport.serve(kRepo + "/commits/trunk", R"({"sha": ")" + sha + R"("})");
        auto refused = fetch("https://github.com/acme/skills");
        ASSERT_FALSE(refused.has_value()) << sha;
        EXPECT_EQ(refused.error().message(),
                  "repository response contains an invalid commit id: " + sha);
        EXPECT_EQ(transport.requests.size(), 2u);  // no archive request
    }
}

TEST_F(GitHubClient, BodiesAreReadUpToTheirLimits) {
    ASSERT_TRUE(fetch("https://github.com/acme/skills").has_value());
    ASSERT_EQ(transport.requests.size(), 3u);
    EXPECT_EQ(transport.requests[0].max_body_bytes, 16777216u);
    EXPECT_EQ(transport.requests[1].max_body_bytes, 16777216u);
    EXPECT_EQ(transport.requests[2].max_body_bytes, 524288000u);

    transport.serve(kRepo, R"({"default_branch": ")" + std::string(16777216, 'b') + R"("})");
    auto oversized = fetch("https://github.com/acme/skills");
    ASSERT_FALSE(oversized.has_value());
    EXPECT_EQ(oversized.error().message(), "response body exceeds maximum 16777216 bytes");
}

}  // namespace
}  // namespace mivora::providers
