/*
 * Exercises build_update_requests, which turns directory listings of installed skills into
 * UpdateRequest variants: an ImmediateResult when the outcome is known without network use, a
 * RepositoryRequest per repository location and ref shared across directories, and a
 * DependencyRequest per directory. The helpers build skills whose source, provider and URL decide
 * which variant they land in. The last test checks that UpdateKeyLess orders keys by directory
 * path components before skill name.
 */
#include "core/updates/requests.hpp"

#include <gtest/gtest.h>

namespace mivora::updates {
namespace {

using P = RepositoryProvider;

// Path is "/skills/" plus the name. With the default source and no provider or URL, the skill
// claims repository provenance but has nothing to check, so it becomes an immediate result.
skill::Skill installed(std::string name, std::string source = "repository",
                       std::optional<P> provider = std::nullopt,
                       std::optional<std::string> url = std::nullopt) {
    skill::Skill skill;
    skill.name = name;
    skill.path = "/skills/" + name;
    skill.source = std::move(source);
    skill.repository_provider = provider;
    skill.repository_url = std::move(url);
    return skill;
}

skill::Skill from_github(std::string name, std::string url) {
    return installed(std::move(name), "repository", P::GitHub, std::move(url));
}

// A dependency-sourced skill with a package name. It goes into its directory's DependencyRequest
// rather than a repository group.
skill::Skill dependency(std::string name) {
    skill::Skill skill = installed(std::move(name), "dependency");
    skill.package_name = "pkg";
    return skill;
}

DirectoryListing directory(std::string path, std::vector<skill::Skill> skills) {
    return {std::move(path), {std::move(skills), {}}};
}

// Null when the request holds another alternative, so tests assert on it before dereferencing.
const ImmediateResult* immediate(const UpdateRequest& request) {
    return std::get_if<ImmediateResult>(&request);
}

struct ImmediateCase {
    std::string name;
    skill::Skill skill;
    std::optional<std::string> message;  // nothing: the skill gets no key at all
};

class ImmediateResults : public testing::TestWithParam<ImmediateCase> {};

// A case with no message must produce no request at all. Any other case must give exactly one
// ImmediateResult keyed by the directory and skill name.
TEST_P(ImmediateResults, KnownBeforeAnyNetworkUse) {
    auto requests = build_update_requests({directory("/d", {GetParam().skill})});
    if (!GetParam().message) {
        EXPECT_TRUE(requests.empty());
        return;
    }
    ASSERT_EQ(requests.size(), 1u);
    ASSERT_NE(immediate(requests[0]), nullptr);
    EXPECT_EQ(immediate(requests[0])->message, *GetParam().message);
    EXPECT_EQ(immediate(requests[0])->key, (UpdateKey{"/d", GetParam().skill.name}));
}

// An unknown source with neither provider nor URL is dropped. Once a provider is set, an unknown
// source gets the same missing-URL result as a repository source, while a URL alone reports the
// missing provider. The last argument names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Provenance, ImmediateResults,
    testing::Values(
        ImmediateCase{"unknown_without_metadata", installed("a", "unknown"), std::nullopt},
        ImmediateCase{"repository_without_provider_and_url", installed("a"),
                      "repository update metadata is missing"},
        ImmediateCase{"provider_without_url", installed("a", "repository", P::GitHub),
                      "repository URL is missing"},
        ImmediateCase{"unknown_source_with_provider", installed("a", "unknown", P::GitHub),
                      "repository URL is missing"},
        ImmediateCase{"url_without_provider",
                      installed("a", "repository", std::nullopt, "https://github.com/acme/s"),
                      "repository provider is missing"}),
    [](const auto& info) { return info.param.name; });

// An owner without a repository segment fails to parse. The expected text is taken from the parser
// so the test follows its wording.
TEST(BuildRequests, UnparsableUrlCarriesTheParserMessage) {
    auto skill = from_github("a", "https://github.com/acme");
    auto expected = providers::parse_repository_location(*skill.repository_url, P::GitHub);
    ASSERT_FALSE(expected.has_value());

    auto requests = build_update_requests({directory("/d", {skill})});
    ASSERT_EQ(requests.size(), 1u);
    ASSERT_NE(immediate(requests[0]), nullptr);
    EXPECT_EQ(immediate(requests[0])->message, expected.error().message());
}

// lint and docs share acme/s at main and join one request even from different directories; the v1
// ref splits off, and the zeta owner gets its own.
TEST(BuildRequests, OneRequestPerRepositoryAndRef) {
    auto lint = from_github("lint", "https://github.com/acme/s/tree/main/skills/lint");
    auto docs = from_github("docs", "https://github.com/acme/s/tree/main/skills/docs");
    auto pinned = from_github("old", "https://github.com/acme/s/tree/v1/skills/lint");
    auto other = from_github("x", "https://github.com/zeta/s/tree/main/x");

    // Two directories: the same repository's skills join across them.
    auto requests =
        build_update_requests({directory("/one", {lint, other}), directory("/two", {docs, pinned})});
    // The expected order puts acme's v1 request before zeta's, although zeta's skill is listed
    // earlier.
    ASSERT_EQ(requests.size(), 3u);
    const auto* main = std::get_if<RepositoryRequest>(&requests[0]);
    const auto* v1 = std::get_if<RepositoryRequest>(&requests[1]);
    const auto* zeta = std::get_if<RepositoryRequest>(&requests[2]);
    ASSERT_TRUE(main && v1 && zeta);

    EXPECT_EQ(main->location.ref, "main");
    // The grouped request points at the repository root, not at either skill's subpath.
    EXPECT_EQ(main->location.path, ".");
    ASSERT_EQ(main->skills.size(), 2u);
    EXPECT_EQ(main->skills[0].key, (UpdateKey{"/one", "lint"}));
    EXPECT_EQ(main->skills[1].key, (UpdateKey{"/two", "docs"}));

    EXPECT_EQ(v1->location.ref, "v1");
    EXPECT_EQ(zeta->location.namespace_, "zeta");
}

// In /one, the metadata-less b yields an immediate result first, and a and c share one
// DependencyRequest. /empty yields nothing, and the repository request for r follows both
// dependency requests.
TEST(BuildRequests, DependencyRequestPerDirectoryAfterItsImmediateResults) {
    auto requests = build_update_requests(
        {directory("/one", {dependency("a"), installed("b"), dependency("c")}),
         directory("/empty", {}),
         directory("/two", {from_github("r", "https://github.com/acme/s"), dependency("d")})});
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_NE(immediate(requests[0]), nullptr);
    const auto* one = std::get_if<DependencyRequest>(&requests[1]);
    const auto* two = std::get_if<DependencyRequest>(&requests[2]);
    ASSERT_TRUE(one && two);
    EXPECT_EQ(one->directory, "/one");
    ASSERT_EQ(one->skills.size(), 2u);
    EXPECT_EQ(one->skills[1].key, (UpdateKey{"/one", "c"}));
    EXPECT_EQ(two->directory, "/two");
    EXPECT_TRUE(std::holds_alternative<RepositoryRequest>(requests[3]));
}

TEST(BuildRequests, InvalidEntriesAreSkipped) {
    DirectoryListing listing = directory("/d", {});
    listing.listing.invalid.push_back({"broken", "/d/broken", "no SKILL.md"});
    EXPECT_TRUE(build_update_requests({listing}).empty());
}

// a and b name the same directory once the doubled slash is ignored, so neither is less; equal
// directories fall back to comparing the name.
TEST(UpdateKeys, DirectoriesCompareAsPaths) {
    UpdateKeyLess less;
    UpdateKey a{"/x//skills", "n"}, b{"/x/skills", "n"}, c{"/x/skills", "o"};
    EXPECT_FALSE(less(a, b));
    EXPECT_FALSE(less(b, a));
    EXPECT_TRUE(less(b, c));
    // Component order, not byte order: "/x/a-b" sorts after "/x/a/b".
    EXPECT_TRUE(less({"/x/a/b", "z"}, {"/x/a-b", "a"}));
}

}  // namespace
}  // namespace mivora::updates
