/*
 * Checks three text helpers: api_url appends percent-encoded path segments to a base,
 * url_with_query adds encoded key=value pairs, and server_text shortens long text for messages.
 * The parameterized cases fix which characters a segment keeps literal and which it escapes.
 */
#include "core/net/url_text.hpp"

#include <gtest/gtest.h>

#include "core/net/server_text.hpp"

namespace mivora::net {
namespace {

struct ApiUrlCase {
    std::string piece;
    std::string expected;  // what follows "http://h/api/commits/"
};

class ApiUrl : public testing::TestWithParam<ApiUrlCase> {};

// Slashes inside a piece stay separators, while the dot-only segments . and .. become %2E forms so
// they cannot act as relative steps; dots inside a longer segment such as v1..2 stay as they are.
TEST_P(ApiUrl, EncodesEverySegmentAsPchar) {
    EXPECT_EQ(api_url("http://h/api", {"commits", GetParam().piece}),
              "http://h/api/commits/" + GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, ApiUrl,
    testing::Values(ApiUrlCase{"main", "main"}, ApiUrlCase{"refs/heads/main", "refs/heads/main"},
                    ApiUrlCase{"feat?x", "feat%3Fx"}, ApiUrlCase{"notes?v=2.md", "notes%3Fv=2.md"},
                    ApiUrlCase{"my file.md", "my%20file.md"}, ApiUrlCase{"a#b", "a%23b"},
                    ApiUrlCase{"100%", "100%25"}, ApiUrlCase{"../../x", "%2E%2E/%2E%2E/x"},
                    ApiUrlCase{"./x", "%2E/x"}, ApiUrlCase{"v1..2", "v1..2"},
                    ApiUrlCase{"a:b@c!$&'()*+,;=", "a:b@c!$&'()*+,;="},
                    ApiUrlCase{"caf\xC3\xA9", "caf%C3%A9"}, ApiUrlCase{"", ""}));

TEST(ApiUrl, JoinsPiecesWithSlashes) {
    EXPECT_EQ(api_url("http://h/2.0", {"repositories", "team", "repo"}),
              "http://h/2.0/repositories/team/repo");
    // An empty last piece still adds its slash, leaving a trailing slash.
    EXPECT_EQ(api_url("http://h/r", {"src", "c0", ""}), "http://h/r/src/c0/");
}

TEST(UrlWithQuery, AppendsEncodedPairs) {
    EXPECT_EQ(url_with_query("http://h/a", {}), "http://h/a");
    EXPECT_EQ(url_with_query("http://h/a", {{"k", "v/w"}, {"é", ""}}),
              "http://h/a?k=v%2Fw&%C3%A9=");
    // A base that already has a query gets & rather than a second ?.
    EXPECT_EQ(url_with_query("http://h/a?page=2", {{"k", "v"}}), "http://h/a?page=2&k=v");
}

TEST(ServerText, CutsAtTwoHundredCharacters) {
    EXPECT_EQ(server_text("main"), "main");
    EXPECT_EQ(server_text(std::string(200, 'x')), std::string(200, 'x'));
    // Exactly 200 characters are kept whole; anything longer is cut to 200 and an ellipsis
    // character is appended.
    EXPECT_EQ(server_text(std::string(300000, 'x')), std::string(200, 'x') + "\u2026");
    // Characters, not bytes: a two-byte character is never split.
    std::string accents;
    for (int i = 0; i < 201; ++i) accents += "\xC3\xA9";
    // 201 two-byte characters make 402 bytes; keeping 200 characters means keeping 400 bytes.
    EXPECT_EQ(server_text(accents), accents.substr(0, 400) + "\u2026");
}

}  // namespace
}  // namespace mivora::net
