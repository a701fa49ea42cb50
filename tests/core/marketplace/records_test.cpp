/*
 * Checks decode_search_response and decode_ai_search_response, which turn a marketplace JSON body
 * into typed records. Tests start from full_search_body, change one key through a JSON pointer,
 * and compare either decoded fields or the exact error message. Required keys must be present,
 * while optional keys may be absent or null. Wrong types and out-of-range numbers are reported
 * with the key and the expected kind. Syntax errors, duplicate keys, number overflow and deep
 * nesting each give a one-line message, and updatedAt is kept as a raw JSON value.
 */
#include "core/marketplace/records.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/util/utf8.hpp"

namespace mivora::marketplace {
namespace {

// A complete search answer with every optional key given; tests edit copies.
Json full_search_body() {
    // The second skill has negative stars and a numeric updatedAt, which covers signed decoding
    // and timestamps that are not strings. The unknown "extra" key must be ignored.
    return Json::parse(R"({
      "success": true,
      "data": {
        "skills": [
          {"id": "s1", "name": "review", "author": "acme", "description": "Reviews code",
           "githubUrl": "https://github.com/acme/skills/tree/main/review",
           "skillUrl": "https://skillsmp.example/s/s1", "stars": 42,
           "updatedAt": "2025-01-02T03:04:05Z", "extra": {"ignored": true}},
          {"id": "s2", "name": "lint", "author": "zed", "description": "Lints",
           "githubUrl": "https://github.com/zed/lint", "skillUrl": "https://skillsmp.example/s/s2",
           "stars": -3, "updatedAt": 1735786800}
        ],
        "pagination": {"page": 1, "limit": 20, "total": 2, "totalPages": 1,
                       "hasNext": false, "hasPrev": false, "totalIsExact": true},
        "filters": {"search": "review", "sortBy": "stars", "category": "dev", "occupation": "eng"}
      },
      "meta": {"requestId": "r-1", "responseTimeMs": 12}
    })");
}

TEST(SkillsMpRecords, DecodesEveryKeyOfASearchResponse) {
    auto decoded = decode_search_response(full_search_body().dump());
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
    const auto& data = decoded->data;
    EXPECT_TRUE(decoded->success);
    ASSERT_EQ(data.skills.size(), 2u);
    const auto& first = data.skills[0];
    EXPECT_EQ(first.id, "s1");
    EXPECT_EQ(first.name, "review");
    EXPECT_EQ(first.author, "acme");
    EXPECT_EQ(first.description, "Reviews code");
    EXPECT_EQ(first.github_url, "https://github.com/acme/skills/tree/main/review");
    EXPECT_EQ(first.skill_url, "https://skillsmp.example/s/s1");
    EXPECT_EQ(first.stars, 42);
    // updated_at holds the JSON value itself, not a parsed time.
    EXPECT_EQ(first.updated_at, Json("2025-01-02T03:04:05Z"));
    EXPECT_EQ(data.skills[1].stars, -3);
    EXPECT_EQ(data.pagination.limit, 20u);
    EXPECT_EQ(data.pagination.total_pages, 1u);
    EXPECT_EQ(data.pagination.total_is_exact, true);
    EXPECT_EQ(data.filters.sort_by, "stars");
    EXPECT_EQ(data.filters.occupation, "eng");
    EXPECT_EQ(decoded->meta.request_id, "r-1");
    EXPECT_EQ(decoded->meta.response_time_ms, 12u);
}

// success is only data, not a gate: false decodes just like true.
TEST(SkillsMpRecords, SuccessFalseIsReturnedAsReceived) {
    Json body = full_search_body();
    body["success"] = false;
    auto decoded = decode_search_response(body.dump());
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
    EXPECT_FALSE(decoded->success);
}

// A JSON pointer to one optional key, paired with an accessor that reports whether the decoded
// record holds a value for it.
struct OptionalKey {
    const char* pointer;
    bool (*has_value)(const SkillsMpSearchApiResponse&);
};

// Each optional key, absent and null: no value.
class OptionalKeys : public testing::TestWithParam<OptionalKey> {};

TEST_P(OptionalKeys, AbsentAndNullHaveNoValue) {
    const Json::json_pointer pointer(GetParam().pointer);
    // Both removing the key and setting it to null must decode and leave the field empty. The full
    // body afterwards proves the accessor does see a present value.
    for (bool remove : {true, false}) {
        Json body = full_search_body();
        if (remove) {
            // Erasing needs the parent object and the last token, whereas null is assigned through
            // the pointer in place.
            body[pointer.parent_pointer()].erase(pointer.back());
        } else {
            body[pointer] = nullptr;
        }
        auto decoded = decode_search_response(body.dump());
        ASSERT_TRUE(decoded.has_value())
            << pointer.to_string() << ": " << decoded.error().message();
        EXPECT_FALSE(GetParam().has_value(*decoded)) << pointer.to_string();
    }
    auto full = decode_search_response(full_search_body().dump());
    ASSERT_TRUE(full.has_value());
    EXPECT_TRUE(GetParam().has_value(*full)) << pointer.to_string();
}

using Response = SkillsMpSearchApiResponse;
INSTANTIATE_TEST_SUITE_P(
    Records, OptionalKeys,
    testing::Values(
        OptionalKey{"/data/skills/0/stars",
                    [](const Response& r) { return r.data.skills[0].stars.has_value(); }},
        OptionalKey{"/data/skills/0/updatedAt",
                    [](const Response& r) { return r.data.skills[0].updated_at.has_value(); }},
        OptionalKey{"/data/pagination/totalIsExact",
                    [](const Response& r) { return r.data.pagination.total_is_exact.has_value(); }},
        OptionalKey{"/data/filters/search",
                    [](const Response& r) { return r.data.filters.search.has_value(); }},
        OptionalKey{"/data/filters/sortBy",
                    [](const Response& r) { return r.data.filters.sort_by.has_value(); }},
        OptionalKey{"/data/filters/category",
                    [](const Response& r) { return r.data.filters.category.has_value(); }},
        OptionalKey{"/data/filters/occupation",
                    [](const Response& r) { return r.data.filters.occupation.has_value(); }},
        OptionalKey{"/meta/requestId",
                    [](const Response& r) { return r.meta.request_id.has_value(); }},
        OptionalKey{"/meta/responseTimeMs",
                    [](const Response& r) { return r.meta.response_time_ms.has_value(); }}));

// Every required key, removed: the message names it.
class RequiredKeys : public testing::TestWithParam<Json::json_pointer> {};

// The message names only the last pointer token, so nested keys appear without their path.
TEST_P(RequiredKeys, MissingKeyIsNamed) {
    const Json::json_pointer& pointer = GetParam();
    Json body = full_search_body();
    body[pointer.parent_pointer()].erase(pointer.back());
    auto decoded = decode_search_response(body.dump());
    ASSERT_FALSE(decoded.has_value()) << pointer.to_string();
    EXPECT_EQ(decoded.error().message(), "missing field `" + pointer.back() + "`");
}

// Skill index 1 shows a missing field in a later array element is still caught.
INSTANTIATE_TEST_SUITE_P(
    Records, RequiredKeys,
    testing::Values(
        Json::json_pointer("/success"), Json::json_pointer("/data"), Json::json_pointer("/meta"),
        Json::json_pointer("/data/skills"), Json::json_pointer("/data/pagination"),
        Json::json_pointer("/data/filters"), Json::json_pointer("/data/skills/1/id"),
        Json::json_pointer("/data/skills/1/name"), Json::json_pointer("/data/skills/1/author"),
        Json::json_pointer("/data/skills/1/description"),
        Json::json_pointer("/data/skills/1/githubUrl"),
        Json::json_pointer("/data/skills/1/skillUrl"), Json::json_pointer("/data/pagination/page"),
        Json::json_pointer("/data/pagination/limit"), Json::json_pointer("/data/pagination/total"),
        Json::json_pointer("/data/pagination/totalPages"),
        Json::json_pointer("/data/pagination/hasNext"),
        Json::json_pointer("/data/pagination/hasPrev")));

TEST(SkillsMpRecords, UpdatedAtKeepsItsJsonValue) {
    // Any JSON kind is accepted and kept. Its dump and its type must match the parsed input, so
    // 18446744073709551615 keeps its number kind and 1.5 stays floating-point.
    for (const char* value : {R"(1735786800)", R"(-5)", R"(18446744073709551615)", R"(1.5)",
                              R"("yesterday")", R"(true)", R"([1, "a", null])",
                              R"({"z": 1, "a": {"b": [2]}})"}) {
        Json body = full_search_body();
        body["data"]["skills"][0]["updatedAt"] = Json::parse(value);
        auto decoded = decode_search_response(body.dump());
        ASSERT_TRUE(decoded.has_value()) << value << ": " << decoded.error().message();
        const auto& kept = decoded->data.skills[0].updated_at;
        ASSERT_TRUE(kept.has_value()) << value;
        // Same value, same kind of number, same key order.
        EXPECT_EQ(kept->dump(), Json::parse(value).dump()) << value;
        EXPECT_EQ(kept->type(), Json::parse(value).type()) << value;
    }
}

struct BadValue {
    const char* pointer;
    const char* value;
    const char* message;
};

class WrongTypes : public testing::TestWithParam<BadValue> {};

TEST_P(WrongTypes, FailWithTheReaderMessage) {
    Json body = full_search_body();
    body[Json::json_pointer(GetParam().pointer)] = Json::parse(GetParam().value);
    auto decoded = decode_search_response(body.dump());
    ASSERT_FALSE(decoded.has_value()) << GetParam().pointer;
    EXPECT_EQ(decoded.error().message(), GetParam().message);
}

// Integer values are quoted in the message, while other kinds are only named. 9223372036854775808
// is one past the largest signed 64-bit value, so it is an invalid value rather than an invalid
// type; -1 for an unsigned page is handled the same way.
INSTANTIATE_TEST_SUITE_P(
    Records, WrongTypes,
    testing::Values(
        BadValue{"/success", R"("true")", "invalid type: string for `success`, expected a boolean"},
        BadValue{"/success", "null", "invalid type: null for `success`, expected a boolean"},
        BadValue{"/data", "[]", "invalid type: array for `data`, expected an object"},
        BadValue{"/meta", "null", "invalid type: null for `meta`, expected an object"},
        BadValue{"/data/skills", "{}", "invalid type: object for `skills`, expected a list"},
        BadValue{"/data/skills/0", "3",
                 "invalid type: integer `3` for `skills`, expected a list of objects"},
        BadValue{"/data/skills/0/name", "7",
                 "invalid type: integer `7` for `name`, expected a string"},
        BadValue{"/data/skills/0/githubUrl", "null",
                 "invalid type: null for `githubUrl`, expected a string"},
        BadValue{"/data/skills/0/stars", "1.5",
                 "invalid type: floating-point number for `stars`, expected a signed 64-bit "
                 "integer"},
        BadValue{"/data/skills/0/stars", "9223372036854775808",
                 "invalid value: integer `9223372036854775808` for `stars`, expected a signed "
                 "64-bit integer"},
        BadValue{"/data/pagination/page", "-1",
                 "invalid value: integer `-1` for `page`, expected an unsigned integer"},
        BadValue{"/data/pagination/total", R"("2")",
                 "invalid type: string for `total`, expected an unsigned integer"},
        BadValue{"/data/pagination/hasNext", "0",
                 "invalid type: integer `0` for `hasNext`, expected a boolean"},
        BadValue{"/data/filters/search", "[]",
                 "invalid type: array for `search`, expected a string"},
        BadValue{"/meta/responseTimeMs", "2.0",
                 "invalid type: floating-point number for `responseTimeMs`, expected an unsigned "
                 "integer"}));

struct BadBody {
    std::string body;
    std::string message;
};

class BadBodies : public testing::TestWithParam<BadBody> {};

// A syntax error names its position; the reason after it is the JSON
// reader's own wording, which differs between its releases, so for those
// cases the table holds the position part alone.
TEST_P(BadBodies, FailWithOneLine) {
    auto decoded = decode_search_response(GetParam().body);
    ASSERT_FALSE(decoded.has_value());
    const std::string& message = decoded.error().message();
    // Every failure message must fit on one line.
    EXPECT_EQ(message.find('\n'), std::string::npos);
    // A table message ending in ": " is matched as a prefix that must be followed by more text.
    if (GetParam().message.ends_with(": ")) {
        EXPECT_TRUE(message.starts_with(GetParam().message)) << message;
        EXPECT_GT(message.size(), GetParam().message.size());
    } else {
        EXPECT_EQ(message, GetParam().message);
    }
}

// Columns count from 1. The cut-off key ends at column 33, where input runs out, and the stray x
// after a complete object sits at column 19. 200 nested brackets exceed the depth cap of 128.
INSTANTIATE_TEST_SUITE_P(
    Records, BadBodies,
    testing::Values(
        BadBody{"", "parse error at line 1, column 1: "},
        BadBody{"<html>busy</html>", "parse error at line 1, column 1: "},
        BadBody{R"({"success": true, "data": {"skil)", "parse error at line 1, column 33: "},
        BadBody{R"({"success": true} x)", "parse error at line 1, column 19: "},
        BadBody{"[1, 2]", "invalid type: array, expected an object"},
        BadBody{R"({"success": true, "success": false})", "duplicate field `success`"},
        BadBody{R"({"meta": 1e999})", "number overflow parsing '1e999'"},
        BadBody{std::string(200, '[') + std::string(200, ']'),
                "JSON nesting exceeds maximum depth 128"}));

// Quoted server text is cut to 200 characters, counted as code points rather than bytes, and then
// followed by an ellipsis. Because the reader's quote begins with the opening double quote, 199 é
// follow it. The duplicate key shows 200 é.
TEST(SkillsMpRecords, QuotedServerTextIsCutAt200Characters) {
    // An unterminated string of 300 "é": the reader quotes all of it.
    std::string accents;
    for (int i = 0; i < 300; ++i) accents += "é";
    auto decoded = decode_search_response("\"" + accents);
    ASSERT_FALSE(decoded.has_value());
    const std::string& message = decoded.error().message();
    std::string quoted = "\"";
    for (int i = 0; i < 199; ++i) quoted += "é";
    EXPECT_NE(message.find("last read: '" + quoted + "…'"), std::string::npos) << message;

    auto duplicate = decode_search_response("{\"" + accents + "\": 1, \"" + accents + "\": 2}");
    ASSERT_FALSE(duplicate.has_value());
    EXPECT_EQ(duplicate.error().message(),
              "duplicate field `" + quoted.substr(1) + "é…`");

    // Bytes that are not UTF-8 are not quoted as they are.
    auto garbled = decode_search_response("\"ok\xff\xfe");
    ASSERT_FALSE(garbled.has_value());
    EXPECT_TRUE(utf8::is_valid(garbled.error().message())) << garbled.error().message();
    EXPECT_NE(garbled.error().message().find("ok\xEF\xBF\xBD"), std::string::npos)
        << garbled.error().message();
}

// AI search data may hold skills, results, both or neither. Missing lists decode as empty, but a
// list that is present and null is an error.
TEST(SkillsMpRecords, AiSearchListsDefaultToEmpty) {
    const char* meta = R"("meta": {})";
    auto decoded = decode_ai_search_response(std::string(R"({"success": true, "data": {}, )") +
                                             meta + "}");
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
    EXPECT_TRUE(decoded->data.skills.empty());
    EXPECT_TRUE(decoded->data.results.empty());

    Json body = full_search_body();
    body["data"]["results"] = body["data"]["skills"];
    body["data"].erase("skills");
    auto results = decode_ai_search_response(body.dump());
    ASSERT_TRUE(results.has_value()) << results.error().message();
    EXPECT_TRUE(results->data.skills.empty());
    ASSERT_EQ(results->data.results.size(), 2u);
    EXPECT_EQ(results->data.results[1].name, "lint");

    // Present lists are checked like any other.
    auto null_list = decode_ai_search_response(R"({"success": true, "data": {"results": null},
                                                  "meta": {}})");
    ASSERT_FALSE(null_list.has_value());
    EXPECT_EQ(null_list.error().message(), "invalid type: null for `results`, expected a list");
}

}  // namespace
}  // namespace mivora::marketplace
