/*
 * Tests how tokens and request headers are chosen for each repository provider. find_token is
 * checked case by case in the order it must consult its sources. An explicit token comes first:
 * github_token serves only GitHub and repository_token serves only the Bitbucket providers, and
 * either counts even when empty. Next come stored credentials, matched by provider and base URL
 * with the last match winning. Last come the provider's environment variables, skipping empty or
 * non-UTF-8 values. Further tests cover set_explicit_token, the API base overrides and
 * provider_headers.
 */
#include "core/providers/credentials.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace mivora::providers {
namespace {

using namespace testing_support;
using P = RepositoryProvider;

// One row of the token table. The env pairs go into the settings' own environment, and an empty
// expected value means no token is found.
struct TokenCase {
    std::string name;
    P provider;
    std::string base_url;
    std::optional<std::string> github_token;
    std::optional<std::string> repository_token;
    std::vector<net::ProviderCredential> credentials;
    std::vector<std::pair<const char*, std::string>> env;
    std::optional<std::string> expected;
};

class FindsToken : public testing::TestWithParam<TokenCase> {};

TEST_P(FindsToken, InLookupOrder) {
    const auto& c = GetParam();
    net::ClientSettings settings;
    // find_token reads variables through settings.environment, which is filled here from the row
    // rather than taken from the process.
    for (const auto& [name, value] : c.env) settings.environment.set(name, value);
    settings.github_token = c.github_token;
    settings.repository_token = c.repository_token;
    settings.credentials = c.credentials;
    EXPECT_EQ(find_token(settings, c.provider, c.base_url), c.expected);
}

// Base URLs compared against each credential's base; kDc has a context path and a port.
const std::string kGh = "https://github.com";
const std::string kDc = "http://git.example:7990/bitbucket";

// Notable rows: an empty explicit repository_token still beats a stored credential. In
// "last_stored_wins" only "first" and "second" match both provider and URL, and the later one
// wins. A base ending in "//" still matches kDc. An https base does not match an http credential,
// so the lookup falls through to the environment. GitHub reads MIVORA_GITHUB_TOKEN, then
// GITHUB_TOKEN, then GH_TOKEN. Each Bitbucket provider reads only its own variable. The last
// argument names each instance after the row's name field.
INSTANTIATE_TEST_SUITE_P(
    Sources, FindsToken,
    testing::Values(
        TokenCase{"none", P::GitHub, kGh, {}, {}, {}, {}, {}},
        TokenCase{"explicit_github",
                  P::GitHub,
                  kGh,
                  "explicit",
                  "bb",
                  {{P::GitHub, kGh, "stored"}},
                  {{"GITHUB_TOKEN", "env"}},
                  "explicit"},
        TokenCase{"explicit_empty_still_wins",
                  P::BitbucketCloud,
                  "https://bitbucket.org",
                  {},
                  "",
                  {{P::BitbucketCloud, "https://bitbucket.org", "stored"}},
                  {},
                  ""},
        TokenCase{"repository_token_not_for_github", P::GitHub, kGh, {}, "bb", {}, {}, {}},
        TokenCase{"stored_beats_env",
                  P::GitHub,
                  kGh,
                  {},
                  {},
                  {{P::GitHub, kGh, "stored"}},
                  {{"GITHUB_TOKEN", "env"}},
                  "stored"},
        TokenCase{"last_stored_wins",
                  P::BitbucketDataCenter,
                  kDc,
                  {},
                  {},
                  {{P::BitbucketDataCenter, kDc, "first"},
                   {P::BitbucketCloud, kDc, "other-provider"},
                   {P::BitbucketDataCenter, kDc, "second"},
                   {P::BitbucketDataCenter, "http://other", "other-url"}},
                  {},
                  "second"},
        TokenCase{"trailing_slash_of_base_ignored",
                  P::BitbucketDataCenter,
                  kDc + "//",
                  {},
                  {},
                  {{P::BitbucketDataCenter, kDc, "stored"}},
                  {},
                  "stored"},
        TokenCase{"scheme_counts",
                  P::BitbucketDataCenter,
                  "https://git.example:7990/bitbucket",
                  {},
                  {},
                  {{P::BitbucketDataCenter, kDc, "stored"}},
                  {{"MIVORA_BITBUCKET_DATA_CENTER_TOKEN", "env"}},
                  "env"},
        TokenCase{"github_env_order",
                  P::GitHub,
                  kGh,
                  {},
                  {},
                  {},
                  {{"MIVORA_GITHUB_TOKEN", "m"}, {"GITHUB_TOKEN", "g"}, {"GH_TOKEN", "h"}},
                  "m"},
        TokenCase{"empty_env_skipped",
                  P::GitHub,
                  kGh,
                  {},
                  {},
                  {},
                  {{"MIVORA_GITHUB_TOKEN", ""}, {"GITHUB_TOKEN", "g"}},
                  "g"},
        TokenCase{"non_utf8_env_skipped",
                  P::GitHub,
                  kGh,
                  {},
                  {},
                  {},
                  {{"GITHUB_TOKEN", "\xff"}, {"GH_TOKEN", "h"}},
                  "h"},
        TokenCase{"cloud_env",
                  P::BitbucketCloud,
                  "https://bitbucket.org",
                  {},
                  {},
                  {},
                  {{"MIVORA_BITBUCKET_CLOUD_TOKEN", "c"}, {"GITHUB_TOKEN", "g"}},
                  "c"},
        TokenCase{"data_center_ignores_other_env",
                  P::BitbucketDataCenter,
                  kDc,
                  {},
                  {},
                  {},
                  {{"MIVORA_BITBUCKET_CLOUD_TOKEN", "c"}},
                  {}}),
    [](const auto& info) { return info.param.name; });

// set_explicit_token fills both explicit slots, so GitHub and both Bitbucket providers all resolve
// to "t".
TEST(ExplicitToken, FillsBothSlots) {
    net::ClientSettings settings;
    set_explicit_token(settings, "t");
    EXPECT_EQ(find_token(settings, P::GitHub, kGh), "t");
    EXPECT_EQ(find_token(settings, P::BitbucketCloud, "https://bitbucket.org"), "t");
    EXPECT_EQ(find_token(settings, P::BitbucketDataCenter, kDc), "t");
}

// Trailing slashes are removed from an override, so "gh//" becomes "gh", and an empty override
// falls back to the default.
TEST(ApiBase, DefaultsAndOverridesWithoutTrailingSlash) {
    Environment environment;
    EXPECT_EQ(github_api_base(environment), "https://api.github.com");
    EXPECT_EQ(bitbucket_cloud_api_base(environment), "https://api.bitbucket.org/2.0");
    environment.set("MIVORA_GITHUB_API_BASE_URL", "http://127.0.0.1:9/gh//");
    environment.set("MIVORA_BITBUCKET_CLOUD_API_BASE_URL", "");
    EXPECT_EQ(github_api_base(environment), "http://127.0.0.1:9/gh");
    EXPECT_EQ(bitbucket_cloud_api_base(environment), "https://api.bitbucket.org/2.0");
}

// HeaderList compares in order: accept, then user-agent, then authorization. The authorization
// header is added only when a token is given.
TEST(ProviderHeaders, PerProviderWithOptionalBearer) {
    EXPECT_EQ(provider_headers(P::GitHub, "t"),
              (net::HeaderList{{"accept", "application/vnd.github+json"},
                               {"user-agent", std::string(net::kUserAgent)},
                               {"authorization", "Bearer t"}}));
    EXPECT_EQ(provider_headers(P::BitbucketDataCenter, std::nullopt),
              (net::HeaderList{{"accept", "application/json"},
                               {"user-agent", std::string(net::kUserAgent)}}));
}

}  // namespace
}  // namespace mivora::providers
