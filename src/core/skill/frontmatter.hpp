#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/error.hpp"

namespace mivora::skill {

struct SplitDocument {
    std::string frontmatter;  // lines joined with "\n", no trailing newline
    std::string body;         // lines joined with "\n", carriage returns before newlines dropped
};

// Lines separated by "\n", a "\r" just before it being part of the separator;
// a final separator does not start another line.
std::vector<std::string_view> split_lines(std::string_view text);

// Plain words that the YAML reader takes for a boolean or a null, not text.
bool is_boolean_word(std::string_view word);
bool is_null_word(std::string_view word);

// Fails with "missing YAML frontmatter" or "unterminated YAML frontmatter".
Result<SplitDocument> split_frontmatter(std::string_view text);

// A frontmatter mapping as read, reduced to what the skill model uses: the
// scalar text of every top-level entry (empty optional for a null, sequence
// or mapping value) and the metadata map. Later duplicate keys win.
struct Frontmatter {
    std::map<std::string, std::optional<std::string>, std::less<>> entries;
    std::map<std::string, std::string> metadata;
};

// Reads the frontmatter (with the lenient second reading of lines such as
// "description: Use when: x"). Errors: "invalid YAML frontmatter: {reason}",
// "frontmatter must be a mapping". A text holding NUL is refused: no reader
// gives it back unchanged.
Result<Frontmatter> parse_frontmatter(std::string_view frontmatter);

// parse_frontmatter with every text going through the YAML reader, never the
// shortcut for plain documents; what that shortcut must agree with.
Result<Frontmatter> parse_frontmatter_with_yaml(std::string_view frontmatter);

// The repaired frontmatter tried when the text as written does not read.
std::string repair_frontmatter(std::string_view frontmatter);

// The text of the entry, or "{key} must be a string" when missing or not a scalar.
Result<std::string> required_text(const Frontmatter& frontmatter, std::string_view key);
// The text of the entry; empty when missing or not a scalar.
std::optional<std::string> optional_text(const Frontmatter& frontmatter, std::string_view key);

}  // namespace mivora::skill
