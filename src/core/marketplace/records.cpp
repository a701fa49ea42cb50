/*
 * Decodes marketplace response bodies into the record structs in two passes. First, a SAX builder
 * parses the body into an ordered JSON tree and refuses repeated keys and excessive nesting. Then
 * a Decoder reads required and optional members out of that tree. The Decoder keeps only its first
 * failure and makes every later read return an empty value, so decode_response and its data
 * callbacks can read all fields in order and check for failure once at the end. Strings and
 * free-form values are moved out of the tree, so a member must not be read twice.
 */
#include "core/marketplace/records.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <unordered_set>
#include <utility>

#include "core/net/server_text.hpp"

namespace mivora::marketplace {
namespace {

// The reader's message without its "[json.exception.parse_error.101] " tag;
// whatever it quotes from the body is cut short.
std::string reader_message(std::string_view what) {
    if (what.starts_with("[json.exception.")) {
        if (auto end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
    }
    constexpr std::string_view kQuoted = "last read: '";
    auto quoted = what.find(kQuoted);
    // When nothing is quoted, the whole message passes through server_text.
    if (quoted == std::string_view::npos) return net::server_text(what);
    std::string_view head = what.substr(0, quoted + kQuoted.size());
    std::string_view token = what.substr(head.size());
    // The quoted token may hold quotes itself; what follows it is the reader's.
    std::string_view tail = "'";
    // rfind finds the last "'; expected ", so a quote inside the token does not end it early.
    // Example: "last read: 'a'b'; expected value" gives the token "a'b" and the tail "'; expected
    // value".
    if (auto expected = token.rfind("'; expected "); expected != std::string_view::npos) {
        tail = token.substr(expected);
        token = token.substr(0, expected);
    } else if (token.ends_with('\'')) {
        token.remove_suffix(1);
    }
    // The head is the library's own text. The token and the tail come from the body, so both are
    // passed through server_text.
    return fmt::format("{}{}{}", head, net::server_text(token), net::server_text(tail));
}

// Builds the document like the reader's own builder, and also refuses a key
// repeated within one object (the plain reader keeps the last one silently)
// and nesting past kMaxJsonDepth.
class DocumentBuilder final : public nlohmann::json_sax<Json> {
  public:
    // Receives the top-level value. add hands out pointers into this tree.
    Json root;
    // The first reason the parse stopped. parse_document reports it instead of its generic
    // message.
    std::optional<std::string> failure;

    bool null() override { return add(Json(nullptr)); }
    bool boolean(bool value) override { return add(Json(value)); }
    bool number_integer(number_integer_t value) override { return add(Json(value)); }
    bool number_unsigned(number_unsigned_t value) override { return add(Json(value)); }
    bool number_float(number_float_t value, const string_t&) override { return add(Json(value)); }
    bool string(string_t& value) override { return add(Json(std::move(value))); }
    // Returning false from any handler stops sax_parse.
    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override {
        if (!open(Json::object())) return false;
        // keys_ only grows, so sets for deeper levels are kept and reused.
        if (keys_.size() < containers_.size()) keys_.resize(containers_.size());
        // Index containers_.size() - 1 is the depth of the object just opened. Its set may still
        // hold keys from an earlier sibling object at the same depth, so it is cleared.
        keys_[containers_.size() - 1].clear();
        return true;
    }
    bool key(string_t& name) override {
        // Key events arrive only inside an object, so the innermost open container is an object
        // and its set exists. Example: {"a":1,"a":2} fails with "duplicate field `a`".
        if (!keys_[containers_.size() - 1].insert(name).second) {
            failure = fmt::format("duplicate field `{}`", net::server_text(name));
            return false;
        }
        // The name is kept until the value event arrives, where add uses it.
        key_ = std::move(name);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_array() override { return close(); }

    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& error) override {
        // The library message is reduced and shortened before it is stored.
        failure = reader_message(error.what());
        return false;
    }

  private:
    // Where the value went, so that a container can be filled next.
    Json* add(Json value) {
        // With no container open, the value is the whole document.
        if (containers_.empty()) {
            root = std::move(value);
            return &root;
        }
        Json& parent = *containers_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        // Duplicates were already refused, so operator[] always creates a new slot here.
        Json& slot = parent[key_];
        slot = std::move(value);
        return &slot;
    }
    bool open(Json container) {
        // Example: with a depth of 128, opening a 129th nested container fails. Scalars inside the
        // 128th level are still accepted.
        if (containers_.size() >= kMaxJsonDepth) {
            failure = fmt::format("JSON nesting exceeds maximum depth {}", kMaxJsonDepth);
            return false;
        }
        // A container only gains elements while it is the innermost open one. So the pointers kept
        // here to its open children are never invalidated by its storage growing.
        containers_.push_back(add(std::move(container)));
        return true;
    }
    bool close() {
        // No emptiness check is made, because sax_parse reports only balanced end events after
        // start events.
        containers_.pop_back();
        return true;
    }
    // The stack of open containers, innermost last. Each points into root.
    std::vector<Json*> containers_;
    // The keys seen in each open object, by depth; sets are reused.
    std::vector<std::unordered_set<std::string>> keys_;
    std::string key_;
};

Result<Json> parse_document(std::string_view body) {
    DocumentBuilder builder;
    // sax_parse returns false both on a syntax error and when a handler returned false.
    bool parsed = Json::sax_parse(body.begin(), body.end(), &builder);
    if (!parsed || builder.failure) {
        // The builder's specific reason is used when there is one. Otherwise the generic message
        // is reported.
        return fail(builder.failure.value_or("response is not a JSON document"));
    }
    return std::move(builder.root);
}

std::string describe(const Json& value) {
    // Example: an integer is shown with its value, such as "integer `-5`". Other values show only
    // their type name, such as "string" or "null".
    if (value.is_number_integer()) return fmt::format("integer `{}`", value.dump());
    if (value.is_number_float()) return "floating-point number";
    return value.type_name();
}

// Reads members of the response objects. The first failure is kept and every
// later read gives an empty value, so decoding reads straight through.
class Decoder {
  public:
    // Once set, every later read returns an empty value, and decode_response discards the
    // response.
    std::optional<std::string> failure;

    std::string text(Json& object, std::string_view key) {
        Json* value = member(object, key, true);
        if (value == nullptr || !expect(value->is_string(), *value, key, "a string")) return {};
        // The string is moved out of the tree, leaving the member empty there.
        return std::move(value->get_ref<std::string&>());
    }
    std::optional<std::string> optional_text(Json& object, std::string_view key) {
        Json* value = member(object, key, false);
        // An absent or null member gives nullopt. A present member of another type sets the
        // failure.
        if (value == nullptr || !expect(value->is_string(), *value, key, "a string")) return {};
        return std::move(value->get_ref<std::string&>());
    }
    bool boolean(Json& object, std::string_view key) {
        // A missing required boolean records the failure and yields false, which is then ignored.
        return optional_boolean(object, key, true).value_or(false);
    }
    std::optional<bool> optional_boolean(Json& object, std::string_view key,
                                         bool required = false) {
        Json* value = member(object, key, required);
        if (value == nullptr || !expect(value->is_boolean(), *value, key, "a boolean")) return {};
        return value->get<bool>();
    }
    std::uint64_t unsigned_integer(Json& object, std::string_view key) {
        return optional_unsigned(object, key, true).value_or(0);
    }
    std::optional<std::uint64_t> optional_unsigned(Json& object, std::string_view key,
                                                   bool required = false) {
        Json* value = member(object, key, required);
        if (value == nullptr) return {};
        // Only non-negative integers are stored as unsigned. A negative integer is refused as an
        // invalid value, for example "invalid value: integer `-1` for `page`, expected an unsigned
        // integer". A float is refused as an invalid type.
        if (value->is_number_unsigned()) return value->get<std::uint64_t>();
        refuse(*value, key, "an unsigned integer", value->is_number_integer());
        return {};
    }
    std::optional<std::int64_t> optional_signed(Json& object, std::string_view key) {
        Json* value = member(object, key, false);
        if (value == nullptr) return {};
        // Example: 9223372036854775808 is stored as unsigned and exceeds the signed maximum, so it
        // is refused as an invalid value, not as a wrong type.
        if (value->is_number_unsigned() &&
            value->get<std::uint64_t>() >
                static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            refuse(*value, key, "a signed 64-bit integer", true);
            return {};
        }
        // is_number_integer is true for both signed and unsigned values, so unsigned values up to
        // the signed maximum are accepted.
        if (value->is_number_integer()) return value->get<std::int64_t>();
        refuse(*value, key, "a signed 64-bit integer");
        return {};
    }
    std::optional<Json> any(Json& object, std::string_view key) {
        Json* value = member(object, key, false);
        if (value == nullptr) return {};
        // Any JSON type is accepted and moved out of the tree.
        return std::move(*value);
    }
    // A required member that must be an object; nullptr after a failure.
    Json* object(Json& parent, std::string_view key) {
        Json* value = member(parent, key, true);
        if (value == nullptr || !expect(value->is_object(), *value, key, "an object")) {
            return nullptr;
        }
        return value;
    }
    std::vector<SkillsMpSkill> skills(Json& parent, std::string_view key, bool required) {
        std::vector<SkillsMpSkill> out;
        // An optional list may be absent. A present null still reaches expect and fails, for
        // example "invalid type: null for `results`, expected a list".
        Json* list = required ? member(parent, key, true) : present(parent, key);
        if (list == nullptr || !expect(list->is_array(), *list, key, "a list")) return out;
        out.reserve(list->size());
        for (Json& item : *list) {
            // Decoding stops at the first element that is not an object.
            if (!expect(item.is_object(), item, key, "a list of objects")) return out;
            out.push_back(skill(item));
            // The partly filled list is returned, but decode_response discards the whole response
            // once failure is set.
            if (failure) return out;
        }
        return out;
    }

  private:
    SkillsMpSkill skill(Json& object) {
        SkillsMpSkill out;
        // The six text fields are required strings, stars is optional, and updatedAt may hold any
        // value. Reading in this order decides which failure is reported when several fields are
        // wrong.
        out.id = text(object, "id");
        out.name = text(object, "name");
        out.author = text(object, "author");
        out.description = text(object, "description");
        out.github_url = text(object, "githubUrl");
        out.skill_url = text(object, "skillUrl");
        out.stars = optional_signed(object, "stars");
        out.updated_at = any(object, "updatedAt");
        return out;
    }

    // The member when the key is present, also when it holds null.
    Json* present(Json& object, std::string_view key) {
        // After a failure, no further lookup is made.
        if (failure) return nullptr;
        auto it = object.find(key);
        return it == object.end() ? nullptr : &*it;
    }
    // A required member must be present; an optional one that is null has no value.
    Json* member(Json& object, std::string_view key, bool required) {
        if (failure) return nullptr;
        Json* value = present(object, key);
        if (value == nullptr) {
            if (required) failure = fmt::format("missing field `{}`", key);
            return nullptr;
        }
        // An optional null member counts as absent. A required null member is returned and then
        // fails its type check.
        if (!required && value->is_null()) return nullptr;
        return value;
    }
    bool expect(bool matches, const Json& value, std::string_view key, std::string_view wanted) {
        if (!matches) refuse(value, key, wanted);
        return matches;
    }
    // An integer of the right kind but out of range is an invalid value, not type.
    void refuse(const Json& value, std::string_view key, std::string_view wanted,
                bool out_of_range = false) {
        // "value" is used for an integer out of range and "type" for every other mismatch.
        std::string_view kind = out_of_range ? "value" : "type";
        failure = fmt::format("invalid {}: {} for `{}`, expected {}", kind, describe(value), key,
                              wanted);
    }
};

SkillsMpMeta decode_meta(Decoder& in, Json& root) {
    SkillsMpMeta meta;
    // meta is required. A missing or non-object meta records the failure and leaves the fields
    // empty.
    Json* object = in.object(root, "meta");
    if (object == nullptr) return meta;
    meta.request_id = in.optional_text(*object, "requestId");
    meta.response_time_ms = in.optional_unsigned(*object, "responseTimeMs");
    return meta;
}

SkillsMpSearchData decode_search_data(Decoder& in, Json& data) {
    SkillsMpSearchData out;
    // Skills are required in the keyword search and optional in the AI search.
    out.skills = in.skills(data, "skills", true);
    // The pagination and filters objects are required. Their fields are read only when the object
    // is present.
    if (Json* pagination = in.object(data, "pagination")) {
        auto& page = out.pagination;
        page.page = in.unsigned_integer(*pagination, "page");
        page.limit = in.unsigned_integer(*pagination, "limit");
        page.total = in.unsigned_integer(*pagination, "total");
        page.total_pages = in.unsigned_integer(*pagination, "totalPages");
        page.has_next = in.boolean(*pagination, "hasNext");
        page.has_prev = in.boolean(*pagination, "hasPrev");
        page.total_is_exact = in.optional_boolean(*pagination, "totalIsExact");
    }
    if (Json* filters = in.object(data, "filters")) {
        out.filters.search = in.optional_text(*filters, "search");
        out.filters.sort_by = in.optional_text(*filters, "sortBy");
        out.filters.category = in.optional_text(*filters, "category");
        out.filters.occupation = in.optional_text(*filters, "occupation");
    }
    return out;
}

template <class Response, class DecodeData>
Result<Response> decode_response(std::string_view body, DecodeData decode_data) {
    auto document = parse_document(body);
    if (!document) return std::unexpected(document.error());
    // Example: the body "[]" fails with "invalid type: array, expected an object".
    if (!document->is_object()) {
        return fail(fmt::format("invalid type: {}, expected an object", describe(*document)));
    }
    Decoder in;
    Response response;
    // Fields are read in the order success, data, meta, so the first bad field in that order is
    // the one reported.
    response.success = in.boolean(*document, "success");
    if (Json* data = in.object(*document, "data")) response.data = decode_data(in, *data);
    response.meta = decode_meta(in, *document);
    // Any failure discards the partly filled response.
    if (in.failure) return fail(std::move(*in.failure));
    return response;
}

}  // namespace

Result<SkillsMpSearchApiResponse> decode_search_response(std::string_view body) {
    return decode_response<SkillsMpSearchApiResponse>(body, decode_search_data);
}

Result<SkillsMpAiSearchApiResponse> decode_ai_search_response(std::string_view body) {
    return decode_response<SkillsMpAiSearchApiResponse>(body, [](Decoder& in, Json& data) {
        SkillsMpAiSearchData out;
        // Either list may be absent, which leaves an empty vector.
        out.skills = in.skills(data, "skills", false);
        out.results = in.skills(data, "results", false);
        return out;
    });
}

}  // namespace mivora::marketplace
