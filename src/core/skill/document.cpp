/*
 * Turns a SKILL.md's frontmatter into the fields of a skill record. parse_skill_text runs
 * split_frontmatter, then parse_frontmatter, then the refusal of a legacy "skillsmp" metadata
 * source, then read_document_fields, and returns the first error unchanged. Validation of the
 * field values is left to callers.
 */
#include "core/skill/document.hpp"

#include <utility>

#include "core/skill/skill.hpp"

namespace mivora::skill {

Result<ParsedDocument> read_document_fields(const Frontmatter& frontmatter, std::string body) {
    // name is read before description, so when both are missing the error names "name".
    auto name = required_text(frontmatter, "name");
    if (!name) return std::unexpected(name.error());
    auto description = required_text(frontmatter, "description");
    if (!description) return std::unexpected(description.error());
    return ParsedDocument{std::move(*name),
                          std::move(*description),
                          std::move(body),
                          optional_text(frontmatter, "license"),
                          optional_text(frontmatter, "compatibility"),
                          optional_text(frontmatter, "allowed-tools"),
                          frontmatter.metadata};
}

Result<ParsedDocument> parse_skill_text(std::string_view text) {
    auto split = split_frontmatter(text);
    if (!split) return std::unexpected(split.error());
    auto frontmatter = parse_frontmatter(split->frontmatter);
    if (!frontmatter) return std::unexpected(frontmatter.error());
    // The source value must equal "skillsmp" exactly and in case; any other value is kept in the
    // metadata as is.
    auto source = frontmatter->metadata.find(std::string(kMetaSource));
    if (source != frontmatter->metadata.end() && source->second == "skillsmp")
        return fail(std::string(kLegacySkillsMpMessage));
    return read_document_fields(*frontmatter, std::move(split->body));
}

}  // namespace mivora::skill
