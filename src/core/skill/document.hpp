#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/skill/frontmatter.hpp"
#include "core/skill/rendering.hpp"
#include "core/skill/validation.hpp"
#include "core/util/error.hpp"

namespace mivora::skill {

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

}  // namespace mivora::skill
