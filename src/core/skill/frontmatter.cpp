/*
 * Splits SKILL.md into YAML frontmatter and body, and reads the frontmatter into top-level scalar
 * entries plus a flat metadata map. parse_frontmatter tries read_plain_frontmatter first and uses
 * yaml-cpp only when that gives nothing back. The YAML path refuses NUL bytes, nesting beyond
 * kMaxFrontmatterDepth and multi-document input. On a parse error it retries once on a copy whose
 * unquoted values go through quote_scalar. yaml-cpp exceptions become messages with 1-based line
 * and column, prefixed "invalid YAML frontmatter".
 */
#include "core/skill/frontmatter.hpp"

#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <exception>
#include <expected>
#include <utility>

#include "core/skill/plain_frontmatter.hpp"
#include "core/skill/rendering.hpp"
#include "core/skill/yaml_depth.hpp"
#include "core/util/utf8.hpp"

namespace mivora::skill {

namespace {

constexpr std::string_view kDelimiter = "---";
constexpr std::string_view kNulReason = "NUL characters are not allowed";

// Joins lines [from, to) with "\n", so an empty range gives "" and CRLF input comes back with LF
// only.
std::string join_lines(const std::vector<std::string_view>& lines, std::size_t from,
                       std::size_t to) {
    std::string joined;
    for (std::size_t i = from; i < to; ++i) {
        if (i > from) joined += '\n';
        joined += lines[i];
    }
    return joined;
}

// Surrounding whitespace is ignored, so "  ---  " delimits, while "----" and "--- x" do not.
bool is_delimiter(std::string_view line) { return utf8::trim(line) == kDelimiter; }

// One YAML document, or the reason it cannot be read.
std::expected<YAML::Node, std::string> read_yaml(std::string_view text) {
    // The depth is estimated on the raw text before yaml-cpp builds any nodes from it.
    if (estimate_yaml_depth(text) > kMaxFrontmatterDepth)
        return std::unexpected(
            fmt::format("nesting deeper than {} levels is not supported", kMaxFrontmatterDepth));
    try {
        std::vector<YAML::Node> documents = YAML::LoadAll(std::string(text));
        // Having no documents at all is an error here, while a single null document is read later
        // as an empty frontmatter.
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
    // "?" is the tag of a plain scalar. A quoted "True" keeps its text, while a plain True or TRUE
    // becomes "true"; words such as "yes" are not boolean words and stay as written.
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
    // An empty frontmatter parses as null and gives no entries, so required_text later reports
    // "name must be a string".
    if (document.IsNull()) return frontmatter;
    if (!document.IsMap()) return fail("frontmatter must be a mapping");
    // Only one level is looked at: aliases are never followed into copies, so
    // repeated or self-referencing anchors cost nothing here.
    for (const auto& entry : document) {
        auto key = scalar_text(entry.first);
        if (!key) continue;
        // A repeated key keeps its last value. A null, sequence or mapping value is stored as
        // nullopt, so "name: ~" counts as present but not text.
        frontmatter.entries.insert_or_assign(*key, scalar_text(entry.second));
        if (*key != "metadata") continue;
        // Each "metadata" key replaces what an earlier one gathered, and a value that is not a
        // mapping leaves the map empty.
        frontmatter.metadata.clear();
        if (!entry.second.IsMap()) continue;
        for (const auto& item : entry.second) {
            auto item_key = scalar_text(item.first);
            auto item_value = scalar_text(item.second);
            // Metadata items whose key or value is not a scalar are dropped without an error.
            if (item_key && item_value)
                frontmatter.metadata.insert_or_assign(std::move(*item_key), std::move(*item_value));
        }
    }
    return frontmatter;
}

// A value holding NUL (written as an escape) would be cut short by every
// consumer that treats text as C strings; it is refused rather than changed.
bool holds_nul(const Frontmatter& frontmatter) {
    auto has_nul = [](std::string_view text) { return text.find('\0') != std::string_view::npos; };
    for (const auto& [key, value] : frontmatter.entries) {
        if (has_nul(key) || (value && has_nul(*value))) return true;
    }
    for (const auto& [key, value] : frontmatter.metadata) {
        if (has_nul(key) || has_nul(value)) return true;
    }
    return false;
}

}  // namespace

// Lines end at "\n" with a preceding "\r" removed. A final "\n" does not add an empty last line:
// "a\n\nb\n" gives "a", "", "b", and empty text gives no lines.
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

bool is_boolean_word(std::string_view word) {
    return word == "true" || word == "True" || word == "TRUE" || word == "false" ||
           word == "False" || word == "FALSE";
}

bool is_null_word(std::string_view word) {
    return word == "~" || word == "null" || word == "Null" || word == "NULL";
}

Result<SplitDocument> split_frontmatter(std::string_view text) {
    std::vector<std::string_view> lines = split_lines(text);
    // The opening delimiter must be the very first line.
    if (lines.empty() || !is_delimiter(lines.front())) return fail("missing YAML frontmatter");
    // The first later delimiter closes the block, so a "---" line inside the YAML ends it early.
    auto closing = std::find_if(lines.begin() + 1, lines.end(), is_delimiter);
    if (closing == lines.end()) return fail("unterminated YAML frontmatter");
    std::size_t closing_index = static_cast<std::size_t>(closing - lines.begin());
    // Example: "---\nname: x\n---\nBody" gives frontmatter "name: x" and body "Body".
    return SplitDocument{join_lines(lines, 1, closing_index),
                         join_lines(lines, closing_index + 1, lines.size())};
}

std::string repair_frontmatter(std::string_view frontmatter) {
    std::string repaired;
    bool first = true;
    for (std::string_view line : split_lines(frontmatter)) {
        if (!first) repaired += '\n';
        first = false;
        // Only the first colon splits a line, and the key keeps its indentation. Lines without a
        // colon, such as list items and continuation lines, are copied as they are.
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            repaired += line;
            continue;
        }
        std::string_view key = line.substr(0, colon);
        std::string_view rest = line.substr(colon + 1);
        std::string_view value = utf8::trim_start(rest);
        // Any blanks after the colon are rewritten as the same number of spaces, so a tab becomes
        // one space.
        std::size_t blanks = rest.size() - value.size();
        constexpr std::string_view kLeftAlone = "\"'>[{|";
        // Values already quoted, block scalars and flow collections are left as written.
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
    // The plain reader gives nothing for text it does not handle, and the YAML path then reads it.
    if (auto plain = read_plain_frontmatter(frontmatter)) return std::move(*plain);
    return parse_frontmatter_with_yaml(frontmatter);
}

Result<Frontmatter> parse_frontmatter_with_yaml(std::string_view frontmatter) {
    // The reader turns a NUL byte into another character, so the text would
    // not come back as written.
    if (frontmatter.find('\0') != std::string_view::npos)
        return fail(fmt::format("invalid YAML frontmatter: {}", kNulReason));
    auto document = read_yaml(frontmatter);
    if (!document) {
        std::string repaired = repair_frontmatter(frontmatter);
        std::expected<YAML::Node, std::string> second;
        // The repaired text is read only when repair changed something. If that read fails too,
        // the error reported is the original text's, not the repaired one's.
        if (repaired != frontmatter && (second = read_yaml(repaired))) {
            document = std::move(second);
        } else {
            return fail(fmt::format("invalid YAML frontmatter: {}", document.error()));
        }
    }
    Result<Frontmatter> read;
    // Reading nodes can still throw from yaml-cpp, so conversion errors are caught and given the
    // same prefix.
    try {
        read = to_frontmatter(*document);
    } catch (const std::exception& error) {
        return fail(fmt::format("invalid YAML frontmatter: {}", error.what()));
    }
    // NUL is checked again after decoding because a double-quoted escape can produce it although
    // the raw text had none.
    if (read && holds_nul(*read)) {
        return fail(fmt::format("invalid YAML frontmatter: {}", kNulReason));
    }
    return read;
}

// Fails both for an absent key and for a key whose value is not a scalar.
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

}  // namespace mivora::skill
