/*
 * Validates a skill delivered as SKILL.md text plus a resource list, and reports the first failure
 * as a BundleError with code, message, path and optional field. The checks run in this order:
 * UTF-8, frontmatter split and parse, name and description present as text, field read,
 * build_skill, then name, description and compatibility validation. Each resource path is checked
 * next, and after that for duplicates that differ only in ASCII case. The resources are moved into
 * the skill only after every check passes.
 */
#include "core/skill/bundle.hpp"

#include <set>
#include <utility>

#include <fmt/format.h>

#include "core/skill/document.hpp"
#include "core/skill/resources.hpp"
#include "core/util/ascii.hpp"
#include "core/util/utf8.hpp"

namespace mivora::skill {

namespace {

constexpr std::string_view kDocumentPath = "SKILL.md";

std::unexpected<BundleError> refuse(std::string code, std::string message, std::string path,
                                    std::optional<std::string> field = std::nullopt) {
    return std::unexpected(
        BundleError{std::move(code), std::move(message), std::move(path), std::move(field)});
}

std::unexpected<BundleError> refuse_field(const Error& error, std::string field) {
    return refuse("invalid_field", error.message(), std::string(kDocumentPath), std::move(field));
}

}  // namespace

std::expected<Skill, BundleError> load_skill_bundle(std::string_view document,
                                                    std::vector<Resource> resources) {
    const std::string path(kDocumentPath);
    // UTF-8 is checked before any parsing, so the frontmatter readers only ever see valid text.
    if (auto invalid = utf8::find_invalid(document)) {
        return refuse("invalid_utf8",
                      fmt::format("SKILL.md must be valid UTF-8: {}", invalid->reason()), path);
    }
    auto split = split_frontmatter(document);
    if (!split) return refuse("invalid_frontmatter", split.error().message(), path);
    auto frontmatter = parse_frontmatter(split->frontmatter);
    if (!frontmatter) return refuse("invalid_frontmatter", frontmatter.error().message(), path);
    // A missing or non-text name or description is caught here as invalid_field with its field
    // set. read_document_fields would otherwise report the same failure as invalid_frontmatter
    // with no field.
    for (const char* key : {"name", "description"}) {
        if (auto text = required_text(*frontmatter, key); !text) {
            return refuse_field(text.error(), key);
        }
    }
    // Bundles use read_document_fields directly, so parse_skill_text's refusal of a "skillsmp"
    // metadata source is not applied here.
    auto fields = read_document_fields(*frontmatter, std::move(split->body));
    if (!fields) return refuse("invalid_frontmatter", fields.error().message(), path);

    Skill skill = build_skill(std::move(*fields), std::string(document), std::nullopt);
    if (auto valid = validate_name(skill.name); !valid) return refuse_field(valid.error(), "name");
    if (auto valid = validate_description(skill.description); !valid) {
        return refuse_field(valid.error(), "description");
    }
    if (auto valid = validate_compatibility(skill.compatibility); !valid) {
        return refuse_field(valid.error(), "compatibility");
    }

    std::set<std::string> seen;
    for (const Resource& resource : resources) {
        if (auto valid = validate_resource_path(resource.relative_path); !valid) {
            return refuse("invalid_resource_path", valid.error().message(), resource.relative_path);
        }
        // Paths are compared after ASCII lower-casing, so "scripts/Run.sh" after "scripts/run.sh"
        // is refused and reported under the later path as given. Non-ASCII letters that differ
        // only in case do not collide.
        if (!seen.insert(ascii_lower(resource.relative_path)).second) {
            return refuse("duplicate_resource_path",
                          fmt::format("duplicate resource path: {}", resource.relative_path),
                          resource.relative_path);
        }
    }
    // The resources keep the caller's order and kinds.
    skill.resources = std::move(resources);
    return skill;
}

}  // namespace mivora::skill
