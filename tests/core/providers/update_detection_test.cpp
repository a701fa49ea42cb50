/*
 * Checks how an installed repository skill is compared with the records its source offers.
 * repository_versions_match decides whether two records hold the same version.
 * available_repository_update applies that check to the first record with the same provider and
 * URL, and returns an update, no update, or an error.
 */
#include "core/providers/update_detection.hpp"

#include <gtest/gtest.h>

namespace mivora::providers {
namespace {

using P = RepositoryProvider;

// Builds a repository-sourced skill; an empty optional leaves provider, URL or commit unset.
skill::Skill record(std::optional<P> provider, std::optional<std::string> url,
                    std::optional<std::string> commit, std::string name = "lint") {
    skill::Skill skill;
    skill.name = std::move(name);
    skill.source = "repository";
    skill.repository_provider = provider;
    skill.repository_url = std::move(url);
    skill.repository_commit_sha = std::move(commit);
    return skill;
}

const std::string kUrl = "https://github.com/acme/s/tree/main/lint";

struct MatchCase {
    std::string name;
    skill::Skill installed;
    skill::Skill available;
    bool match;
};

class VersionsMatch : public testing::TestWithParam<MatchCase> {};

TEST_P(VersionsMatch, ByProviderUrlAndCommit) {
    EXPECT_EQ(repository_versions_match(GetParam().installed, GetParam().available),
              GetParam().match);
}

// Versions match only when provider, URL and commit are equal and a commit is present. URLs
// compare byte for byte, so a trailing slash differs. Two records that both lack provider and URL
// still match on commit.
INSTANTIATE_TEST_SUITE_P(
    Rules, VersionsMatch,
    testing::Values(
        MatchCase{"same", record(P::GitHub, kUrl, "abc"), record(P::GitHub, kUrl, "abc"), true},
        MatchCase{"commit_differs", record(P::GitHub, kUrl, "abc"), record(P::GitHub, kUrl, "abd"),
                  false},
        MatchCase{"no_commits", record(P::GitHub, kUrl, {}), record(P::GitHub, kUrl, {}), false},
        MatchCase{"installed_without_commit", record(P::GitHub, kUrl, {}),
                  record(P::GitHub, kUrl, "abc"), false},
        MatchCase{"provider_differs", record(P::GitHub, kUrl, "abc"),
                  record(P::BitbucketCloud, kUrl, "abc"), false},
        MatchCase{"both_without_provider_and_url", record({}, {}, "abc"), record({}, {}, "abc"),
                  true},
        MatchCase{"url_differs_by_byte", record(P::GitHub, kUrl, "abc"),
                  record(P::GitHub, kUrl + "/", "abc"), false}),
    [](const auto& info) { return info.param.name; });

TEST(AvailableUpdate, FirstMatchingRecordDecides) {
    auto installed = record(P::GitHub, kUrl, "abc");
    auto other = record(P::GitHub, "https://github.com/acme/s/tree/main/other", "zzz", "other");
    auto newer = record(P::GitHub, kUrl, "abd");
    newer.description = "first";
    auto same = record(P::GitHub, kUrl, "abc");

    // other has a different URL and is skipped. newer is the first record for kUrl and has a
    // different commit, so it is returned even though same follows it.
    auto update = available_repository_update(installed, {other, newer, same});
    ASSERT_TRUE(update.has_value());
    ASSERT_TRUE(update->has_value());
    EXPECT_EQ((*update)->description, "first");

    // With same first, its equal commit decides: the result holds no update.
    auto none = available_repository_update(installed, {other, same, newer});
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value());

    // An installed record without a commit does not match, so even same is offered as an update.
    auto pinned = record(P::GitHub, kUrl, {});
    auto offered = available_repository_update(pinned, {same});
    ASSERT_TRUE(offered.has_value());
    EXPECT_TRUE(offered->has_value());

    // No record for the installed URL, including an empty list, is an error rather than an empty
    // result.
    auto missing = available_repository_update(installed, {other});
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message(), "repository source not found");
    EXPECT_FALSE(available_repository_update(installed, {}).has_value());
}

}  // namespace
}  // namespace mivora::providers
