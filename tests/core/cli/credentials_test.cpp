/*
 * Checks the credential helpers used by repository provider configuration. make_credential
 * validates and normalises a provider URL and its token. put_credential and remove_credential edit
 * Config::repositories.providers in place. Each editing test builds its list with with_credentials
 * and compares the whole resulting vector, so the order of entries is checked as well as their
 * content.
 */
#include <gtest/gtest.h>

#include "cli/configure.hpp"

namespace mivora::cli {
namespace {


TEST(MakeCredential, NormalisesTheUrlAndKeepsTheTokenAsTyped) {
    auto credential = make_credential(RepositoryProvider::BitbucketDataCenter,
                                      " https://Git.example/bitbucket/ ", "  tok en ");
    ASSERT_TRUE(credential) << credential.error().message();
    EXPECT_EQ(credential->provider, RepositoryProvider::BitbucketDataCenter);
    EXPECT_EQ(credential->url, "https://git.example/bitbucket");
    EXPECT_EQ(credential->token, "  tok en ");
}

TEST(MakeCredential, RefusesBadUrlsAndBlankTokens) {
    // Each case pairs a (URL, token) input with the exact error. A whitespace-only token counts as
    // empty, even though a valid token is stored untrimmed.
    const std::pair<std::pair<const char*, const char*>, const char*> cases[] = {
        {{"https://h", ""}, "repository token must not be empty"},
        {{"https://h", " \t\n"}, "repository token must not be empty"},
        {{"h", "t"}, "provider URL must be an absolute HTTP(S) URL"},
        // The URL is checked first.
        {{"h", ""}, "provider URL must be an absolute HTTP(S) URL"},
        {{"https://h?x=1", "t"},
         "provider URL must not contain credentials, a query, or a fragment"},
    };
    for (const auto& [input, message] : cases) {
        auto credential = make_credential(RepositoryProvider::GitHub, input.first, input.second);
        ASSERT_FALSE(credential) << input.first;
        EXPECT_EQ(credential.error().message(), message) << input.first;
    }
}

// Builds a Config whose only set part is the provider list, which is moved in.
Config with_credentials(std::vector<ProviderCredential> credentials) {
    Config config;
    config.repositories.providers = std::move(credentials);
    return config;
}

TEST(PutCredential, ReplacesSameProviderAndUrlAtTheEnd) {
    Config config = with_credentials({
        {RepositoryProvider::GitHub, "https://h", "old1"},
        {RepositoryProvider::BitbucketCloud, "https://h", "other provider"},
        {RepositoryProvider::GitHub, "https://h/x", "other url"},
        {RepositoryProvider::GitHub, "https://h", "old2"},
    });
    put_credential(config, {RepositoryProvider::GitHub, "https://h", "new"});
    EXPECT_EQ(config.repositories.providers,
              (std::vector<ProviderCredential>{
                  {RepositoryProvider::BitbucketCloud, "https://h", "other provider"},
                  {RepositoryProvider::GitHub, "https://h/x", "other url"},
                  {RepositoryProvider::GitHub, "https://h", "new"},
              }));
}

TEST(RemoveCredential, RemovesEveryMatchOfTheNormalisedUrl) {
    Config config = with_credentials({
        {RepositoryProvider::BitbucketDataCenter, "https://h/bb", "a"},
        {RepositoryProvider::GitHub, "https://h/bb", "keep"},
        {RepositoryProvider::BitbucketDataCenter, "https://h/bb", "b"},
    });
    ASSERT_TRUE(
        remove_credential(config, RepositoryProvider::BitbucketDataCenter, "https://H/bb/"));
    EXPECT_EQ(config.repositories.providers,
              (std::vector<ProviderCredential>{
                  {RepositoryProvider::GitHub, "https://h/bb", "keep"}}));
}

TEST(RemoveCredential, ReportsWhatWasNotFound) {
    Config config = with_credentials({{RepositoryProvider::GitHub, "https://h", "t"}});
    // The message names the provider in its dashed form and the normalised URL, with no trailing
    // slash.
    auto missing = remove_credential(config, RepositoryProvider::BitbucketCloud, "https://h/");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(),
              "repository provider configuration not found: bitbucket-cloud https://h");
    // A URL carrying user info fails validation before any lookup. The size check below shows that
    // neither failed call changed the list.
    auto bad = remove_credential(config, RepositoryProvider::GitHub, "https://u:p@h");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(),
              "provider URL must not contain credentials, a query, or a fragment");
    EXPECT_EQ(config.repositories.providers.size(), 1u);
}

}  // namespace
}  // namespace mivora::cli
