/*
 * Tests the marketplace client's search and ai_search through a FakeTransport. The fake records
 * each request and answers with its fallback body, or with 404 when none is set. Each test builds
 * ClientSettings through settings_for, may add an API key or environment values, and calls the
 * client. It then inspects the recorded URL, query pairs, headers and body limit. The checks cover
 * parameter order, base-URL trimming, the choice of Authorization header, the response size cap,
 * and how transport and decoding failures end a call.
 */
#include "core/marketplace/client.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "providers/test_support.hpp"

namespace mivora::marketplace {
namespace {

using net::ClientSettings;
using net::QueryPairs;
using providers::testing_support::FakeTransport;

// This address only ever appears in recorded URLs and error messages, since requests go to the
// fake transport.
constexpr const char* kBase = "http://127.0.0.1:9/api/v1";
// The smallest search body the decoder accepts: every required key is present and the skill list
// is empty.
constexpr const char* kSearchBody =
    R"({"success": true, "data": {"skills": [], "pagination": {"page": 1, "limit": 20,
        "total": 0, "totalPages": 0, "hasNext": false, "hasPrev": false}, "filters": {}},
        "meta": {}})";
// AI search data may be empty, because its lists default to empty.
constexpr const char* kAiBody = R"({"success": true, "data": {}, "meta": {}})";

// A nullopt base makes the client use its built-in default URL.
ClientSettings settings_for(std::optional<std::string> base = kBase) {
    ClientSettings settings;
    settings.skillsmp_base_url = std::move(base);
    return settings;
}

// Returns the first header with exactly this name; the comparison is case-sensitive, so the client
// must send lower-case names.
std::optional<std::string> header(const net::HttpRequest& request, std::string_view name) {
    for (const auto& [key, value] : request.headers) {
        if (key == name) return value;
    }
    return std::nullopt;
}

struct QueryCase {
    const char* name;
    SkillsMpSearchParams params;
    QueryPairs expected;
};

class SearchQuery : public testing::TestWithParam<QueryCase> {};

// Pairs must come in a fixed order, with unset fields omitted. q is always sent, even when it is
// empty.
TEST_P(SearchQuery, SendsPairsInOrder) {
    FakeTransport transport;
    transport.fallback = kSearchBody;
    auto response = search(GetParam().params, settings_for(), transport);
    ASSERT_TRUE(response.has_value()) << response.error().message();
    ASSERT_EQ(transport.requests.size(), 1u);
    EXPECT_EQ(transport.requests[0].url, std::string(kBase) + "/skills/search");
    EXPECT_EQ(transport.requests[0].query, GetParam().expected);
}

// page 0 and the largest 32-bit limit, 4294967295, are sent exactly as given.
INSTANTIATE_TEST_SUITE_P(
    Client, SearchQuery,
    testing::Values(
        QueryCase{"only_q", {.q = "code review"}, {{"q", "code review"}}},
        QueryCase{"page_limit_sort",
                  {.q = "x", .page = 2, .limit = 20, .sort_by = "stars"},
                  {{"q", "x"}, {"page", "2"}, {"limit", "20"}, {"sortBy", "stars"}}},
        QueryCase{"everything",
                  {.q = "x",
                   .page = 0,
                   .limit = 4294967295u,
                   .sort_by = "recent",
                   .category = "dev",
                   .occupation = "eng"},
                  {{"q", "x"},
                   {"page", "0"},
                   {"limit", "4294967295"},
                   {"sortBy", "recent"},
                   {"category", "dev"},
                   {"occupation", "eng"}}},
        QueryCase{"filters_only",
                  {.q = "", .occupation = "eng"},
                  {{"q", ""}, {"occupation", "eng"}}}),
    [](const auto& info) { return info.param.name; });

// All trailing slashes are stripped and nothing else. Even a query string stays in place, with the
// path appended after it.
TEST(SkillsMpClient, BaseUrlLosesTrailingSlashesOnly) {
    struct Case {
        std::optional<std::string> base;
        std::string search;
        std::string ai;
    };
    for (const auto& [base, search_url, ai_url] : std::vector<Case>{
             {std::nullopt, "https://skillsmp.com/api/v1/skills/search",
              "https://skillsmp.com/api/v1/skills/ai-search"},
             {"http://mirror:8/api", "http://mirror:8/api/skills/search",
              "http://mirror:8/api/skills/ai-search"},
             {"http://mirror:8/api/", "http://mirror:8/api/skills/search",
              "http://mirror:8/api/skills/ai-search"},
             {"http://mirror:8///", "http://mirror:8/skills/search",
              "http://mirror:8/skills/ai-search"},
             {"http://mirror:8/a?x=1", "http://mirror:8/a?x=1/skills/search",
              "http://mirror:8/a?x=1/skills/ai-search"}}) {
        FakeTransport transport;
        transport.fallback = kSearchBody;
        auto settings = settings_for(base);
        // A key is set because ai_search refuses to send a request without one.
        settings.skillsmp_api_key = "k";
        ASSERT_TRUE(search({.q = "q"}, settings, transport).has_value());
        transport.fallback = kAiBody;
        ASSERT_TRUE(ai_search("q", settings, transport).has_value());
        ASSERT_EQ(transport.requests.size(), 2u);
        EXPECT_EQ(transport.requests[0].url, search_url);
        EXPECT_EQ(transport.requests[1].url, ai_url);
        // ai_search sends its query as a single q pair.
        EXPECT_EQ(transport.requests[1].query, (QueryPairs{{"q", "q"}}));
    }
}

struct KeyCase {
    const char* name;
    std::optional<std::string> given;        // skillsmp_api_key
    std::optional<std::string> environment;  // SKILLSMP_API_KEY
    std::optional<std::string> authorization;
};

class ApiKey : public testing::TestWithParam<KeyCase> {};

// The given key wins over SKILLSMP_API_KEY, an empty string still counts as a key, and
// GITHUB_TOKEN is never used. An environment value that is not UTF-8 is treated as absent.
TEST_P(ApiKey, DecidesTheAuthorizationHeader) {
    auto settings = settings_for();
    settings.skillsmp_api_key = GetParam().given;
    if (GetParam().environment) {
        settings.environment.set("SKILLSMP_API_KEY", *GetParam().environment);
    }
    settings.environment.set("GITHUB_TOKEN", "not-this-one");

    FakeTransport transport;
    transport.fallback = kSearchBody;
    ASSERT_TRUE(search({.q = "q"}, settings, transport).has_value());
    transport.fallback = kAiBody;
    auto ai = ai_search("q", settings, transport);

    ASSERT_GE(transport.requests.size(), 1u);
    const auto& sent = transport.requests[0];
    // requests[0] is always the search, which is sent with or without a key.
    EXPECT_EQ(header(sent, "authorization"), GetParam().authorization);
    EXPECT_EQ(header(sent, "accept"), "application/json");
    EXPECT_EQ(header(sent, "user-agent"), "mivora/0.0.38");
    if (GetParam().authorization) {
        ASSERT_TRUE(ai.has_value()) << ai.error().message();
        ASSERT_EQ(transport.requests.size(), 2u);
        EXPECT_EQ(header(transport.requests[1], "authorization"), GetParam().authorization);
    } else {
        // Without a key the AI search fails before any request.
        ASSERT_FALSE(ai.has_value());
        EXPECT_EQ(ai.error().message(),
                  "API key is required; set it via environment variable SKILLSMP_API_KEY or pass "
                  "it to the client");
        EXPECT_EQ(transport.requests.size(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Client, ApiKey,
    testing::Values(KeyCase{"none", std::nullopt, std::nullopt, std::nullopt},
                    KeyCase{"given", "k1", std::nullopt, "Bearer k1"},
                    KeyCase{"environment", std::nullopt, "e1", "Bearer e1"},
                    KeyCase{"given_wins", "k1", "e1", "Bearer k1"},
                    KeyCase{"given_empty", "", "e1", "Bearer "},
                    KeyCase{"environment_empty", std::nullopt, "", "Bearer "},
                    KeyCase{"environment_not_utf8", std::nullopt, "\xff\xfe", std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(SkillsMpClient, RefusesBodiesPastTheLimit) {
    FakeTransport transport;
    std::string body(kSearchBody);
    // Padding the valid JSON with trailing spaces makes the body exactly kMaxResponseBytes + 1
    // bytes, which is 16777217 here.
    body.append(kMaxResponseBytes + 1 - body.size(), ' ');
    transport.fallback = body;
    auto response = search({.q = "q"}, settings_for(), transport);
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().message(), "marketplace response exceeds maximum 16777216 bytes");
    // The transport is told where it may stop reading.
    EXPECT_EQ(transport.requests[0].max_body_bytes, kMaxResponseBytes);

    // Exactly at the limit is still an answer.
    body.pop_back();
    // The body is now exactly 16777216 bytes, which is accepted.
    transport.fallback = body;
    EXPECT_TRUE(search({.q = "q"}, settings_for(), transport).has_value());
}

TEST(SkillsMpClient, TransportAndDecodingFailuresEndTheSearch) {
    FakeTransport transport;  // answers 404 for every URL
    auto failed = search({.q = "q"}, settings_for(), transport);
    ASSERT_FALSE(failed.has_value());
    // The URL in the error includes the encoded query string.
    EXPECT_EQ(failed.error().message(),
              std::string("HTTP status 404 for URL ") + kBase + "/skills/search?q=q");

    transport.fallback = R"({"success": true})";
    auto decoded = search({.q = "q"}, settings_for(), transport);
    ASSERT_FALSE(decoded.has_value());
    // Decoder errors from the records layer surface unchanged.
    EXPECT_EQ(decoded.error().message(), "missing field `data`");
}

}  // namespace
}  // namespace mivora::marketplace
