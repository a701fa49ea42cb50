#include "core/providers/location.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace mivora::providers {
namespace {

using P = RepositoryProvider;

struct LocationCase {
    std::string url;
    std::optional<P> provider;
    P expected_provider;
    std::string base_url;
    std::string namespace_;
    std::string repo;
    std::string path;
    std::optional<std::string> ref;
};

class ParsesLocation : public testing::TestWithParam<LocationCase> {};

TEST_P(ParsesLocation, IntoRecord) {
    const auto& c = GetParam();
    auto location = parse_repository_location(c.url, c.provider);
    ASSERT_TRUE(location.has_value()) << location.error().message();
    EXPECT_EQ(location->provider, c.expected_provider);
    EXPECT_EQ(location->base_url, c.base_url);
    EXPECT_EQ(location->namespace_, c.namespace_);
    EXPECT_EQ(location->repo, c.repo);
    EXPECT_EQ(location->path, c.path);
    EXPECT_EQ(location->ref, c.ref);
    EXPECT_EQ(location->url, c.url);
}

INSTANTIATE_TEST_SUITE_P(
    Grammars, ParsesLocation,
    testing::Values(
        LocationCase{"https://github.com/acme/skills",
                     {},
                     P::GitHub,
                     "https://github.com",
                     "acme",
                     "skills",
                     ".",
                     {}},
        LocationCase{"https://github.com/acme/skills/tree/main/tools/lint", P::GitHub, P::GitHub,
                     "https://github.com", "acme", "skills", "tools/lint", "main"},
        LocationCase{"http://GitHub.COM//acme//skills.git/tree/v1/?x=1#frag",
                     {},
                     P::GitHub,
                     "https://github.com",
                     "acme",
                     "skills.git",
                     ".",
                     "v1"},
        LocationCase{"https://github.com/acme/my%20skills/tree/feature/x/y",
                     {},
                     P::GitHub,
                     "https://github.com",
                     "acme",
                     "my skills",
                     "x/y",
                     "feature"},
        LocationCase{"https://github.com/acme/s/tree/a%2Fb/c",
                     {},
                     P::GitHub,
                     "https://github.com",
                     "acme",
                     "s",
                     "c",
                     "a/b"},
        LocationCase{"https://github.com/acme/s/tree/main/%FF",
                     {},
                     P::GitHub,
                     "https://github.com",
                     "acme",
                     "s",
                     "\xEF\xBF\xBD",
                     "main"},
        LocationCase{"https://bitbucket.org/team/repo",
                     {},
                     P::BitbucketCloud,
                     "https://bitbucket.org",
                     "team",
                     "repo",
                     ".",
                     {}},
        LocationCase{"https://bitbucket.org/team/repo/src/main/skills/a/", P::BitbucketCloud,
                     P::BitbucketCloud, "https://bitbucket.org", "team", "repo", "skills/a",
                     "main"},
        LocationCase{"https://bitbucket.org/team/repo/src/dev",
                     {},
                     P::BitbucketCloud,
                     "https://bitbucket.org",
                     "team",
                     "repo",
                     ".",
                     "dev"},
        LocationCase{"https://git.example.com:8443/bitbucket/projects/SK/repos/tools/browse/"
                     "skills/review?at=refs%2Fheads%2Fmain",
                     P::BitbucketDataCenter, P::BitbucketDataCenter,
                     "https://git.example.com:8443/bitbucket", "SK", "tools", "skills/review",
                     "refs/heads/main"},
        LocationCase{"http://Host.Example/projects/A/repos/b",
                     P::BitbucketDataCenter,
                     P::BitbucketDataCenter,
                     "http://host.example",
                     "A",
                     "b",
                     ".",
                     {}},
        LocationCase{"http://h/projects/A/repos/b/browse?path=my+skills%2Fx&at=v1&path=z&at=v2",
                     P::BitbucketDataCenter, P::BitbucketDataCenter, "http://h", "A", "b",
                     "my skills/x", "v1"},
        LocationCase{"http://h/a/b/projects/A/repos/b/browse/?flag&at", P::BitbucketDataCenter,
                     P::BitbucketDataCenter, "http://h/a/b", "A", "b", ".", ""},
        LocationCase{"https://github.example/projects/P/repos/r",
                     P::BitbucketDataCenter,
                     P::BitbucketDataCenter,
                     "https://github.example",
                     "P",
                     "r",
                     ".",
                     {}}));

struct FailureCase {
    std::string url;
    std::optional<P> provider;
    std::string message;
};

class RejectsLocation : public testing::TestWithParam<FailureCase> {};

TEST_P(RejectsLocation, WithMessage) {
    const auto& c = GetParam();
    auto location = parse_repository_location(c.url, c.provider);
    ASSERT_FALSE(location.has_value()) << location->path;
    EXPECT_EQ(location.error().message(), c.message);
}

const std::string kGitHubShapes =
    "skill URLs must look like https://github.com/<owner>/<repo> or "
    "https://github.com/<owner>/<repo>/tree/<ref>/<path>";
const std::string kCloudShapes =
    "Bitbucket Cloud skill URLs must look like https://bitbucket.org/<workspace>/<repo> or "
    "https://bitbucket.org/<workspace>/<repo>/src/<ref>/<path>";
const std::string kDcShape =
    "Bitbucket Data Center URLs must include /projects/<project>/repos/<repo>";

INSTANTIATE_TEST_SUITE_P(
    Grammars, RejectsLocation,
    testing::Values(
        FailureCase{"https://github.com/acme", {}, "GitHub " + kGitHubShapes},
        FailureCase{"https://github.com/acme/skills/blob/main/x", {}, "github " + kGitHubShapes},
        FailureCase{"https://github.com/acme/skills/tree",
                    {},
                    "github tree URLs must include a ref like "
                    "https://github.com/<owner>/<repo>/tree/<ref>"},
        FailureCase{"https://github.com/acme/skills/tree/",
                    {},
                    "github tree URLs must include a ref like "
                    "https://github.com/<owner>/<repo>/tree/<ref>"},
        FailureCase{"https://github.com/acme/skills", P::BitbucketCloud,
                    "repository URL host does not match explicit provider bitbucket-cloud"},
        FailureCase{"https://bitbucket.org/a/b", P::BitbucketDataCenter,
                    "repository URL host does not match explicit provider bitbucket-data-center"},
        FailureCase{"https://www.github.com/a/b", P::GitHub,
                    "unsupported GitHub URL host: www.github.com"},
        FailureCase{"https://Git.Example/a/b", P::BitbucketCloud,
                    "unsupported Bitbucket Cloud URL host: git.example"},
        FailureCase{"https://git.example/projects/A/repos/b",
                    {},
                    "could not detect repository provider; pass --provider "
                    "bitbucket-data-center for a self-hosted Bitbucket URL"},
        FailureCase{"https://bitbucket.org/team", {}, kCloudShapes},
        FailureCase{"https://bitbucket.org/team/repo/commits/x", {}, kCloudShapes},
        FailureCase{"https://bitbucket.org/team/repo/src",
                    {},
                    "Bitbucket Cloud source URLs must include a ref like "
                    "https://bitbucket.org/<workspace>/<repo>/src/<ref>"},
        FailureCase{"ftp://h/projects/A/repos/b", P::BitbucketDataCenter,
                    "Bitbucket Data Center URLs must use http or https"},
        FailureCase{"https://h/projects/A/repos", P::BitbucketDataCenter, kDcShape},
        FailureCase{"https://h/projects/A/branches/b", P::BitbucketDataCenter, kDcShape},
        FailureCase{"https://h/scm/A/b", P::BitbucketDataCenter, kDcShape},
        FailureCase{"https://h/projects/A/repos/b/commits", P::BitbucketDataCenter,
                    "Bitbucket Data Center skill URLs must end at the repository or "
                    "/browse/<path>"},
        FailureCase{"https://h/projects/A/repos/b/browse/skills?path=skills",
                    P::BitbucketDataCenter,
                    "Bitbucket Data Center skill URL cannot specify both a browse path and "
                    "path query"}));

TEST(ParseLocation, BareBrowseWithPathQueryTakesQueryPath) {
    auto location = parse_repository_location("https://h/projects/A/repos/b/browse?path=skills",
                                              P::BitbucketDataCenter);
    ASSERT_TRUE(location.has_value());
    EXPECT_EQ(location->path, "skills");
}

TEST(ParseLocation, UnparsableUrlReportsParserMessage) {
    auto location = parse_repository_location("not a url", std::nullopt);
    ASSERT_FALSE(location.has_value());
    EXPECT_FALSE(location.error().message().empty());
}

struct SourceUrlCase {
    std::string url;
    std::optional<P> provider;
    std::string directory;
    std::string expected;
};

class RendersSourceUrl : public testing::TestWithParam<SourceUrlCase> {};

TEST_P(RendersSourceUrl, ForDirectory) {
    const auto& c = GetParam();
    auto location = parse_repository_location(c.url, c.provider);
    ASSERT_TRUE(location.has_value());
    EXPECT_EQ(skill_source_url(*location, "main", c.directory), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Providers, RendersSourceUrl,
    testing::Values(
        SourceUrlCase{"https://github.com/acme/s/tree/x/y", {}, ".", "https://github.com/acme/s"},
        SourceUrlCase{"https://github.com/acme/s",
                      {},
                      "tools/lint",
                      "https://github.com/acme/s/tree/main/tools/lint"},
        SourceUrlCase{"https://bitbucket.org/w/r", {}, ".", "https://bitbucket.org/w/r"},
        SourceUrlCase{
            "https://bitbucket.org/w/r", {}, "a b", "https://bitbucket.org/w/r/src/main/a b"},
        SourceUrlCase{"http://h:7990/ctx/projects/K/repos/r", P::BitbucketDataCenter, ".",
                      "http://h:7990/ctx/projects/K/repos/r?at=main"},
        SourceUrlCase{"http://h/projects/K/repos/r", P::BitbucketDataCenter, "s/x",
                      "http://h/projects/K/repos/r/browse/s/x?at=main"}));

TEST(SkillSourceUrl, ParsesBackToSameDirectory) {
    for (auto url : {"https://github.com/acme/s", "https://bitbucket.org/w/r"}) {
        auto location = parse_repository_location(url, std::nullopt);
        ASSERT_TRUE(location.has_value());
        auto again = parse_repository_location(skill_source_url(*location, "dev", "a/b"), {});
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(again->path, "a/b");
        EXPECT_EQ(again->ref, "dev");
    }
}

}  // namespace
}  // namespace mivora::providers
