/*
 * Fetches JSON bodies under a size cap and reads them as objects, refusing repeated keys that the
 * ordinary parser would keep only once. parse_json_object parses the text twice: once into a
 * value, then with DuplicateKeyFinder over the same text. Errors therefore come in a fixed order:
 * an invalid document first, then a duplicate key, then a top level that is not an object. The
 * member readers then pull string fields out, with messages that name the key.
 */
#include "core/net/json.hpp"

#include <fmt/format.h>

#include <set>
#include <utility>
#include <vector>

#include "core/net/server_text.hpp"

namespace mivora::net {
namespace {

using json = nlohmann::json;

// Walks the document only to find an object that repeats a key, which the
// ordinary parser would silently collapse.
class DuplicateKeyFinder : public nlohmann::json_sax<json> {
  public:
    std::optional<std::string> duplicate;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    // Each object opens a fresh key set, so the same key in a nested object is allowed:
    // {"a":{"a":1}} passes, while {"a":1,"a":2} stops at the second "a".
    bool start_object(std::size_t) override {
        keys_.emplace_back();
        return true;
    }
    bool key(string_t& value) override {
        // Returning false ends the SAX walk at the first repeat, so only that key is reported.
        if (!keys_.back().insert(value).second) {
            duplicate = value;
            return false;
        }
        return true;
    }
    bool end_object() override {
        keys_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    std::vector<std::set<std::string>> keys_;
};

const char* type_name(const json& value) { return value.type_name(); }

}  // namespace

Result<std::string> get_json_body(HttpTransport& transport, HttpRequest request) {
    // Set here so every caller is capped. A transport that stops early still returns more than the
    // limit, and one that cannot stop returns the whole body, so the size check below catches
    // both.
    request.max_body_bytes = kMaxJsonBytes;
    auto body = transport.get(request);
    if (body && body->size() > kMaxJsonBytes) {
        return fail(fmt::format("response body exceeds maximum {} bytes", kMaxJsonBytes));
    }
    return body;
}

Result<json> parse_json_object(std::string_view body) {
    json value = json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return fail("expected a JSON document");
    DuplicateKeyFinder finder;
    // Only reached for text that already parsed, so this walk meets no parse error of its own.
    json::sax_parse(body.begin(), body.end(), &finder);
    if (finder.duplicate) {
        return fail(fmt::format("duplicate field `{}`", server_text(*finder.duplicate)));
    }
    if (!value.is_object()) {
        return fail(fmt::format("invalid type: {}, expected a map", type_name(value)));
    }
    return value;
}

Result<std::string> json_string(const json& object, std::string_view key) {
    auto it = object.find(key);
    if (it == object.end()) return fail(fmt::format("missing field `{}`", key));
    if (!it->is_string()) {
        return fail(
            fmt::format("invalid type: {} for `{}`, expected a string", type_name(*it), key));
    }
    return it->get<std::string>();
}

Result<std::optional<std::string>> json_optional_string(const json& object, std::string_view key) {
    auto it = object.find(key);
    // A null member counts as absent, so {"k":null} and {} both give an empty optional, while any
    // other non-string value fails.
    if (it == object.end() || it->is_null()) return std::optional<std::string>();
    if (!it->is_string()) {
        return fail(
            fmt::format("invalid type: {} for `{}`, expected a string", type_name(*it), key));
    }
    return std::optional<std::string>(it->get<std::string>());
}

}  // namespace mivora::net
