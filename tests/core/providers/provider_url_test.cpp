#include "core/providers/provider_url.hpp"

#include <gtest/gtest.h>

namespace mivora::providers {
namespace {

struct UrlCase {
    std::string input;
    std::string expected;  // the normalised URL, or the error message
    bool ok;
};

class NormaliseProviderUrl : public testing::TestWithParam<UrlCase> {};

TEST_P(NormaliseProviderUrl, GivesTheStoredForm) {
    const auto& c = GetParam();
    auto result = normalise_provider_url(c.input);
    if (c.ok) {
        ASSERT_TRUE(result) << c.input << ": " << result.error().message();
        EXPECT_EQ(*result, c.expected) << c.input;
    } else {
        ASSERT_FALSE(result) << c.input << " gave " << *result;
        EXPECT_EQ(result.error().message(), c.expected) << c.input;
    }
}

const char kNotAbsolute[] = "provider URL must be an absolute HTTP(S) URL";
const char kExtras[] = "provider URL must not contain credentials, a query, or a fragment";

INSTANTIATE_TEST_SUITE_P(
    Cases, NormaliseProviderUrl,
    testing::Values(
        UrlCase{"https://git.example/bitbucket/", "https://git.example/bitbucket", true},
        UrlCase{"https://git.example/bitbucket", "https://git.example/bitbucket", true},
        UrlCase{"https://git.example/", "https://git.example", true},
        UrlCase{"https://git.example", "https://git.example", true},
        UrlCase{"  http://git.example:7990/a//  ", "http://git.example:7990/a", true},
        UrlCase{"https://Git.EXAMPLE/Path", "https://git.example/Path", true},
        UrlCase{"HTTPS://git.example", "https://git.example", true},
        UrlCase{"https://git.example:443/x", "https://git.example/x", true},
        UrlCase{"https://git.example/a/../b/", "https://git.example/b", true},
        UrlCase{"http://127.0.0.1:8080/", "http://127.0.0.1:8080", true},
        UrlCase{"https://[::1]:8443/x/", "https://[::1]:8443/x", true},
        UrlCase{"", kNotAbsolute, false},
        UrlCase{"   ", kNotAbsolute, false},
        UrlCase{"git.example/bitbucket", kNotAbsolute, false},
        UrlCase{"/bitbucket", kNotAbsolute, false},
        UrlCase{"ftp://git.example/x", kNotAbsolute, false},
        UrlCase{"file:///etc/passwd", kNotAbsolute, false},
        UrlCase{"https://git.example:99999/", kNotAbsolute, false},
        UrlCase{"https://git.example/a b", kNotAbsolute, false},
        UrlCase{"https://user:pass@git.example/", kExtras, false},
        UrlCase{"https://user@git.example/", kExtras, false},
        UrlCase{"https://git.example/?a=1", kExtras, false},
        UrlCase{"https://git.example/x#top", kExtras, false}));

TEST(NormaliseProviderUrl, KeepsTheParserMessageOnlyAsCause) {
    auto result = normalise_provider_url("not a url");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), kNotAbsolute);
    ASSERT_NE(result.error().cause(), nullptr);
    EXPECT_FALSE(result.error().cause()->message().empty());
}

}  // namespace
}  // namespace mivora::providers
