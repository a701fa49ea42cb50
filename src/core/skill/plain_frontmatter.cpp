#include "core/skill/plain_frontmatter.hpp"

#include <string>

#include "core/skill/rendering.hpp"

namespace mivora::skill {

namespace {

bool is_key_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '_' || c == '-' || c == '.';
}

// Words the reader turns into nulls or booleans; as keys they would change meaning.
bool is_special_word(std::string_view word) { return is_null_word(word) || is_boolean_word(word); }

// A plain scalar that reads back as exactly its own text: printable ASCII,
// no indicator in front, nothing that starts a comment, a mapping, a flow
// collection or a quoted part.
bool is_plain_value(std::string_view value) {
    if (value.empty()) return false;
    constexpr std::string_view kIndicators = "-?:,[]{}#&*!|>'\"%@`";
    if (kIndicators.find(value.front()) != std::string_view::npos) return false;
    for (char c : value) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7e) return false;
        if (c == '[' || c == ']' || c == '{' || c == '}') return false;
    }
    if (value.back() == ':') return false;
    return value.find(": ") == std::string_view::npos &&
           value.find(" #") == std::string_view::npos;
}

// A quoted scalar without escapes, on one line: the text between the quotes.
std::optional<std::string_view> quoted_text(std::string_view value) {
    if (value.size() < 2 || (value.front() != '"' && value.front() != '\'') ||
        value.back() != value.front())
        return std::nullopt;
    std::string_view inner = value.substr(1, value.size() - 2);
    for (char c : inner) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7e || c == '"' || c == '\'' || c == '\\') return std::nullopt;
    }
    return inner;
}

struct Line {
    std::size_t indent = 0;
    std::string_view key;
    std::string_view value;  // empty when the line ends after the colon
    bool quoted = false;     // value is the text between quotes, read as written
};

std::optional<Line> read_line(std::string_view line) {
    // Trailing blanks never belong to a plain scalar.
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    Line parsed;
    while (parsed.indent < line.size() && line[parsed.indent] == ' ') ++parsed.indent;
    std::size_t colon = line.find(':', parsed.indent);
    if (colon == std::string_view::npos) return std::nullopt;
    parsed.key = line.substr(parsed.indent, colon - parsed.indent);
    if (parsed.key.empty() || parsed.key.front() == '-' || parsed.key.front() == '.' ||
        is_special_word(parsed.key))
        return std::nullopt;
    for (char c : parsed.key)
        if (!is_key_char(c)) return std::nullopt;
    std::string_view rest = line.substr(colon + 1);
    std::size_t blanks = 0;
    while (blanks < rest.size() && rest[blanks] == ' ') ++blanks;
    if (blanks == rest.size()) return parsed;
    if (blanks == 0) return std::nullopt;
    parsed.value = rest.substr(blanks);
    if (auto inner = quoted_text(parsed.value)) {
        if (inner->empty()) return std::nullopt;
        parsed.value = *inner;
        parsed.quoted = true;
        return parsed;
    }
    if (!is_plain_value(parsed.value)) return std::nullopt;
    if (is_null_word(parsed.value)) return std::nullopt;
    return parsed;
}

std::string scalar_text(const Line& line) {
    std::string text(line.value);
    if (!line.quoted && is_boolean_word(line.value))
        for (char& c : text)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The entry as the YAML writer writes it: a plain value bare, a quoted one
// double-quoted (it holds nothing that needs an escape).
KeptEntry kept_entry(const Line& line) {
    std::string yaml(line.key);
    yaml += ':';
    if (!line.value.empty()) {
        yaml += ' ';
        yaml += line.quoted ? json_quoted(line.value) : std::string(line.value);
    }
    yaml += '\n';
    return KeptEntry{std::string(line.key), std::move(yaml), {}};
}

}  // namespace

std::optional<Frontmatter> read_plain_frontmatter(std::string_view text) {
    Frontmatter frontmatter;
    bool in_metadata = false;
    std::size_t metadata_indent = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::optional<Line> line = read_line(text.substr(start, end - start));
        start = end + 1;
        if (!line) return std::nullopt;
        if (line->indent > 0) {
            if (!in_metadata || line->value.empty()) return std::nullopt;
            if (metadata_indent == 0) metadata_indent = line->indent;
            if (line->indent != metadata_indent) return std::nullopt;
            if (!frontmatter.metadata.emplace(line->key, scalar_text(*line)).second)
                return std::nullopt;
            continue;
        }
        if (frontmatter.entries.contains(line->key)) return std::nullopt;
        if (!is_record_key(line->key)) frontmatter.kept.push_back(kept_entry(*line));
        in_metadata = false;
        if (line->value.empty()) {
            // Only the metadata block may open here; any other block value is
            // left to the reader.
            frontmatter.entries.emplace(line->key, std::nullopt);
            in_metadata = line->key == "metadata";
            metadata_indent = 0;
            continue;
        }
        frontmatter.entries.emplace(line->key, scalar_text(*line));
    }
    if (frontmatter.entries.empty()) return std::nullopt;
    return frontmatter;
}

}  // namespace mivora::skill
