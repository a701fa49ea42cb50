#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/util/error.hpp"

namespace mivora::skill {

struct Skill;

inline constexpr std::size_t kMaxNameBytes = 64;
inline constexpr std::size_t kMaxDescriptionBytes = 1024;
inline constexpr std::size_t kMaxCompatibilityBytes = 500;
// Frontmatter nested deeper than this is refused before the YAML reader sees
// it: the reader recurses once per level, and skills are parsed on threads
// with small stacks.
inline constexpr int kMaxFrontmatterDepth = 64;

inline constexpr std::string_view kLegacySkillsMpMessage =
    "legacy SkillsMP provenance is not supported; reinstall this skill from its repository";

struct SplitDocument {
    std::string frontmatter;  // lines joined with "\n", no trailing newline
    std::string body;         // lines joined with "\n", carriage returns before newlines dropped
};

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
// "frontmatter must be a mapping".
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

// The fields of a skill record that a document supplies.
struct ParsedDocument {
    std::string name{};
    std::string description{};
    std::string body{};
    std::optional<std::string> license{};
    std::optional<std::string> compatibility{};
    std::optional<std::string> allowed_tools{};
    std::map<std::string, std::string> metadata{};
};

// Reads the six known keys; does not apply the legacy-source rule.
Result<ParsedDocument> read_document_fields(const Frontmatter& frontmatter, std::string body);

// The whole document: split, read, legacy-source rule, fields. Does not validate.
Result<ParsedDocument> parse_skill_text(std::string_view text);

// The name rule alone: 1-64 bytes of [a-z0-9-], no leading, trailing or double "-".
bool is_valid_skill_name(std::string_view name);

// "\"...\"" with backslash escapes for quotes, backslashes and control characters.
std::string quoted_for_message(std::string_view text);

Status validate_name(std::string_view name);
Status validate_description(std::string_view description);
Status validate_compatibility(const std::optional<std::string>& compatibility);
// Name, legacy source, description, compatibility; the first failure wins.
Status validate_skill(const Skill& skill);

// The value bare, or as a JSON-escaped double-quoted string when it needs quoting.
std::string quote_scalar(std::string_view value);

// The SKILL.md text of a record; `extra_metadata` is laid over its metadata.
std::string render_skill_text(const Skill& skill,
                              const std::map<std::string, std::string>& extra_metadata = {});

}  // namespace mivora::skill
