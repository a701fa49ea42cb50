#include "core/skill/document.hpp"

#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "core/skill/plain_frontmatter.hpp"
#include "core/skill/skill.hpp"
#include "core/util/utf8.hpp"

namespace mivora::skill {

namespace {

constexpr std::string_view kDelimiter = "---";

// Lines separated by "\n", a "\r" just before it being part of the separator;
// a final separator does not start another line.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        std::size_t line_end = end;
        if (line_end > start && text[line_end - 1] == '\r') --line_end;
        lines.push_back(text.substr(start, line_end - start));
        start = end + 1;
    }
    return lines;
}

std::string join_lines(const std::vector<std::string_view>& lines, std::size_t from,
                       std::size_t to) {
    std::string joined;
    for (std::size_t i = from; i < to; ++i) {
        if (i > from) joined += '\n';
        joined += lines[i];
    }
    return joined;
}

bool is_delimiter(std::string_view line) { return utf8::trim(line) == kDelimiter; }

std::size_t leading_blanks(std::string_view line) {
    std::size_t n = 0;
    while (n < line.size() && line[n] == ' ') ++n;
    return n;
}

// An upper bound of the nesting depth the YAML reader will recurse through:
// block indentation levels, compact "- " / "? " entries and "key: " values on
// a line, and open flow collections. Quoted and block scalars are skipped so
// that brackets inside text do not count. A quote that the reader sees as
// text (a plain scalar going on with "'y") would hide everything after it, so
// callers also estimate with quotes ended at each line end and take the larger.
int estimate_depth(std::string_view text, bool quotes_span_lines) {
    std::vector<std::size_t> indents;
    int flow = 0;
    int deepest = 0;
    char quote = 0;
    std::optional<std::size_t> block_scalar_parent;
    for (std::string_view line : split_lines(text)) {
        if (!quotes_span_lines) quote = 0;
        if (block_scalar_parent) {
            std::size_t indent = leading_blanks(line);
            if (indent == line.size() || indent > *block_scalar_parent) continue;
            block_scalar_parent.reset();
        }
        std::size_t pos = 0;
        int line_depth = 0;
        bool node_start = true;
        if (quote == 0 && flow == 0) {
            std::size_t indent = leading_blanks(line);
            if (indent == line.size() || line[indent] == '#') continue;
            while (!indents.empty() && indents.back() >= indent) indents.pop_back();
            indents.push_back(indent);
            pos = indent;
            while (pos < line.size() && (line[pos] == '-' || line[pos] == '?') &&
                   (pos + 1 == line.size() || line[pos + 1] == ' ')) {
                ++line_depth;
                pos = std::min(line.size(), pos + 1);
                while (pos < line.size() && line[pos] == ' ') ++pos;
            }
        }
        auto depth_now = [&] { return static_cast<int>(indents.size()) + line_depth + flow; };
        char previous = ' ';
        for (; pos < line.size(); ++pos) {
            char c = line[pos];
            if (quote != 0) {
                if (quote == '"' && c == '\\') {
                    ++pos;
                } else if (c == quote) {
                    if (quote == '\'' && pos + 1 < line.size() && line[pos + 1] == '\'')
                        ++pos;
                    else
                        quote = 0;
                }
                previous = c;
                continue;
            }
            if (c == '#' && (previous == ' ' || previous == '\t')) break;
            bool opens_node = node_start || (flow > 0 && std::string_view("[{,:").find(previous) !=
                                                             std::string_view::npos);
            if (c == ' ' || c == '\t') {
                previous = c;
                continue;
            }
            if (opens_node && (c == '"' || c == '\'')) {
                quote = c;
            } else if ((c == '[' || c == '{') && (opens_node || flow > 0)) {
                ++flow;
                deepest = std::max(deepest, depth_now());
            } else if ((c == ']' || c == '}') && flow > 0) {
                --flow;
            } else if (c == ':' && flow == 0 &&
                       (pos + 1 == line.size() || line[pos + 1] == ' ' || line[pos + 1] == '\t')) {
                ++line_depth;
                previous = c;
                node_start = true;
                continue;
            } else if ((c == '|' || c == '>') && node_start && flow == 0) {
                block_scalar_parent = indents.empty() ? 0 : indents.back();
                break;
            }
            node_start = false;
            if (c != ' ') previous = c;
        }
        deepest = std::max(deepest, depth_now());
    }
    return deepest;
}

// One YAML document, or the reason it cannot be read.
std::expected<YAML::Node, std::string> read_yaml(std::string_view text) {
    if (std::max(estimate_depth(text, true), estimate_depth(text, false)) > kMaxFrontmatterDepth)
        return std::unexpected(
            fmt::format("nesting deeper than {} levels is not supported", kMaxFrontmatterDepth));
    try {
        std::vector<YAML::Node> documents = YAML::LoadAll(std::string(text));
        if (documents.empty()) return std::unexpected(std::string("EOF while parsing a value"));
        if (documents.size() > 1)
            return std::unexpected(std::string(
                "deserializing from YAML containing more than one document is not supported"));
        return documents.front();
    } catch (const YAML::Exception& error) {
        if (error.mark.is_null()) return std::unexpected(error.msg);
        return std::unexpected(fmt::format("{} at line {} column {}", error.msg,
                                           error.mark.line + 1, error.mark.column + 1));
    } catch (const std::exception& error) {
        return std::unexpected(std::string(error.what()));
    }
}

// Strings lose their trailing newlines; booleans read as "true"/"false"; numbers
// keep the digits the reader gives back; null and collections have no text.
std::optional<std::string> scalar_text(const YAML::Node& node) {
    if (!node.IsScalar()) return std::nullopt;
    const std::string& tag = node.Tag();
    std::string text = node.Scalar();
    bool plain_or_bool = tag == "?" || tag == "tag:yaml.org,2002:bool";
    if (plain_or_bool && is_boolean_word(text)) {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return text;
    }
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

Result<Frontmatter> to_frontmatter(const YAML::Node& document) {
    Frontmatter frontmatter;
    if (document.IsNull()) return frontmatter;
    if (!document.IsMap()) return fail("frontmatter must be a mapping");
    // Only one level is looked at: aliases are never followed into copies, so
    // repeated or self-referencing anchors cost nothing here.
    for (const auto& entry : document) {
        auto key = scalar_text(entry.first);
        if (!key) continue;
        frontmatter.entries.insert_or_assign(*key, scalar_text(entry.second));
        if (*key != "metadata") continue;
        frontmatter.metadata.clear();
        if (!entry.second.IsMap()) continue;
        for (const auto& item : entry.second) {
            auto item_key = scalar_text(item.first);
            auto item_value = scalar_text(item.second);
            if (item_key && item_value)
                frontmatter.metadata.insert_or_assign(std::move(*item_key), std::move(*item_value));
        }
    }
    return frontmatter;
}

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
    return is_null_word(value);
}

// Values and metadata keys as rendering writes them.
std::string render_scalar(std::string_view value) {
    std::string quoted = quote_scalar(value);
    if (quoted == value && misread_when_bare(value)) return json_quoted(value);
    return quoted;
}

}  // namespace

bool is_boolean_word(std::string_view word) {
    return word == "true" || word == "True" || word == "TRUE" || word == "false" ||
           word == "False" || word == "FALSE";
}

bool is_null_word(std::string_view word) {
    return word == "~" || word == "null" || word == "Null" || word == "NULL";
}

Result<SplitDocument> split_frontmatter(std::string_view text) {
    std::vector<std::string_view> lines = split_lines(text);
    if (lines.empty() || !is_delimiter(lines.front())) return fail("missing YAML frontmatter");
    auto closing = std::find_if(lines.begin() + 1, lines.end(), is_delimiter);
    if (closing == lines.end()) return fail("unterminated YAML frontmatter");
    std::size_t closing_index = static_cast<std::size_t>(closing - lines.begin());
    return SplitDocument{join_lines(lines, 1, closing_index),
                         join_lines(lines, closing_index + 1, lines.size())};
}

std::string repair_frontmatter(std::string_view frontmatter) {
    std::string repaired;
    bool first = true;
    for (std::string_view line : split_lines(frontmatter)) {
        if (!first) repaired += '\n';
        first = false;
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            repaired += line;
            continue;
        }
        std::string_view key = line.substr(0, colon);
        std::string_view rest = line.substr(colon + 1);
        std::string_view value = utf8::trim_start(rest);
        std::size_t blanks = rest.size() - value.size();
        constexpr std::string_view kLeftAlone = "\"'>[{|";
        if (value.empty() || kLeftAlone.find(value.front()) != std::string_view::npos) {
            repaired += line;
            continue;
        }
        std::string quoted = quote_scalar(value);
        if (quoted == value) {
            repaired += line;
            continue;
        }
        repaired += key;
        repaired += ':';
        repaired.append(blanks, ' ');
        repaired += quoted;
    }
    // A frontmatter that ended in an empty line keeps it.
    if (!frontmatter.empty() && frontmatter.back() == '\n') repaired += '\n';
    return repaired;
}

Result<Frontmatter> parse_frontmatter(std::string_view frontmatter) {
    if (auto plain = read_plain_frontmatter(frontmatter)) return std::move(*plain);
    return parse_frontmatter_with_yaml(frontmatter);
}

Result<Frontmatter> parse_frontmatter_with_yaml(std::string_view frontmatter) {
    auto document = read_yaml(frontmatter);
    if (!document) {
        std::string repaired = repair_frontmatter(frontmatter);
        std::expected<YAML::Node, std::string> second;
        if (repaired != frontmatter && (second = read_yaml(repaired))) {
            document = std::move(second);
        } else {
            return fail(fmt::format("invalid YAML frontmatter: {}", document.error()));
        }
    }
    try {
        return to_frontmatter(*document);
    } catch (const std::exception& error) {
        return fail(fmt::format("invalid YAML frontmatter: {}", error.what()));
    }
}

Result<std::string> required_text(const Frontmatter& frontmatter, std::string_view key) {
    auto text = optional_text(frontmatter, key);
    if (!text) return fail(fmt::format("{} must be a string", key));
    return *text;
}

std::optional<std::string> optional_text(const Frontmatter& frontmatter, std::string_view key) {
    auto entry = frontmatter.entries.find(key);
    if (entry == frontmatter.entries.end()) return std::nullopt;
    return entry->second;
}

Result<ParsedDocument> read_document_fields(const Frontmatter& frontmatter, std::string body) {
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
    auto source = frontmatter->metadata.find(std::string(kMetaSource));
    if (source != frontmatter->metadata.end() && source->second == "skillsmp")
        return fail(std::string(kLegacySkillsMpMessage));
    return read_document_fields(*frontmatter, std::move(split->body));
}

bool is_valid_skill_name(std::string_view name) {
    if (name.empty() || name.size() > kMaxNameBytes) return false;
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
    if (skill.source == "skillsmp") return fail(std::string(kLegacySkillsMpMessage));
    if (auto status = validate_description(skill.description); !status) return status;
    return validate_compatibility(skill.compatibility);
}

std::string quote_scalar(std::string_view value) {
    bool bare = !value.empty() && utf8::trim(value).size() == value.size() &&
                value.find(": ") == std::string_view::npos &&
                value.find_first_of("#\n\r\"") == std::string_view::npos && value.front() != '@';
    return bare ? std::string(value) : json_quoted(value);
}

std::string render_skill_text(const Skill& skill,
                              const std::map<std::string, std::string>& extra_metadata) {
    std::map<std::string, std::string> metadata = skill.metadata;
    for (const auto& [key, value] : extra_metadata) metadata.insert_or_assign(key, value);

    std::string text = "---\n";
    auto line = [&text](std::string_view key, std::string_view value) {
        text += fmt::format("{}: {}\n", key, render_scalar(value));
    };
    line("name", skill.name);
    line("description", skill.description);
    if (skill.license) line("license", *skill.license);
    if (skill.compatibility) line("compatibility", *skill.compatibility);
    if (skill.allowed_tools) line("allowed-tools", *skill.allowed_tools);
    if (!metadata.empty()) {
        text += "metadata:\n";
        for (const auto& [key, value] : metadata)
            text += fmt::format("  {}: {}\n", render_scalar(key), render_scalar(value));
    }
    text += "---\n";
    text += skill.body;
    return text;
}

}  // namespace mivora::skill
