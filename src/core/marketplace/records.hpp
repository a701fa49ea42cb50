#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/error.hpp"

namespace mivora::marketplace {

// Keys keep the order in which they were received or written.
using Json = nlohmann::ordered_json;

// Responses are a few kilobytes; anything past this is not a marketplace answer.
inline constexpr std::uint64_t kMaxResponseBytes = 16 * 1024 * 1024;
// Deeper nesting than any response needs; also keeps the recursive copies and
// conversions of free-form values ("updatedAt") off the end of the stack.
inline constexpr std::size_t kMaxJsonDepth = 128;

struct SkillsMpSkill {
    std::string id;
    std::string name;
    std::string author;
    std::string description;
    std::string github_url;  // the skill's repository or directory on GitHub
    std::string skill_url;   // the skill's page on the marketplace
    std::optional<std::int64_t> stars;
    std::optional<Json> updated_at;  // whatever JSON value the marketplace sent

    bool operator==(const SkillsMpSkill&) const = default;
};

struct SkillsMpPagination {
    std::uint64_t page = 0;
    std::uint64_t limit = 0;
    std::uint64_t total = 0;
    std::uint64_t total_pages = 0;
    bool has_next = false;
    bool has_prev = false;
    std::optional<bool> total_is_exact;
};

struct SkillsMpFilters {
    std::optional<std::string> search;
    std::optional<std::string> sort_by;
    std::optional<std::string> category;
    std::optional<std::string> occupation;
};

struct SkillsMpSearchData {
    std::vector<SkillsMpSkill> skills;
    SkillsMpPagination pagination;
    SkillsMpFilters filters;
};

struct SkillsMpAiSearchData {
    std::vector<SkillsMpSkill> skills;
    std::vector<SkillsMpSkill> results;
};

struct SkillsMpMeta {
    std::optional<std::string> request_id;
    std::optional<std::uint64_t> response_time_ms;
};

// "success" is kept as received: a false value is not an error here.
struct SkillsMpSearchApiResponse {
    bool success = false;
    SkillsMpSearchData data;
    SkillsMpMeta meta;
};

struct SkillsMpAiSearchApiResponse {
    bool success = false;
    SkillsMpAiSearchData data;
    SkillsMpMeta meta;
};

// Decoding a body: unknown keys are ignored; a body that is not JSON, a
// repeated key, a missing required key or a value of the wrong type fails
// with the reader's message ("missing field `githubUrl`").
Result<SkillsMpSearchApiResponse> decode_search_response(std::string_view body);
Result<SkillsMpAiSearchApiResponse> decode_ai_search_response(std::string_view body);

}  // namespace mivora::marketplace
