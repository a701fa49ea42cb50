/*
 * Checks a skill's fields against fixed limits and turns each failure into a Status message.
 * validate_skill runs the field checks in a fixed order and returns the first failure.
 * quoted_for_message makes user text printable inside those messages.
 */
#include "core/skill/validation.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/skill/skill.hpp"

namespace mivora::skill {

bool is_valid_skill_name(std::string_view name) {
    // Limits are counted in bytes. The name rule below admits only ASCII, so bytes and characters
    // agree for names that pass.
    if (name.empty() || name.size() > kMaxNameBytes) return false;
    // A lone "-" fails here too, since it is both the first and the last byte.
    if (name.front() == '-' || name.back() == '-' || name.find("--") != std::string_view::npos)
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
}

std::string quoted_for_message(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        char ch = text[i];
        auto c = static_cast<unsigned char>(ch);
        // C1 control characters (U+0080 to U+009F) are escaped like C0 ones.
        if (c == 0xC2 && i + 1 < text.size()) {
            auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                out += fmt::format("\\u{{{:x}}}", next);
                ++i;
                continue;
            }
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                // Bytes at or above 0x80 that are not part of a C1 pair pass through unchanged, so
                // other multi-byte UTF-8 text stays readable.
                if (c < 0x20 || c == 0x7F)
                    out += fmt::format("\\u{{{:x}}}", c);
                else
                    out += ch;
        }
    }
    out += '"';
    return out;
}

Status validate_name(std::string_view name) {
    if (is_valid_skill_name(name)) return {};
    return fail(fmt::format(
        "invalid skill name {}: use 1-64 lowercase letters, numbers, and single hyphens",
        quoted_for_message(name)));
}

Status validate_description(std::string_view description) {
    if (!description.empty() && description.size() <= kMaxDescriptionBytes) return {};
    return fail(
        fmt::format("skill description must contain 1-{} characters", kMaxDescriptionBytes));
}

Status validate_compatibility(const std::optional<std::string>& compatibility) {
    if (!compatibility) return {};
    if (!compatibility->empty() && compatibility->size() <= kMaxCompatibilityBytes) return {};
    return fail(fmt::format("skill compatibility must contain 1-{} characters when provided",
                            kMaxCompatibilityBytes));
}

Status validate_skill(const Skill& skill) {
    if (auto status = validate_name(skill.name); !status) return status;
    // This runs after the name check but before the description check, so a skill with a bad name
    // reports its name, not its source.
    if (skill.source == "skillsmp") return fail(std::string(kLegacySkillsMpMessage));
    if (auto status = validate_description(skill.description); !status) return status;
    return validate_compatibility(skill.compatibility);
}

}  // namespace mivora::skill
