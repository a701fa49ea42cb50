#include "core/skill/rendering.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "core/skill/document.hpp"
#include "core/skill/frontmatter.hpp"
#include "core/skill/skill.hpp"
#include "core/util/utf8.hpp"

namespace mivora::skill {

namespace {

std::string json_quoted(std::string_view value) {
    std::string out = "\"";
    for (char ch : value) {
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20)
                    out += fmt::format("\\u{:04x}", c);
                else
                    out += ch;
        }
    }
    out += '"';
    return out;
}

// A bare text that the reader would take for something else: a flow
// collection, an alias, anchor, tag, block scalar, sequence entry or null.
// Written bare, such a value would come back changed or break the document.
bool misread_when_bare(std::string_view value) {
    if (value.empty()) return false;
    if (std::string_view(",[]{}&*!|>'%`").find(value.front()) != std::string_view::npos)
        return true;
    if (value == "-" || value == "?" || value == ":" || value.starts_with("- ") ||
        value.starts_with("? ") || value.starts_with(": "))
        return true;
    if (is_null_word(value)) return true;
    // "True" reads back as "true".
    if (is_boolean_word(value) && value != "true" && value != "false") return true;
    // A colon that ends the value or meets a tab starts a mapping; control
    // characters are not allowed bare.
    if (value.back() == ':' || value.find(":\t") != std::string_view::npos) return true;
    return std::any_of(value.begin(), value.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

enum class Quoting { kWhenNeeded, kAlways };

// Values and metadata keys as rendering writes them.
std::string render_scalar(std::string_view value, Quoting quoting) {
    if (quoting == Quoting::kAlways) return json_quoted(value);
    std::string quoted = quote_scalar(value);
    if (quoted == value && misread_when_bare(value)) return json_quoted(value);
    return quoted;
}

std::string render_text(const Skill& skill, const std::map<std::string, std::string>& metadata,
                        Quoting quoting) {
    std::string text = "---\n";
    auto line = [&text, quoting](std::string_view key, std::string_view value) {
        text += fmt::format("{}: {}\n", key, render_scalar(value, quoting));
    };
    line("name", skill.name);
    line("description", skill.description);
    if (skill.license) line("license", *skill.license);
    if (skill.compatibility) line("compatibility", *skill.compatibility);
    if (skill.allowed_tools) line("allowed-tools", *skill.allowed_tools);
    if (!metadata.empty()) {
        text += "metadata:\n";
        for (const auto& [key, value] : metadata)
            text += fmt::format("  {}: {}\n", render_scalar(key, quoting),
                                render_scalar(value, quoting));
    }
    text += "---\n";
    text += skill.body;
    return text;
}

std::map<std::string, std::string> merged_metadata(
    const Skill& skill, const std::map<std::string, std::string>& extra_metadata) {
    std::map<std::string, std::string> metadata = skill.metadata;
    for (const auto& [key, value] : extra_metadata) metadata.insert_or_assign(key, value);
    return metadata;
}

// The text as the reader gives it back: trailing newlines are not kept.
std::string_view as_read(std::string_view text) {
    while (text.ends_with('\n')) text.remove_suffix(1);
    return text;
}

bool same_text(const std::optional<std::string>& written, const std::optional<std::string>& read) {
    if (!written || !read) return written.has_value() == read.has_value();
    return as_read(*written) == *read;
}

// The first field of the record that text does not give back, or the reason
// it does not read at all.
Status check_reads_back(const Skill& skill, const std::map<std::string, std::string>& metadata,
                        std::string_view text) {
    auto read = parse_skill_text(text);
    if (!read) {
        return fail(
            fmt::format("skill document would not read back: {}", read.error().message()));
    }
    auto mismatch = [](std::string_view field) {
        return fail(fmt::format("skill document would not read back unchanged: {}", field));
    };
    if (as_read(skill.name) != read->name) return mismatch("name");
    if (as_read(skill.description) != read->description) return mismatch("description");
    if (!same_text(skill.license, read->license)) return mismatch("license");
    if (!same_text(skill.compatibility, read->compatibility)) return mismatch("compatibility");
    if (!same_text(skill.allowed_tools, read->allowed_tools)) return mismatch("allowed-tools");
    if (metadata.size() != read->metadata.size()) return mismatch("metadata");
    for (const auto& [key, value] : metadata) {
        auto entry = read->metadata.find(std::string(as_read(key)));
        if (entry == read->metadata.end() || entry->second != as_read(value)) {
            return mismatch(fmt::format("metadata {}", key));
        }
    }
    return {};
}

}  // namespace

std::string quote_scalar(std::string_view value) {
    bool bare = !value.empty() && utf8::trim(value).size() == value.size() &&
                value.find(": ") == std::string_view::npos &&
                value.find_first_of("#\n\r\"") == std::string_view::npos && value.front() != '@';
    return bare ? std::string(value) : json_quoted(value);
}

std::string render_skill_text(const Skill& skill,
                              const std::map<std::string, std::string>& extra_metadata) {
    return render_text(skill, merged_metadata(skill, extra_metadata), Quoting::kWhenNeeded);
}

Result<std::string> render_checked_skill_text(
    const Skill& skill, const std::map<std::string, std::string>& extra_metadata) {
    const auto metadata = merged_metadata(skill, extra_metadata);
    std::string text = render_text(skill, metadata, Quoting::kWhenNeeded);
    auto checked = check_reads_back(skill, metadata, text);
    if (checked) return text;
    // Bare values are chosen by rules that cannot foresee every reading; the
    // fully quoted form is the fallback before giving up.
    std::string quoted = render_text(skill, metadata, Quoting::kAlways);
    if (check_reads_back(skill, metadata, quoted)) return quoted;
    return std::unexpected(checked.error());
}

}  // namespace mivora::skill
