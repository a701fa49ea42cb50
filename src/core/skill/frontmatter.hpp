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
    std::size_t frontmatter_line = 2;  // the line of the document the frontmatter starts on
};

// Lines separated by "\n", a "\r" just before it being part of the separator;
// a final separator does not start another line.
std::vector<std::string_view> split_lines(std::string_view text);

// Plain words that the YAML reader takes for a boolean or a null, not text.
bool is_boolean_word(std::string_view word);
bool is_null_word(std::string_view word);

// Fails with "missing YAML frontmatter" or "unterminated YAML frontmatter".
Result<SplitDocument> split_frontmatter(std::string_view text);

// An entry the skill record does not read, kept as the YAML it is written
// back as, so that an installed copy carries it with its value unchanged.
// An entry whose aliases would expand too far, or nest too deep, still reads
// (the record does not need it) but cannot be installed.
struct KeptEntry {
    std::string key;    // the key's text, to tell it from the entries the record writes
    std::string yaml;   // "key: value" and any lines below it, each ending in "\n"
    std::string error;  // why it cannot be written; yaml is then empty

    bool operator==(const KeptEntry&) const = default;
};

// The entry names the record reads. Of these, a "license", "compatibility" or
// "allowed-tools" that holds a list or mapping is kept like an unknown key.
inline constexpr std::string_view kRecordKeys[] = {"name",          "description", "license",
                                                   "compatibility", "allowed-tools", "metadata"};

// A frontmatter mapping as read, reduced to what the skill model uses: the
// scalar text of every top-level entry (empty optional for a null, sequence
// or mapping value) and the metadata map of text pairs; besides them, in the
// order written, the entries the record does not read (top level, and in
// metadata the entries that are not text pairs). Later duplicate keys win.
struct Frontmatter {
    std::map<std::string, std::optional<std::string>, std::less<>> entries;
    std::map<std::string, std::string> metadata;
    std::vector<KeptEntry> kept{};           // keys at column 0
    std::vector<KeptEntry> kept_metadata{};  // keys at column 2, below "metadata:"
};

// Whether the record reads the key at all.
bool is_record_key(std::string_view key);

// Reads the frontmatter (with the lenient second reading of lines such as
// "description: Use when: x"). Errors: "invalid YAML frontmatter: {reason}",
// "frontmatter must be a mapping". A text holding NUL is refused: no reader
// gives it back unchanged. Reasons name lines counted from `first_line`, the
// line of the document the frontmatter starts on.
Result<Frontmatter> parse_frontmatter(std::string_view frontmatter, std::size_t first_line = 1);

// parse_frontmatter with every text going through the YAML reader, never the
// shortcut for plain documents; what that shortcut must agree with.
Result<Frontmatter> parse_frontmatter_with_yaml(std::string_view frontmatter,
                                                std::size_t first_line = 1);

// The line of the document that a reading error of parse_frontmatter names,
// when its message names one.
std::optional<std::size_t> error_line(std::string_view message);

// The repaired frontmatter tried when the text as written does not read.
std::string repair_frontmatter(std::string_view frontmatter);

// The text of the entry, or "{key} must be a string" when missing or not a scalar.
Result<std::string> required_text(const Frontmatter& frontmatter, std::string_view key);
// The text of the entry; empty when missing or not a scalar.
std::optional<std::string> optional_text(const Frontmatter& frontmatter, std::string_view key);

}  // namespace mivora::skill
